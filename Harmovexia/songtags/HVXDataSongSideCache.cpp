/*
 * Keeps in-memory values beside a song object and passes the song's attribute changes on to the
 * display values derived from them. The first call of HVXDataSongSideCache::of registers the
 * deletion observer; after that a call returns the object attached to the song or has
 * makeSideCache build and connect one. Getters copy a value out and setters replace it under one
 * lock, so threads see whole values, and announcing a change is left to the caller.
 */
#include "HVXDataSongSideCache.h"

#include <QCoreApplication>

#include "HVXDataSong+Tags.h"
#include "TagItem.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

const QString kSideCacheKey = QStringLiteral("HVXDataSongSideCache");

void observeSongDeletions() {
    // Side caches may be made on several threads at once; call_once keeps that to one
    // registration, since a second would run prepareForDeletion twice for a song.
    static std::once_flag once;
    std::call_once(once, [] {
        static HVXNotificationObserver observer =
            HVXNotificationCenter::defaultCenter().addObserver(
                HVXDatabaseWillDeleteSongNotification, nullptr, [](const HVXNotification& note) {
                    const auto song = note.userInfo()
                                          .value(HVXDatabaseSongToDeleteKey)
                                          .value<std::shared_ptr<HVXDataSong>>();
                    if (song) HVXDataSongTags::prepareForDeletion(*song);
                });
    });
}

std::shared_ptr<HVXDataSongSideCache> makeSideCache(HVXDataSong& song) {
    auto cache = std::make_shared<HVXDataSongSideCache>();
    // A worker thread may end while the cache lives on, so the object belongs to the application's
    // thread. moveToThread has to be called from the object's current thread, which is certain
    // right after construction.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        cache->moveToThread(application->thread());
    }
    // Direct: the song announces on its own thread, whatever thread made the cache.
    QObject::connect(
        &song, &HVXManagedObject::valueChanged, cache.get(),
        [songObject = &song](const QString& key) {
            // The emit comes straight back into this lambda with the dependent key, so chains of
            // dependencies are followed too. keysAffectedBy must therefore never lead back to the
            // key it started from, or the recursion would not end.
            for (const QString& dependent : HVXDataSongTags::keysAffectedBy(key)) {
                emit songObject->valueChanged(dependent);
            }
        },
        Qt::DirectConnection);
    return cache;
}

}  // namespace

std::shared_ptr<HVXDataSongSideCache> HVXDataSongSideCache::of(HVXDataSong& song) {
    observeSongDeletions();
    return song.attachment<HVXDataSongSideCache>(kSideCacheKey,
                                                 [&song] { return makeSideCache(song); });
}

QUrl HVXDataSongSideCache::cachedURL(const QString& recordedPath) const {
    std::lock_guard guard(m_lock);
    // An entry counts for its own path only: after a move from a.mp3 to b.mp3 the question for
    // b.mp3 finds nothing, not the old URL.
    return !recordedPath.isEmpty() && recordedPath == m_cachedPath ? m_cachedURL : QUrl();
}

void HVXDataSongSideCache::setCachedURL(const QString& recordedPath, const QUrl& url) {
    std::lock_guard guard(m_lock);
    const bool keep = !recordedPath.isEmpty() && !url.isEmpty();
    m_cachedPath = keep ? recordedPath : QString();
    m_cachedURL = keep ? url : QUrl();
}

std::shared_ptr<TagItem> HVXDataSongSideCache::tagItem() const {
    std::lock_guard guard(m_lock);
    return m_tagItem;
}

void HVXDataSongSideCache::setTagItem(const std::shared_ptr<TagItem>& item) {
    std::lock_guard guard(m_lock);
    m_tagItem = item;
}

QUrl HVXDataSongSideCache::pendingTagItemURL() const {
    std::lock_guard guard(m_lock);
    return m_pendingTagItemURL;
}

void HVXDataSongSideCache::setPendingTagItemURL(const QUrl& url) {
    std::lock_guard guard(m_lock);
    m_pendingTagItemURL = url;
}

bool HVXDataSongSideCache::isBeingDeleted() const {
    std::lock_guard guard(m_lock);
    return m_beingDeleted;
}

void HVXDataSongSideCache::setBeingDeleted() {
    std::lock_guard guard(m_lock);
    m_beingDeleted = true;
}

QImage HVXDataSongSideCache::croppedAlbumArtwork() const {
    std::lock_guard guard(m_lock);
    return m_croppedAlbumArtwork;
}

void HVXDataSongSideCache::setCroppedAlbumArtwork(const QImage& image) {
    std::lock_guard guard(m_lock);
    m_croppedAlbumArtwork = image;
}
