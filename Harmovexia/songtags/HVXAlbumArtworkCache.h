#pragma once
/*
 * HVXAlbumArtworkCache bounds how many owners (songs, analysis queue rows, tag editing rows) hold
 * a cropped album artwork image: each owner registers its image when it receives one, and once
 * more than 500 owners are registered the 10 registered longest ago lose theirs.
 *
 * - The table (owner key -> item) is read and changed only on the cache's serial queue
 *   "com.harmovexia.ArtworkCacheQueue". Registration returns at once, from any thread.
 * - Evicted owners get their image dropped on the main thread, shortly after; an owner released
 *   in the meantime, or a stored record deleted in the meantime, is skipped.
 * - Items keep their images alive until evicted, also when their owner is gone; owners are held
 *   weakly and never kept alive by the cache.
 * - croppedAlbumArtworkForSong waits for the queue; never call it from the queue's blocks.
 */
#include <QHash>
#include <QImage>
#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>

#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/managedobjects/HVXManagedObjectID.h"

// What an owner answers as croppedAlbumArtworkKey: a stored song's object identifier, or the
// owner itself (queue rows and tag editing rows). A default key is no key.
class HVXAlbumArtworkKey {
public:
    HVXAlbumArtworkKey() = default;
    explicit HVXAlbumArtworkKey(const HVXManagedObjectID& objectID) : m_objectID(objectID) {}
    explicit HVXAlbumArtworkKey(const QObject* owner) : m_owner(owner) {}

    bool isNull() const { return m_objectID.isNull() && m_owner == nullptr; }
    // The owner itself, for owners that are their own key.
    const QObject* owner() const { return m_owner; }

    bool operator==(const HVXAlbumArtworkKey& other) const = default;

private:
    HVXManagedObjectID m_objectID;
    const QObject* m_owner = nullptr;

    friend size_t qHash(const HVXAlbumArtworkKey& key, size_t seed) {
        return qHash(key.m_owner, qHash(key.m_objectID, seed));
    }
};

// An owner as the cache sees it: the object (held weakly), its key and its setter of the cropped
// artwork, which the cache calls with a null image on eviction (a null image must register
// nothing). A default owner is no owner.
class HVXAlbumArtworkOwner {
public:
    HVXAlbumArtworkOwner() = default;
    template <class Owner>
    HVXAlbumArtworkOwner(
        const std::shared_ptr<Owner>& owner, HVXAlbumArtworkKey key,
        std::type_identity_t<std::function<void(Owner&, const QImage&)>> setCroppedAlbumArtwork)
        : m_owner(owner), m_key(key) {
        static_assert(std::is_base_of_v<QObject, Owner>, "artwork owners are QObjects");
        if (!owner || !setCroppedAlbumArtwork) return;
        m_reset = [set = std::move(setCroppedAlbumArtwork)](QObject& object) {
            set(static_cast<Owner&>(object), QImage());
        };
    }

    bool isNull() const { return !m_reset || m_key.isNull(); }
    const HVXAlbumArtworkKey& croppedAlbumArtworkKey() const { return m_key; }
    // True when both stand for the same object, alive or not.
    bool isSameOwner(const HVXAlbumArtworkOwner& other) const;
    // Drops the owner's image; nothing when it is gone or is a stored record deleted meanwhile.
    // Main thread.
    void resetCroppedAlbumArtwork() const;

private:
    std::weak_ptr<QObject> m_owner;
    HVXAlbumArtworkKey m_key;
    std::function<void(QObject&)> m_reset;
};

// One registration: the owner, when it registered and the image it registered.
class HVXDataSongArtworkCacheItem {
public:
    using Date = std::chrono::system_clock::time_point;

    HVXDataSongArtworkCacheItem(HVXAlbumArtworkOwner song, Date cacheDate, QImage image)
        : m_song(std::move(song)),
          m_cacheDate(cacheDate),
          m_croppedArtworkImage(std::move(image)) {}

    const HVXAlbumArtworkOwner& song() const { return m_song; }
    Date cacheDate() const { return m_cacheDate; }
    const QImage& croppedArtworkImage() const { return m_croppedArtworkImage; }

    // The identical owner, an equal date and an equal image.
    bool operator==(const HVXDataSongArtworkCacheItem& other) const;

private:
    HVXAlbumArtworkOwner m_song;
    Date m_cacheDate;
    QImage m_croppedArtworkImage;
};

class HVXAlbumArtworkCache {
public:
    static constexpr qsizetype kMaximumCount = 500;
    static constexpr qsizetype kEvictionCount = 10;

    // The application uses the shared cache; a cache of its own serves tests.
    HVXAlbumArtworkCache();
    HVXAlbumArtworkCache(const HVXAlbumArtworkCache&) = delete;
    HVXAlbumArtworkCache& operator=(const HVXAlbumArtworkCache&) = delete;

    static HVXAlbumArtworkCache& sharedCache();

    // Registers the image for the owner with the current time; nothing for a null image or owner.
    void cacheCroppedAlbumArtwork(const QImage& image, const HVXAlbumArtworkOwner& song);
    // The image registered under the owner's key; null when none is.
    QImage croppedAlbumArtworkForSong(const HVXAlbumArtworkOwner& song);

private:
    // Registration order: the date, then the order of storing among equal dates.
    using Age = std::pair<HVXDataSongArtworkCacheItem::Date, quint64>;
    struct Entry {
        HVXDataSongArtworkCacheItem item;
        Age age;
    };

    void store(const HVXDataSongArtworkCacheItem& item);

    QHash<HVXAlbumArtworkKey, Entry> m_table;
    // The table's keys, oldest first, so that an eviction takes the first few.
    std::map<Age, HVXAlbumArtworkKey> m_byAge;
    quint64 m_stored = 0;
    // Declared last: destroyed first, so no queued block outlives the table.
    HVXDispatchQueue m_queue;
};
