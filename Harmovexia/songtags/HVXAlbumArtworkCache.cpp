/*
 * Keeps cropped artwork images in a table by owner key, beside a map that orders the same keys by
 * age. Registration stamps an item on the calling thread and hands it to the serial queue, where
 * store updates both containers together; lookups run on that queue too and block until answered.
 * When the table grows past its limit, store removes the oldest entries and passes their owners to
 * the main thread, which resets them.
 */
#include "HVXAlbumArtworkCache.h"

#include <QList>

#include "platform/managedobjects/HVXManagedObject.h"

bool HVXAlbumArtworkOwner::isSameOwner(const HVXAlbumArtworkOwner& other) const {
    // Compares the control blocks, which outlive the object, so it still works when lock() would
    // give null.
    return !m_owner.owner_before(other.m_owner) && !other.m_owner.owner_before(m_owner);
}

void HVXAlbumArtworkOwner::resetCroppedAlbumArtwork() const {
    const std::shared_ptr<QObject> owner = m_owner.lock();
    if (!owner || !m_reset) return;
    // A record deleted from the store in the meantime is no longer the store's to change.
    if (const auto* record = qobject_cast<const HVXManagedObject*>(owner.get());
        record && record->isDeleted()) {
        return;
    }
    m_reset(*owner);
}

bool HVXDataSongArtworkCacheItem::operator==(const HVXDataSongArtworkCacheItem& other) const {
    if (this == &other) return true;
    return m_song.isSameOwner(other.m_song) && m_cacheDate == other.m_cacheDate &&
           m_croppedArtworkImage == other.m_croppedArtworkImage;
}

HVXAlbumArtworkCache::HVXAlbumArtworkCache() : m_queue("com.harmovexia.ArtworkCacheQueue") {}

HVXAlbumArtworkCache& HVXAlbumArtworkCache::sharedCache() {
    static HVXAlbumArtworkCache cache;
    return cache;
}

void HVXAlbumArtworkCache::cacheCroppedAlbumArtwork(const QImage& image,
                                                    const HVXAlbumArtworkOwner& song) {
    if (image.isNull() || song.isNull()) return;
    HVXDataSongArtworkCacheItem item(song, std::chrono::system_clock::now(), image);
    m_queue.async([this, item = std::move(item)] { store(item); });
}

QImage HVXAlbumArtworkCache::croppedAlbumArtworkForSong(const HVXAlbumArtworkOwner& song) {
    QImage image;
    m_queue.sync([&] {
        const HVXAlbumArtworkKey& key = song.croppedAlbumArtworkKey();
        const auto found = m_table.constFind(key);
        if (found == m_table.cend()) return;
        // An owner that is its own key is known by its address, which a later object may reuse
        // once the registered one is gone.
        if (key.owner() && !found->item.song().isSameOwner(song)) return;
        image = found->item.croppedArtworkImage();
    });
    return image;
}

void HVXAlbumArtworkCache::store(const HVXDataSongArtworkCacheItem& item) {
    const HVXAlbumArtworkKey& key = item.song().croppedAlbumArtworkKey();
    if (const auto previous = m_table.constFind(key); previous != m_table.cend()) {
        // The old age has to go, or the map would name this key twice and a later eviction would
        // look up an entry already erased.
        m_byAge.erase(previous->age);
    }
    // The counter keeps ages unique; with equal dates alone, emplace would drop the second key.
    const Age age(item.cacheDate(), m_stored++);
    m_table.insert(key, Entry{item, age});
    m_byAge.emplace(age, key);
    // The 501st key removes 10 and leaves 491, so the next eviction comes with the tenth new key
    // after it.
    if (m_table.size() <= kMaximumCount) return;

    QList<HVXAlbumArtworkOwner> evicted;
    while (evicted.size() < kEvictionCount && !m_byAge.empty()) {
        const auto oldest = m_byAge.begin();
        const auto entry = m_table.find(oldest->second);
        evicted.append(entry->item.song());
        m_table.erase(entry);
        m_byAge.erase(oldest);
    }
    HVXDispatchQueue::mainAsync([evicted] {
        for (const HVXAlbumArtworkOwner& owner : evicted) owner.resetCroppedAlbumArtwork();
    });
}
