#pragma once
/*
 * CopyableSong: the rows whose files the copier can copy. A row's file is found when the copier's
 * queue reaches the row: fileURLForCopying gives what the queue calls for it, which answers the
 * file to copy, or an empty URL when the row has no reachable file or is gone.
 * - A song's bookmark is read on the main thread and resolved on the queue, so a request of
 *   thousands of songs makes no file-system call on the main thread; the fresh bookmark of a
 *   moved file is stored on the main thread.
 * - A queued analysis file is asked for its file on the main thread, one row at a time.
 * Made on the main thread; the rows are not kept alive.
 */
#include <QUrl>
#include <functional>

class HVXDataSong;
class HVXAnalysisFile;

namespace CopyableSong {

// Called on the copier's queue.
using FileLookup = std::function<QUrl()>;

FileLookup fileURLForCopying(const HVXDataSong& song);
FileLookup fileURLForCopying(HVXAnalysisFile& file);

}  // namespace CopyableSong
