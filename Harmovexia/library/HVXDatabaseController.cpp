/*
 * Opens the shared song store, saves it on a timer and at quit, and tells the user when saving
 * fails. loadCollections sets the store the other methods work on; until then a save counts as
 * done and song removal does nothing. Saves go through saveLibrary, which turns to the backups
 * only after a save that had changes to write. autosave counts failures in a row and alerts
 * without blocking, while saveLibraryBeforeQuitting blocks until the save succeeds or the user
 * gives up. Destruction waits for the worker threads, which use this object.
 */
#include "HVXDatabaseController.h"

#include <QMessageBox>
#include <QPushButton>

#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDatabase.h"

namespace {

HVXDatabaseController* g_shared = nullptr;

}  // namespace

HVXDatabaseController::HVXDatabaseController(Clock now, QObject* parent)
    : QObject(parent), m_now(std::move(now)) {
    if (!g_shared) g_shared = this;
    m_autoSaveTimer.setInterval(kAutosaveIntervalMs);
    connect(&m_autoSaveTimer, &QTimer::timeout, this, &HVXDatabaseController::autosave);
    m_autoSaveTimer.start();
}

HVXDatabaseController::~HVXDatabaseController() {
    if (g_shared == this) g_shared = nullptr;
    // Set before the join, so that a copy under way is given up rather than waited out. The worker
    // reads this flag and posts to this object, so it must end before the members go.
    m_stopBackup = true;
    if (m_backupThread.joinable()) m_backupThread.join();
    // An export under way finishes; its result, posted to this object, goes with it.
    m_exportQueue.reset();
}

HVXDatabaseController& HVXDatabaseController::sharedController() {
    // Kept to the end of the process, as the one made at start-up would be.
    if (!g_shared) new HVXDatabaseController;
    // The constructor has registered the new controller in g_shared by now, as it does whenever
    // there is none.
    return *g_shared;
}

void HVXDatabaseController::loadCollections() {
    HVXDatabase::setUsesLegacyAppSupportPath(true);
    m_database = HVXDatabase::sharedDatabase();
    if (m_database) removeKilledBackupCopies(m_database->path());
    // Opening (and migrating) happens here, so the flag below is the store's own answer.
    m_database->managedObjectContext();
    m_didUpdateFromPreviousVersion = m_database->didMigrateFromEarlierVersion();
    // Posted last, so that observers already find the store and the migration flag set.
    HVXNotificationCenter::defaultCenter().post(HVXDatabaseControllerDatabaseWasLoadedNotification,
                                                this);
}

bool HVXDatabaseController::saveLibrary(HVXError* error) {
    if (!m_database || !m_database->hasChanges()) return true;
    if (!m_database->save(error)) return false;
    updateBackups();
    return true;
}

void HVXDatabaseController::autosave() {
    HVXError error;
    if (saveLibrary(&error)) {
        m_failedAutosaves = 0;
        return;
    }
    HVXLog(QStringLiteral("Saving Library file failed"));
    // Compared for equality so that one run of failures alerts once: the third shows the alert,
    // the fourth and later ones only log. A success resets the count, and three new failures alert
    // again.
    if (++m_failedAutosaves == kFailedAutosavesBeforeAlert) showAutosaveFailure(error);
}

void HVXDatabaseController::showAutosaveFailure(const HVXError& error) {
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Harmovexia"),
                                  tr("Your library could not be saved"), QMessageBox::Ok, m_window);
    alert->setObjectName(QStringLiteral("autosaveFailureAlert"));
    alert->setInformativeText(tr("%1\n\nYour changes are kept, and Harmovexia keeps trying to "
                                 "save them every few minutes.")
                                  .arg(error.localizedDescription()));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    alert->open();
}

void HVXDatabaseController::saveLibraryBeforeQuitting() {
    waitForExports();
    HVXError error;
    while (!saveLibrary(&error)) {
        QMessageBox alert(QMessageBox::Warning, tr("Harmovexia"),
                          tr("Your library could not be saved"), QMessageBox::NoButton, m_window);
        alert.setObjectName(QStringLiteral("quitSaveFailureAlert"));
        alert.setInformativeText(
            tr("%1\n\nIf you quit anyway, the changes since the last save are lost.")
                .arg(error.localizedDescription()));
        QPushButton* retry = alert.addButton(tr("Try Again"), QMessageBox::AcceptRole);
        alert.addButton(tr("Quit Anyway"), QMessageBox::DestructiveRole);
        alert.setDefaultButton(retry);
        alert.exec();
        // Giving up skips the wait for a backup; the destructor stops one still running.
        if (alert.clickedButton() != retry) return;
        error = {};
    }
    waitForBackup();
}

void HVXDatabaseController::removeSongsFromAllCollections(
    const QList<std::shared_ptr<HVXDataSong>>& songs) {
    if (!m_database || songs.isEmpty()) return;
    m_database->removeSongs(songs, m_database->libraryCollection());
}

QList<HVXSortDescriptor> HVXDatabaseController::collectionSortDescriptors() {
    return {{QStringLiteral("isLibrary"), false}, {QStringLiteral("index"), true}};
}
