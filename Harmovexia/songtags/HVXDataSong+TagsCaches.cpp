// A song's file URL, tag item and artwork, kept in its side cache.

#include "HVXArtworkSong.h"
#include "HVXDataSong+Tags.h"
#include "HVXDataSongSideCache.h"
#include "Harmovexia/songtags/HVXArtworkStripImage.h"
#include "TagItem.h"
#include "TagItemManager.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataSong.h"

namespace HVXDataSongTags {
namespace {

// Runs the block where the song may be read: the main thread for songs of a main-queue context
// (given up at termination), the context's queue for others.
void onSongThread(const HVXDataSong& song, const std::function<void()>& block) {
    // A song without a context has no queue to wait on, so the block runs on the calling thread.
    HVXManagedObjectContext* context = song.managedObjectContext();
    if (!context) {
        block();
    } else if (context->concurrencyType() == HVXManagedObjectContext::ConcurrencyType::MainQueue) {
        // At termination the block may not run, so whatever it fills in must already hold a usable
        // value, as the empty path and URL in fasterFileURL do.
        HVXDispatchQueue::mainSyncUnlessTerminating(block);
    } else {
        context->performAndWait(block);
    }
}

// The song must already be owned by a shared_ptr, otherwise shared_from_this throws.
std::shared_ptr<HVXDataSong> sharedSong(HVXDataSong& song) {
    return std::static_pointer_cast<HVXDataSong>(song.shared_from_this());
}

void announceTagItemChange(const std::shared_ptr<HVXDataSongSideCache>& cache) {
    if (HVXDispatchQueue::isMainThread()) {
        emit cache->tagItemChanged();
    } else {
        // The queued block holds the cache itself, so the signal can still be sent after the song
        // is gone.
        HVXDispatchQueue::mainAsync([cache] { emit cache->tagItemChanged(); });
    }
}

// The common end of updateTagItem and installTagItem. An item that is attached already, or one
// that arrives for a song being deleted, changes nothing and is not announced.
void installInCache(HVXDataSongSideCache& cache, const std::shared_ptr<TagItem>& item) {
    if (cache.tagItem() != item && !cache.isBeingDeleted()) {
        cache.setTagItem(item);
        emit cache.tagItemChanged();
    }
    // Cleared even when the item was refused. A URL left here would make tagItem take the item as
    // still on its way and never ask for that file again.
    cache.setPendingTagItemURL({});
}

// The song's bookmark renewed where it may be changed, as fileURL does for a file found elsewhere.
void renewBookmarkLater(HVXDataSong& song) {
    // Held weakly, so that a waiting renewal does not keep the song alive. The block calls fileURL
    // for its effect on the bookmark and ignores the URL.
    HVXDispatchQueue::mainAsync([weakSong = std::weak_ptr<HVXDataSong>(sharedSong(song))] {
        const std::shared_ptr<HVXDataSong> song = weakSong.lock();
        if (song && song->managedObjectContext() && !song->isDeleted()) song->fileURL();
    });
}

}  // namespace

QUrl fasterFileURL(HVXDataSong& song) {
    const std::shared_ptr<HVXDataSongSideCache> cache = HVXDataSongSideCache::of(song);
    QString recordedPath;
    // Only the attribute is read on the song's thread; the check that the file exists runs on the
    // caller's.
    onSongThread(song, [&] { recordedPath = song.recordedPath(); });
    const QUrl cached = cache->cachedURL(recordedPath);
    if (!cached.isEmpty() && HVXFilePath::exists(recordedPath)) return cached;
    QUrl url;
    onSongThread(song, [&] {
        url = song.fileURL();
        // Read again because resolving may have renewed the bookmark. The URL has to be cached
        // under the path recorded now, or the next lookup would miss it.
        recordedPath = song.recordedPath();
    });
    cache->setCachedURL(recordedPath, url);
    return url;
}

std::shared_ptr<TagItem> tagItem(HVXDataSong& song) {
    const std::shared_ptr<HVXDataSongSideCache> cache = HVXDataSongSideCache::of(song);
    if (cache->isBeingDeleted() || song.isDeleted()) return nullptr;
    if (std::shared_ptr<TagItem> item = cache->tagItem()) return item;
    const QUrl url = fasterFileURL(song);
    // Compared by URL, so repeated calls do not load the same file twice, while a song whose file
    // has changed can still ask for the new one.
    if (url.isEmpty() || url == cache->pendingTagItemURL()) return nullptr;
    if (const std::shared_ptr<TagItem> item = TagItemManager::sharedManager().itemAtURL(url)) {
        const std::shared_ptr<HVXDataSong> self = sharedSong(song);
        item->setBitrateSong(self);
        item->loadTags(self);
        updateTagItem(song, item);
    }
    // The item arrives with tagItemChanged.
    return nullptr;
}

void updateTagItem(HVXDataSong& song, const std::shared_ptr<TagItem>& item) {
    const std::shared_ptr<HVXDataSongSideCache> cache = HVXDataSongSideCache::of(song);
    // Marked at once on the calling thread, while the item is attached only when the main queue
    // gets to it. In between, tagItem returns none and starts no second load.
    if (item) cache->setPendingTagItemURL(item->url());
    HVXDispatchQueue::mainAsync([cache, item] { installInCache(*cache, item); });
}

// Unlike tagItem, this neither loads tags nor attaches the item. The caller has to pass the result
// to installTagItem, which also clears the mark set here; until then tagItem returns none for the
// same URL.
std::shared_ptr<TagItem> tagItemFromBookmark(HVXDataSong& song, const QByteArray& bookmark) {
    const std::shared_ptr<HVXDataSongSideCache> cache = HVXDataSongSideCache::of(song);
    if (cache->isBeingDeleted()) return nullptr;
    if (std::shared_ptr<TagItem> item = cache->tagItem()) return item;
    const QString recordedPath = HVXFileBookmark::recordedPath(bookmark);
    QUrl url = cache->cachedURL(recordedPath);
    if (url.isEmpty() || !HVXFilePath::exists(recordedPath)) {
        bool moved = false;
        // Resolved from the bookmark's bytes alone, so the song's attributes are not read on this
        // thread.
        url = HVXDataSong::resolvedFileURL(bookmark, &moved);
        cache->setCachedURL(recordedPath, url);
        if (moved) renewBookmarkLater(song);
    }
    std::shared_ptr<TagItem> item =
        url.isEmpty() ? nullptr : TagItemManager::sharedManager().itemAtURL(url);
    if (item) cache->setPendingTagItemURL(item->url());
    return item;
}

void installTagItem(HVXDataSong& song, const std::shared_ptr<TagItem>& item) {
    // Attached and announced within the call, not at a later turn of the main queue as in
    // updateTagItem, so the caller must already be on the main thread.
    installInCache(*HVXDataSongSideCache::of(song), item);
}

void prepareForDeletion(HVXDataSong& song) {
    const std::shared_ptr<HVXDataSongSideCache> cache = HVXDataSongSideCache::of(song);
    // Set before the item is dropped: an install that is still queued then finds the flag in
    // installInCache and cannot bring an item back.
    cache->setBeingDeleted();
    cache->setTagItem(nullptr);
    announceTagItemChange(cache);
}

HVXAlbumArtworkKey croppedAlbumArtworkKey(const HVXDataSong& song) {
    return HVXAlbumArtworkKey(song.objectID());
}

QImage croppedAlbumArtwork(HVXDataSong& song) {
    return HVXDataSongSideCache::of(song)->croppedAlbumArtwork();
}

void setCroppedAlbumArtwork(HVXDataSong& song, const QImage& image) {
    HVXDataSongSideCache::of(song)->setCroppedAlbumArtwork(image);
    // A null image only clears the song's own copy; there is nothing to register with the shared
    // cache.
    if (image.isNull()) return;
    HVXAlbumArtworkCache::sharedCache().cacheCroppedAlbumArtwork(
        image, HVXAlbumArtworkOwner(sharedSong(song), croppedAlbumArtworkKey(song),
                                    [](HVXDataSong& owner, const QImage& evicted) {
                                        // The cache changes its owner's image through this same
                                        // function, so a null image ends at the check above and is
                                        // not registered again.
                                        setCroppedAlbumArtwork(owner, evicted);
                                    }));
}

QImage fullSizeAlbumArtwork(HVXDataSong& song) {
    const QString path = fasterFileURL(song).toLocalFile();
    std::optional<QImage> image;
    // The path was found beforehand, so only the reading of the tag runs inside the file access.
    song.performFileAccess([&] { image = HVXArtworkSong::pictureOfFileIfRead(path); });
    // A file that did not read leaves what the song has unknown.
    if (!image) return QImage();
    std::weak_ptr<HVXDataSong> weakSong = sharedSong(song);
    // Only the flag travels to the main thread, so the queued block does not keep the full-size
    // picture in memory.
    HVXDispatchQueue::mainAsync([weakSong, hasArtwork = !image->isNull()] {
        const std::shared_ptr<HVXDataSong> song = weakSong.lock();
        // A song deleted meanwhile is no longer the store's to change.
        if (!song || !song->managedObjectContext() || song->isDeleted()) return;
        if (song->hasArtwork() != hasArtwork) song->setHasArtwork(hasArtwork);
    });
    // Null here means that the file has no picture. The caller gets the same null for a file that
    // did not read; the difference shows only in hasArtwork, which is then left alone.
    return *image;
}

QImage croppedAlbumArtworkFromFullSizeArtwork(const QImage& image) {
    return HVXArtworkStripImage(image);
}

}  // namespace HVXDataSongTags
