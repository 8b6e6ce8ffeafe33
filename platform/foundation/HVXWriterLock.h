#pragma once
/*
 * The lock the program's writers take on a file they replace or write: an open-file-description
 * write lock on the whole file (fcntl F_OFD_SETLK), which only a descriptor open for writing can
 * take. It conflicts with every other record lock, readers' read locks included, but a reader
 * cannot pass for a writer: writerHoldsLock asks with a read lock, which only write locks
 * conflict with. flock locks are another kind and never meet it.
 *
 * The lock lasts until it is let go or the open file description is closed.
 */

namespace HVXWriterLock {

// Takes the lock on the file open for writing at descriptor, without waiting; false with errno
// set (EAGAIN while another lock conflicts).
bool tryLock(int descriptor);
// Lets the lock go.
void unlock(int descriptor);
// Whether another writer holds a lock on the file open at descriptor (open any way); true when
// the system cannot tell.
bool writerHoldsLock(int descriptor);

}  // namespace HVXWriterLock
