#pragma once
/*
 * HVXKeepFreedMemoryForReuse: called once at the start of the process. Blocks below 32 MB come
 * from the allocator's heaps instead of a mapping of their own, and up to 64 MB freed at the top
 * of a heap stay with the process. Each analysed file allocates tens of megabytes and frees them
 * at its end; the next file then reuses those pages instead of touching fresh ones, each of which
 * costs the kernel a page fault (tens of microseconds on a virtual machine). The limits are those
 * the allocator itself moves to once it has freed a 32 MB block.
 */

void HVXKeepFreedMemoryForReuse();
