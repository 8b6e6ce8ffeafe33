#pragma once
/*
 * HVXDatabaseController: the program's keeper of the song store while it runs.
 *
 * - loadCollections opens the shared store (migrating an older one), notes whether it was
 *   migrated (didUpdateFromPreviousVersion) and posts
 *   HVXDatabaseControllerDatabaseWasLoadedNotification.
 * - saveLibrary saves only when the store has changes, then brings the backups up to date; with
 *   nothing to save it touches no file, so it may be called as often as wanted. The autosave timer
 *   calls it every 300 s; three failed autosaves in a row bring up one alert; at quit
 *   saveLibraryBeforeQuitting offers Try Again or Quit Anyway while the save fails. Unsaved
 *   changes stay in the store's context after a failure, for the next try.
 * - Backups: "<store file>.<yyyy-mm-dd>.backup" beside the store, one a week, the two newest kept.
 *   Only names of exactly that form whose date is not after today count: other files, folders and
 *   backups dated in the future are never removed and never delay a backup. Copies are made
 *   through the store's online backup (HVXBackupStoreFile); copying and pruning run on a worker
 *   thread, one run at a time.
 * - The sort order of the sidebar's collections, removal of songs from the library, and the
 *   collection export (HVXDatabaseControllerExport.cpp). An export's text is made from the store
 *   on the main thread; its file is written on a thread of its own, one export at a time (the
 *   save asks the account database who may change the folder, which may mean a name service),
 *   and a failure comes back to the main thread.
 *
 * Main thread. The controller made at start-up is the shared one (sharedController) while it
 * lives; tests make their own with a clock of their own.
 */
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/foundation/HVXError.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"

class HVXDatabase;
class HVXDispatchQueue;
class HVXDataCollection;
class HVXDataSmartCollection;
class HVXDataSong;
class HVXDataSongCollection;

// Posted by loadCollections once the store is open (object: the controller).
inline const QString HVXDatabaseControllerDatabaseWasLoadedNotification =
    QStringLiteral("HVXDatabaseControllerDatabaseWasLoadedNotification");

// Whether the song table shows its status column for a sidebar item: never for the store's
// collections, stored or computed (the analysis queue's item answers YES).
inline bool shouldShowStatusColumn(const HVXDataCollection&) { return false; }
inline bool shouldShowStatusColumn(const HVXDataSmartCollection&) { return false; }

class HVXDatabaseController : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    static constexpr int kAutosaveIntervalMs = 300 * 1000;
    static constexpr qint64 kBackupIntervalSeconds = 7 * 24 * 3600;
    static constexpr int kBackupsKept = 2;
    static constexpr int kFailedAutosavesBeforeAlert = 3;

    // Schedules the autosave timer; the first controller made becomes the shared one.
    explicit HVXDatabaseController(Clock now = &QDateTime::currentDateTime,
                                   QObject* parent = nullptr);
    // Stops a running backup (its temporary file goes with it); waits for the exports under way.
    ~HVXDatabaseController() override;

    // The controller made at start-up; one is made (and kept) when none exists.
    static HVXDatabaseController& sharedController();

    QTimer& autoSaveTimer() { return m_autoSaveTimer; }
    const std::shared_ptr<HVXDatabase>& database() const { return m_database; }
    bool didUpdateFromPreviousVersion() const { return m_didUpdateFromPreviousVersion; }
    // The main window: alerts and the export dialog attach to it.
    void setWindow(QWidget* window) { m_window = window; }

    void loadCollections();
    // YES when nothing needed saving or the save succeeded; NO with the store's error.
    bool saveLibrary(HVXError* error = nullptr);
    void autosave();
    // The quit path's save, once the exports under way are written: while it fails, an alert
    // offers Try Again or Quit Anyway. Returns once saved (and a backup under way has finished)
    // or the user quits anyway.
    void saveLibraryBeforeQuitting();

    // Makes a backup when one is due and prunes the old ones, on a worker thread; backupsUpdated
    // follows on this thread.
    void updateBackups();
    // Backups that count, in folder order; newestBackupDate is invalid when there is none,
    // oldestBackupFile empty.
    QStringList backupPaths() const;
    QDateTime newestBackupDate() const;
    QString oldestBackupFile() const;
    bool isBackingUp() const { return m_backupThread.joinable(); }
    // Blocks until a backup under way has finished and the backups are pruned.
    void waitForBackup();

    // Deletes the songs from the store, so they leave every collection.
    void removeSongsFromAllCollections(const QList<std::shared_ptr<HVXDataSong>>& songs);
    // "isLibrary" descending, then "index" ascending: the library first, then user collections.
    static QList<HVXSortDescriptor> collectionSortDescriptors();

    // Collection export (HVXDatabaseControllerExport.cpp). Items are the sidebar's, in its
    // order; the analysis queue's item and empty collections give nothing.
    using Items = QList<std::shared_ptr<HVXDataSongCollection>>;
    static QString CSVRepresentationForCollection(const HVXDataSongCollection& collection);
    static QString CSVRepresentationForCollections(const Items& items);
    static std::optional<QString> JSONRepresentationForCollections(const Items& items);
    // The export commands: a save dialog on the window, then the file (written whole or not at
    // all, off the main thread); a failed write is logged and shown in an alert.
    void exportCollections(const Items& items);
    void exportCollectionsAsJSON(const Items& items);
    // Blocks until the exports under way are written (or have failed).
    void waitForExports();

signals:
    // A backup run ended: the copy (if one was due) is done and old backups are pruned.
    void backupsUpdated();

private:
    void finishBackup();
    // Removes the partial copies of backups that killed earlier runs left beside the store.
    static void removeKilledBackupCopies(const QString& storePath);
    void showAutosaveFailure(const HVXError& error);
    void exportItems(const Items& items, bool json);
    // The chosen file, written whole or not at all; a failure is logged and shown.
    void writeExport(const Items& items, bool json, const QString& path);
    void showExportFailure(const QString& path, const QString& failure);

    Clock m_now;
    QTimer m_autoSaveTimer;
    std::shared_ptr<HVXDatabase> m_database;
    bool m_didUpdateFromPreviousVersion = false;
    QPointer<QWidget> m_window;
    int m_failedAutosaves = 0;
    // The backup run under way.
    std::thread m_backupThread;
    std::atomic<bool> m_stopBackup = false;
    // Writes the exports' files; made with the first export.
    std::unique_ptr<HVXDispatchQueue> m_exportQueue;
};
