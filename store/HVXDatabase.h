#pragma once
/*
 * HVXDatabase: the one object through which the program reaches a song store: its file, model,
 * main context (main thread), child contexts, saving, undo and the creation of songs,
 * collections, segments, cue points and waveforms. One object per store name, found through a
 * registry that does not keep it alive; the program uses the shared main store "Collection10".
 */
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/foundation/HVXError.h"
#include "platform/foundation/HVXUndoManager.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"

class QMimeData;
class HVXDataCollection;
class HVXDataCuePoint;
class HVXDataSong;
class HVXDataSongEnergySegment;
class HVXDataSongKeySegment;
class HVXDataSongWaveform;

inline const QString HVX_DB_NAME = QStringLiteral("Collection10");
inline const QString HVX_8_DB_NAME = QStringLiteral("Collection8");
inline const QString HVX_7_DB_NAME = QStringLiteral("Collection7");
inline const QString HVX_6_DB_NAME = QStringLiteral("Collection6");
inline const QString HVX_5_DB_NAME = QStringLiteral("Collection5");
inline const QString BLENDORA_DB_NAME = QStringLiteral("Blendora2");
inline const QString BLENDORA_1_DB_NAME = QStringLiteral("Blendora");
inline const QString HVXDatabaseFileExtension = QStringLiteral("hvxdb");
// This program's identifier: the name of its store folder and of its application lock.
inline const QString HVXDatabaseBundleIdentifier = QStringLiteral("com.harmovexia.harmovexia");

// Opening and migration; posted with the store as object, on the opening thread.
inline const QString HVXDatabaseMigrationWillBeginNotification =
    QStringLiteral("HVXDatabaseMigrationWillBeginNotification");
inline const QString HVXDatabaseMigrationDidProgressNotification =
    QStringLiteral("HVXDatabaseMigrationDidProgressNotification");
inline const QString HVXDatabaseMigrationDidFinishNotification =
    QStringLiteral("HVXDatabaseMigrationDidFinishNotification");
// A float from 0 to 1.
inline const QString HVXDatabaseMigrationProgressKey =
    QStringLiteral("HVXDatabaseMigrationProgress");

// Songs on a pasteboard: a property list holding an array of object-ID URI strings.
inline const QString HVXDataSongPasteboardType =
    QStringLiteral("com.harmovexia.dataSongPasteboardType");
inline const QString HVXDatabaseWillDeleteSongNotification =
    QStringLiteral("HVXDatabaseWillDeleteSongNotification");
// User info of the will-delete notice: the song, as a std::shared_ptr<HVXDataSong>.
inline const QString HVXDatabaseSongToDeleteKey = QStringLiteral("HVXDatabaseSongToDelete");
inline const QString HVXDatabaseDidDeleteSongNotification =
    QStringLiteral("HVXDatabaseDidDeleteSongNotification");

// Synchronisation into the sibling store; posted with the target store as object.
inline const QString HVXDatabaseLastSyncedHVXDBModificationDateKey =
    QStringLiteral("HVXDatabaseLastSyncedHVXDBModificationDate");
inline const QString HVXDatabaseSyncWillBeginNotification =
    QStringLiteral("HVXDatabaseSyncWillBeginNotification");
inline const QString HVXDatabaseSyncDidFinishNotification =
    QStringLiteral("HVXDatabaseSyncDidFinishNotification");
// QList<HVXManagedObjectID>
inline const QString HVXDatabaseSyncObjectIDsForChangedSongsKey =
    QStringLiteral("HVXDatabaseSyncObjectIDsForChangedSongs");
inline const QString HVXDatabaseSyncSongObjectIDsForChangedSegmentsKey =
    QStringLiteral("HVXDatabaseSyncSongObjectIDsForChangedSegments");
inline const QString HVXDatabaseSyncMadeProgressNotification =
    QStringLiteral("HVXDatabaseSyncMadeProgressNotification");
inline const QString HVXDatabaseSyncProgressKey = QStringLiteral("HVXDatabaseSyncProgress");

// What the user is told before the process ends because the store cannot be opened.
struct HVXDatabaseFatalAlert {
    QString messageText;
    QString informativeText;
    QString buttonTitle;
    HVXError error;  // null when there is none to describe
};

// Logs "<message> Error: <description>", "Info: <user info>" and each detailed error.
void CDErrorLog(const QString& message, const HVXError& error);

class HVXDatabase : public QObject, public std::enable_shared_from_this<HVXDatabase> {
    Q_OBJECT
public:
    using Context = HVXManagedObjectContext;

    static std::shared_ptr<HVXDatabase> databaseWithName(const QString& name);
    // The shared main store.
    static std::shared_ptr<HVXDatabase> sharedDatabase();
    static std::shared_ptr<HVXDatabase> BlendoraDatabase();

    static QUrl HVXDatabaseLocation(const QString& fileName);
    static QUrl HVXDatabaseURL();
    static QUrl HVX5DatabaseURL();
    static QUrl HVX6DatabaseURL();
    static QUrl HVX7DatabaseURL();
    static QUrl HVX8DatabaseURL();
    static bool usesLegacyAppSupportPath();
    static void setUsesLegacyAppSupportPath(bool legacy);
    // The store folder: the XDG data folder plus the program's identifier, or plus "Harmovexia"
    // while the legacy path is in use.
    static QUrl parentURL();
    static QUrl legacyParentURL();
    // How store errors reach the user; the application installs it.
    static void setErrorPresenter(std::function<void(const HVXError&)> presenter);
    // Shows the alert of a store that cannot be opened and ends the process with status 1; the
    // application installs one with a critical alert. The default logs the texts and exits.
    // Should a handler return, the store stays unopened.
    static void setFatalAlertHandler(std::function<void(const HVXDatabaseFatalAlert&)> handler);
    // For tests of failing file operations: a move of the store's files for which shouldFail
    // answers true fails as a failed rename would. Null: no faults.
    static void setFileMoveFaultHook(
        std::function<bool(const QString& from, const QString& to)> shouldFail);
    // The modification date of the main store file (its write-ahead log included); invalid when
    // there is no file.
    static QDateTime HVXDatabaseLastModificationDate();
    // Whether another of our applications that may hold the store open is running: each holds
    // the lock file "<its identifier>.lock" in the store folder (see holdApplicationLock).
    static bool isDatabaseFileOpen();
    // Marks this process as running, under its identifier and application name, while the
    // returned object lives; null when the lock cannot be taken.
    static std::shared_ptr<void> holdApplicationLock(const QString& identifier);

    explicit HVXDatabase(const QUrl& url);
    static std::shared_ptr<HVXDatabase> withFileName(const QString& fileName);
    ~HVXDatabase() override;

    const QUrl& URL() const { return m_url; }
    QString path() const { return m_url.toLocalFile(); }
    QString name() const;
    bool didMigrateFromEarlierVersion() const { return m_didMigrate; }
    void setDidMigrateFromEarlierVersion(bool migrated) { m_didMigrate = migrated; }

    std::shared_ptr<const HVXManagedObjectModel> managedObjectModel() const;
    // The opened store file; nullptr (with the error) when it cannot be opened.
    std::shared_ptr<HVXSQLiteStore> persistentStoreCoordinator(HVXError* error = nullptr);
    // The main context, made on first use with the library collection guaranteed; nullptr when
    // the store cannot be opened (the next call tries again).
    Context* managedObjectContext();
    // A private-queue context whose saves go into the main context.
    std::unique_ptr<Context> newChildContext();
    HVXUndoManager* undoManager() { return &m_undoManager; }
    bool hasChanges();
    bool commitEditing() { return true; }
    bool save(HVXError* error = nullptr);

    HVXManagedObject::Pointer newObjectInEntityWithName(const QString& entityName, Context* context,
                                                        const QVariantMap& values = {});
    HVXManagedObject::Pointer newObjectInEntityWithName(const QString& entityName,
                                                        const QVariantMap& values = {});
    std::shared_ptr<HVXDataSong> newSong();
    std::shared_ptr<HVXDataCollection> newCollection();
    std::shared_ptr<HVXDataSongKeySegment> newKeySegment();
    std::shared_ptr<HVXDataSongEnergySegment> newEnergySegment();
    std::shared_ptr<HVXDataCuePoint> newCuePoint();
    std::shared_ptr<HVXDataSongWaveform> newDataSongWaveform();
    std::shared_ptr<HVXDataSong> newSongWithContext(
        Context* context, const std::shared_ptr<HVXDataCollection>& collection);
    std::shared_ptr<HVXDataSong> newLibrarySong();
    // A song in no context, never saved.
    std::shared_ptr<HVXDataSong> tempSong();
    // A waveform entity in no context holding the given waveform object.
    std::shared_ptr<HVXDataSongWaveform> tempWaveformWithWaveform(
        std::shared_ptr<HVXCoding> waveform);

    // Queries (HVXDatabaseQueries.cpp). Fetches run on the context's own queue; none when the
    // entity is unknown or the fetch fails.
    std::optional<QList<HVXManagedObject::Pointer>> objectsInEntityWithName(
        const QString& entityName, Context* context, const std::optional<HVXPredicate>& predicate,
        const QList<HVXSortDescriptor>& sortDescriptors = {});
    HVXManagedObject::Pointer itemWithID(const HVXManagedObjectID& objectID, Context* context);
    HVXManagedObject::Pointer itemWithID(const HVXManagedObjectID& objectID);
    HVXManagedObject::Pointer itemWithURI(const QUrl& uri);
    QList<std::shared_ptr<HVXDataSong>> allSongsInContext(Context* context);
    QList<std::shared_ptr<HVXDataSong>> allSongs();
    QList<std::shared_ptr<HVXDataSong>> unanalyzedSongs();
    // Any thread: the saved songs never analysed, each with the path its latest bookmark recorded
    // (null when it has none), read from the store file without any context; none (with a log
    // line) when the file cannot be read.
    static QList<std::pair<HVXManagedObjectID, QString>> unanalyzedSongFiles(HVXSQLiteStore& store);
    QList<std::shared_ptr<HVXDataSong>> songsWithPredicate(const HVXPredicate& predicate,
                                                           Context* context = nullptr);
    std::shared_ptr<HVXDataCollection> libraryCollectionInContext(Context* context);
    std::shared_ptr<HVXDataCollection> libraryCollection();
    QList<std::shared_ptr<HVXDataCollection>> allCollections();
    QList<std::shared_ptr<HVXDataCollection>> collectionsWithName(const QString& name);
    // A path as the path look-ups file it: control characters trimmed from both ends.
    static QString pathTrimmedOfControlCharacters(const QString& path);
    // The song whose file is at exactly this path; answered from a path cache when it can be.
    std::shared_ptr<HVXDataSong> songWithPath(const QString& path, Context* context);
    std::shared_ptr<HVXDataSong> songWithPath(const QString& path);
    // Builds what songWithPath reads (the store's path index and the cache filed from it) on a
    // thread of its own, so that the first file added does not wait for it on the main thread; a
    // look-up meanwhile waits for it.
    void preparePathLookUps();
    // The path cache (path -> song ID); none until the first lookup builds it.
    std::optional<QHash<QString, HVXManagedObjectID>> songsByPathCache() const;
    QList<std::shared_ptr<HVXDataSong>> dataSongsFromPasteboard(const QMimeData* pasteboard);
    // The first dragged song whose file is reachable.
    std::shared_ptr<HVXDataSong> validSongWithDraggingInfo(const QMimeData* pasteboard);
    // The pasteboard form of songs, in the given order.
    static void writeDataSongsToPasteboard(const QList<std::shared_ptr<HVXDataSong>>& songs,
                                           QMimeData* pasteboard);
    // NO without opening anything when the store file does not exist.
    bool hasInstancesOfEntityNamed(const QString& entityName, HVXError* error = nullptr);
    // HVXNotFound, with the error, when the count fails.
    static qint64 countOfInstancesOfEntityNamed(const QString& entityName, Context* context,
                                                HVXError* error = nullptr);

    // Collection editing, in the main context.
    void addSongs(const QList<std::shared_ptr<HVXDataSong>>& songs,
                  const std::shared_ptr<HVXDataCollection>& collection);
    void addLibrarySong(const std::shared_ptr<HVXDataSong>& song);
    // From the library this deletes the songs, each after HVXDatabaseWillDeleteSongNotification.
    void removeSongs(const QList<std::shared_ptr<HVXDataSong>>& songs,
                     const std::shared_ptr<HVXDataCollection>& collection);
    // The library collection is never removed.
    void removeCollection(const std::shared_ptr<HVXDataCollection>& collection);
    void removeSegments(const QList<std::shared_ptr<HVXDataSongKeySegment>>& segments,
                        const std::shared_ptr<HVXDataSong>& song);
    void removeEnergySegments(const QList<std::shared_ptr<HVXDataSongEnergySegment>>& segments,
                              const std::shared_ptr<HVXDataSong>& song);

    // Synchronisation into this (target) store from the shared main store
    // (HVXDatabaseSync.cpp).
    bool shouldSyncWithHVXDatabase() const;
    void syncWithHVXDatabase();
    bool isSyncing() const { return m_isSyncing; }
    void setIsSyncing(bool syncing) { m_isSyncing = syncing; }

private:
    std::unique_ptr<Context> makeMainContext();
    // Opens the file, migrating an older one. With fatal set, failures past the folder go to the
    // fatal alert; otherwise they are only reported.
    std::shared_ptr<HVXSQLiteStore> openStore(bool fatal, HVXError* error);
    bool migrateStore(HVXError* error);
    // Handler of the main context's change notices: keeps the path cache clear of deleted songs.
    void managedObjectContextChanged(const QList<HVXManagedObject::Pointer>& deleted);
    // Drops the songs whose deletion the main context has saved from the path index.
    void forgetSavedDeletions(Context& context);
    // Every saved song under the path its bookmark recorded, without resolving any.
    static QHash<QString, HVXManagedObjectID> pathCacheFromIndex(HVXSQLiteStore& store);
    // The song at exactly this path among those the path index names, resolving only them.
    std::shared_ptr<HVXDataSong> searchSongWithPath(const QString& path, Context* context);

    QUrl m_url;
    std::shared_ptr<HVXSQLiteStore> m_store;
    std::unique_ptr<Context> m_context;
    HVXUndoManager m_undoManager;
    bool m_didMigrate = false;
    bool m_isSyncing = false;
    // Held while bookmarks resolve, which may announce changes that come back here.
    mutable std::recursive_mutex m_pathCacheLock;
    std::optional<QHash<QString, HVXManagedObjectID>> m_songsByPathCache;
    std::thread m_pathLookUpsPreparation;
    // Songs deleted in the main context and not yet saved.
    QSet<HVXManagedObjectID> m_deletedSongs;
};
