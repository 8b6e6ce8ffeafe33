#pragma once
/*
 * HVXSmartCollectionCount: the number of songs of a list computed from the library ("Improve
 * Tracks", "Recently Added"), kept in step with the store without reading the whole library at
 * each change.
 *
 * The library is read once, from the first count after it is set: its songs from the store on a
 * worker when they are not in memory yet, then a share of them an event-loop turn so that the
 * window paints and answers meanwhile; until it is read there is no count. From then on only the
 * songs each change of the library's store names, and those joining or leaving the library, are
 * looked at again. A song counts while it is in the library and the collection's predicate holds
 * for it, the predicate reading the song's values as the collection does (the reader given). Where
 * the predicate reads the clock, songs leave it as time passes: the counted songs are looked at
 * again once the first may have left (leavesAt). The collection's predicate is taken as fixed once
 * its library is set. Main thread only.
 */
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "platform/managedobjects/HVXManagedObject.h"
#include "platform/managedobjects/HVXPredicate.h"

class HVXDataCollection;
class HVXDataSmartCollection;
class HVXDataSong;

class HVXSmartCollectionCount : public QObject {
    Q_OBJECT
public:
    // A value the collection's predicate reads of a song.
    using ValueReader = std::function<QVariant(const HVXDataSong& song, const QString& keyPath)>;
    // When a song the predicate holds for may stop holding with time alone; invalid: never.
    using LeaveTime = std::function<QDateTime(const HVXDataSong& song)>;

    HVXSmartCollectionCount(const HVXDataSmartCollection& collection, ValueReader reader,
                            LeaveTime leavesAt = {}, QObject* parent = nullptr);

    // The library is the collection's: a new one is read again from the next count.
    void libraryMayHaveChanged();
    // None while the library is being read (its reading starts here when due).
    std::optional<qsizetype> count();

signals:
    // count() may answer another number.
    void countChanged();

private:
    void startReading();
    // Places the next share of the library's songs (all of a library outside a store).
    void readSome();
    bool isReading() const { return m_waitsForLibrary || m_nextUnread < m_unread.size(); }
    // The library is read again from the next count.
    void readAgain();
    void storeObjectsDidChange(const QList<HVXManagedObject::Pointer>& inserted,
                               const QList<HVXManagedObject::Pointer>& updated,
                               const QList<HVXManagedObject::Pointer>& deleted);
    bool holds(const HVXDataSong& song, const std::optional<HVXPredicate>& predicate) const;
    bool isInLibrary(const HVXDataSong& song) const;
    // Counts or forgets the song by the predicate read once for a batch (one that reads the clock
    // is not built again per song); true when that changed the count.
    bool place(const std::shared_ptr<HVXDataSong>& song,
               const std::optional<HVXPredicate>& predicate);
    void noteLeaveTime(const HVXDataSong& song);
    void countedSongsMayHaveLeft();

    const HVXDataSmartCollection& m_collection;
    ValueReader m_read;
    LeaveTime m_leavesAt;
    std::shared_ptr<HVXDataCollection> m_library;
    QMetaObject::Connection m_storeChanges;
    QMetaObject::Connection m_libraryChanges;
    bool m_libraryRead = false;
    QHash<const HVXDataSong*, std::weak_ptr<HVXDataSong>> m_counted;
    // The library's songs as the reading found them, and the first not yet placed.
    QList<std::shared_ptr<HVXDataSong>> m_unread;
    qsizetype m_nextUnread = 0;
    // Whether the library's songs are being read from the store on a worker.
    bool m_waitsForLibrary = false;
    QTimer m_reading;
    // The library's songs, read with it and kept by its joins and leaves: whether a changed song
    // is in the library is asked of no song's own list, which may have to be read from the store.
    QSet<const HVXDataSong*> m_librarySongs;
    // Looks at the counted songs again once the first may have left the predicate.
    QTimer m_leaving;
    QDateTime m_firstLeaves;
};
