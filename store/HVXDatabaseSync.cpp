// HVXDatabase: one-way synchronisation of the shared main store into this (target) store.
#include <QFileInfo>
#include <algorithm>

#include "HVXDataCollection.h"
#include "HVXDataEntities.h"
#include "HVXDataSong.h"
#include "HVXDatabase.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

// Keeps the resolved path beside its song, so that sorting and merging compare strings without
// resolving the file again for each comparison.
struct SongAtPath {
    QString path;
    std::shared_ptr<HVXDataSong> song;
};

// Resolves every song's file once and orders by path (plain, case-sensitive comparison).
QList<SongAtPath> sortedByPath(const QList<std::shared_ptr<HVXDataSong>>& songs) {
    QList<SongAtPath> sorted;
    sorted.reserve(songs.size());
    for (const std::shared_ptr<HVXDataSong>& song : songs) sorted.append({song->path(), song});
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SongAtPath& a, const SongAtPath& b) { return a.path < b.path; });
    return sorted;
}

bool mainStoreFileExists() {
    const QFileInfo file(HVXDatabase::HVXDatabaseURL().toLocalFile());
    return file.exists() && !file.isDir();
}

// IDs rather than objects go into the notice, because the songs belong to a context that ends with
// the synchronisation.
QVariant idList(const QList<std::shared_ptr<HVXDataSong>>& songs) {
    QList<HVXManagedObjectID> ids;
    ids.reserve(songs.size());
    for (const std::shared_ptr<HVXDataSong>& song : songs) ids.append(song->objectID());
    return QVariant::fromValue(ids);
}

}  // namespace

// Decides from files and dates alone, without opening either store. With no main store there is
// nothing to copy.
bool HVXDatabase::shouldSyncWithHVXDatabase() const {
    if (!mainStoreFileExists()) return false;
    const QString target =
        HVXDatabaseLocation(BLENDORA_DB_NAME + QLatin1Char('.') + HVXDatabaseFileExtension)
            .toLocalFile();
    // A missing target has to be filled whatever the defaults say, since a sync date may outlast
    // the file it described.
    if (!QFileInfo::exists(target)) return true;
    const QDateTime modified = HVXDatabaseLastModificationDate();
    if (!modified.isValid()) return false;
    const QDateTime synced = HVXUserDefaults::standardUserDefaults()
                                 .valueForKey(HVXDatabaseLastSyncedHVXDBModificationDateKey)
                                 .toDateTime();
    // Never synchronised, or synchronised against an older state. A main store modified at 10:05
    // with 10:00 on record is due; equal dates are not.
    return !synced.isValid() || synced < modified;
}

// Merges songs by path: matches are updated, the rest are inserted into the library, and nothing
// is removed from the target. Once syncing is flagged, each way out has to call finish, which
// clears the flag and posts the closing notice.
void HVXDatabase::syncWithHVXDatabase() {
    if (!mainStoreFileExists()) return;
    setIsSyncing(true);
    // Read before the songs are. A change made to the main store during the merge then carries a
    // later date than the one recorded, and the next check finds it.
    const QDateTime modified = HVXDatabaseLastModificationDate();
    HVXDispatchQueue::mainSync([this] {
        HVXNotificationCenter::defaultCenter().post(HVXDatabaseSyncWillBeginNotification, this);
    });
    QList<std::shared_ptr<HVXDataSong>> changedSongs;
    QList<std::shared_ptr<HVXDataSong>> changedSegments;
    auto finish = [&] {
        // Runs when finish is called, so the lists are complete and the IDs are those the songs
        // have after the save.
        QVariantMap userInfo{
            {HVXDatabaseSyncObjectIDsForChangedSongsKey, idList(changedSongs)},
            {HVXDatabaseSyncSongObjectIDsForChangedSegmentsKey, idList(changedSegments)}};
        // Keeps a shared store alive until the notice is delivered.
        HVXDispatchQueue::mainAsync([self = weak_from_this().lock(), target = this, userInfo] {
            HVXNotificationCenter::defaultCenter().post(HVXDatabaseSyncDidFinishNotification,
                                                        target, userInfo);
        });
        setIsSyncing(false);
    };

    const std::shared_ptr<HVXDatabase> main = sharedDatabase();
    HVXError error;
    // A database cannot be merged into itself; the null store sends that case down the same path
    // as a failed opening.
    const std::shared_ptr<HVXSQLiteStore> sourceStore =
        main.get() == this ? nullptr : main->persistentStoreCoordinator(&error);
    if (!m_store && sourceStore) m_store = openStore(false, &error);
    if (!sourceStore || !m_store) {
        CDErrorLog(QStringLiteral("Merge: Unable to open the stores"), error);
        finish();
        return;
    }
    Context source(Context::ConcurrencyType::Confinement, sourceStore);
    Context target(Context::ConcurrencyType::Confinement, m_store);

    const QDateTime lastSynced = HVXUserDefaults::standardUserDefaults()
                                     .valueForKey(HVXDatabaseLastSyncedHVXDBModificationDateKey)
                                     .toDateTime();
    // All target songs are loaded even when the source is limited to recent analyses, because each
    // source song needs its counterpart, however old.
    const QList<SongAtPath> targetSongs = sortedByPath(allSongsInContext(&target));
    const QList<SongAtPath> sourceSongs = sortedByPath(
        lastSynced.isValid()
            ? songsWithPredicate(HVXPredicate::compare(QStringLiteral("analysisDate"),
                                                       HVXPredicate::Operator::Greater, lastSynced),
                                 &source)
            : allSongsInContext(&source));

    // New songs need a library to belong to, so a target without one gets it within the same save.
    std::shared_ptr<HVXDataCollection> library = libraryCollectionInContext(&target);
    if (!library) {
        library = std::dynamic_pointer_cast<HVXDataCollection>(
            target.insertNewObject(HVXCollectionEntityName));
        library->setName(QStringLiteral("Library"));
        library->setIsLibrary(true);
    }

    // Both lists are sorted by path, so j only moves forward and one pass is enough. With targets
    // a, c, e and sources b, c: b passes a, stops at c and is inserted; c then matches and is
    // updated. A different sort order in either list would turn matches into duplicates.
    qsizetype j = 0;
    for (const SongAtPath& from : sourceSongs) {
        if (from.path.isEmpty()) continue;
        bool merged = false;
        while (j < targetSongs.size()) {
            const SongAtPath& into = targetSongs[j];
            // Target songs without a path cannot match, and those before the source path have no
            // counterpart left to come.
            if (into.path.isEmpty() || from.path > into.path) {
                ++j;
                continue;
            }
            if (from.path == into.path) {
                bool songUpdated = false;
                bool segmentsUpdated = false;
                into.song->updateWithSong(*from.song, &songUpdated, &segmentsUpdated);
                if (songUpdated) changedSongs.append(into.song);
                if (segmentsUpdated) changedSegments.append(into.song);
                ++j;
                merged = true;
            }
            break;
        }
        if (merged) continue;
        auto song =
            std::dynamic_pointer_cast<HVXDataSong>(target.insertNewObject(HVXSongEntityName));
        song->updateWithSong(*from.song);
        library->addSong(song);
        changedSongs.append(song);
        changedSegments.append(song);
    }

    // Having no changes counts as success, so the date below still advances and the same main
    // store is not merged again.
    bool saved = true;
    if (target.hasChanges()) {
        HVXError saveError;
        saved = target.save(&saveError);
        if (!saved) CDErrorLog(QStringLiteral("Merge: Error whilst saving target"), saveError);
    }
    // Songs whose merge was not saved must be offered again by the next synchronisation.
    if (saved) {
        HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
        // Stores the date taken at the start, not the current time. It also becomes the lower
        // bound for analysisDate in the next run.
        defaults.setObject(HVXDatabaseLastSyncedHVXDBModificationDateKey, modified);
        defaults.synchronize();
    }
    finish();
}
