#pragma once
/*
 * HVXSongPathIndex: the songs of one store by where their files may be, so that a look-up by
 * path visits a few songs instead of all of them. Songs are filed under the path their bookmark
 * recorded and under the file identity (device and inode) it recorded: a file renamed since is
 * found through the identity of the file now at the path asked for.
 *
 * The index reads the store's bookmark column once, on first use, and hears of every bookmark
 * set since in any context of the store (HVXDataSong tells it). Entries are candidates, never
 * answers: a song may have moved, lost its file or been deleted since it was filed, so callers
 * resolve each candidate's file before taking it. Entries for a song are dropped only once the
 * song is deleted for good. Thread-safe.
 */
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/foundation/HVXFileBookmark.h"
#include "platform/managedobjects/HVXManagedObjectID.h"

class HVXSQLiteStore;

class HVXSongPathIndex {
public:
    // The index kept with the store, made on first use.
    static std::shared_ptr<HVXSongPathIndex> of(HVXSQLiteStore& store);
    explicit HVXSongPathIndex(HVXSQLiteStore& store) : m_store(store) {}

    // Reads the store's songs now rather than at the first look-up.
    void load();
    // A bookmark set on a song in some context of the store.
    void noteBookmark(const HVXManagedObjectID& song, const QByteArray& bookmark);
    // A song saved under a permanent ID since it was noted under its temporary one.
    void noteSaved(const HVXManagedObjectID& temporary, const HVXManagedObjectID& permanent);
    // Songs deleted from the store.
    void forget(const QList<HVXManagedObjectID>& songs);

    // The songs that may be at path: those whose bookmark recorded the path, and those whose
    // bookmark recorded the identity of the file there. None when no regular file is there, as
    // no song can be at it then.
    QList<HVXManagedObjectID> candidates(const QString& path);
    // Each saved song with the path its latest bookmark recorded, by store row.
    QList<std::pair<HVXManagedObjectID, QString>> recordedPaths();
    // The path the song's latest bookmark recorded; null when none is filed.
    QString latestRecordedPath(const HVXManagedObjectID& song);

private:
    void loadLocked();
    // Files the song under what a bookmark recorded; an older one goes before what is filed.
    void file(const HVXManagedObjectID& song, const HVXFileBookmark::Recorded& recorded,
              bool older = false);
    void unfile(const HVXManagedObjectID& song);

    HVXSQLiteStore& m_store;
    std::mutex m_lock;
    bool m_loaded = false;
    // What each song's bookmarks recorded since it was read or noted, the latest last.
    QHash<HVXManagedObjectID, QList<HVXFileBookmark::Recorded>> m_filed;
    QHash<QString, QList<HVXManagedObjectID>> m_byPath;
    QHash<HVXFileBookmark::Identity, QList<HVXManagedObjectID>> m_byIdentity;
};
