/*
 * Builds the functions the copier's queue calls to find a row's file. Both overloads capture a
 * weak pointer and lock it only inside a main-thread block, so a row deleted while its batch waits
 * is skipped.
 */
#include "CopyableSong.h"

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "store/HVXDataSong.h"

namespace CopyableSong {

FileLookup fileURLForCopying(const HVXDataSong& song) {
    return [row = song.weak_from_this()] {
        QByteArray bookmark;
        // The queue waits here until the block has run, which is why it may capture the local
        // bookmark by reference.
        HVXDispatchQueue::mainSyncUnlessTerminating([&] {
            if (const auto object = row.lock())
                bookmark = static_cast<const HVXDataSong&>(*object).bookmarkDataInContext();
        });
        bool moved = false;
        const QUrl url = HVXDataSong::resolvedFileURL(bookmark, &moved);
        if (moved) {
            // Finding it again there stores its fresh bookmark.
            HVXDispatchQueue::mainAsync([row] {
                // Locked afresh, because the row may have gone since the first block.
                if (const auto object = row.lock())
                    static_cast<const HVXDataSong&>(*object).fileURL();
            });
        }
        return url;
    };
}

FileLookup fileURLForCopying(HVXAnalysisFile& file) {
    return [row = file.weak_from_this()] {
        QUrl url;
        HVXDispatchQueue::mainSyncUnlessTerminating([&] {
            if (const auto queued = row.lock()) url = queued->fileURL();
        });
        return url;
    };
}

}  // namespace CopyableSong
