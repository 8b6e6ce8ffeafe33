// The backups of HVXDatabaseController: finding and dating them, and the backup run (a copy when
// one is due, then pruning) on a worker thread.
#include <QDir>
#include <QFileInfo>

#include "HVXDatabaseController.h"
#include "Harmovexia/formatting/HVXDate.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "store/HVXDatabase.h"
#include "store/HVXDatabaseBackup.h"

namespace {

const QString kBackupExtension = QStringLiteral(".backup");

struct DatedBackup {
    QString path;
    QDateTime date;
};

// The backups of the store that count: "<store file>.<yyyy-mm-dd>.backup" files dated no later
// than now, in folder order. Reads the folder only, so any thread may call it.
QList<DatedBackup> datedBackups(const QString& storePath, const QDateTime& now) {
    QList<DatedBackup> backups;
    const QFileInfo store(storePath);
    const QString prefix = store.fileName() + QLatin1Char('.');
    const QDir folder = store.absoluteDir();
    // Files only: a folder named like a backup is none.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
        if (!name.startsWith(prefix) || !name.endsWith(kBackupExtension)) continue;
        const QString dateText =
            name.mid(prefix.size(), name.size() - prefix.size() - kBackupExtension.size());
        const QDateTime date = HVXDate::dateWithBackupDateString(dateText);
        if (!date.isValid() || date > now) continue;
        backups.append({folder.filePath(name), date});
    }
    return backups;
}

const DatedBackup* oldest(const QList<DatedBackup>& backups) {
    const auto found = std::min_element(
        backups.begin(), backups.end(),
        [](const DatedBackup& a, const DatedBackup& b) { return a.date < b.date; });
    return found == backups.end() ? nullptr : &*found;
}

// Removes the oldest backups until kept remain; stops at the first that cannot be removed.
void pruneBackups(const QString& storePath, const QDateTime& now, int kept) {
    for (QList<DatedBackup> backups = datedBackups(storePath, now); backups.size() > kept;
         backups = datedBackups(storePath, now)) {
        QFile file(oldest(backups)->path);
        if (!file.remove()) {
            HVXLog(QStringLiteral("could not remove backup file '%1' (%2)")
                       .arg(file.fileName(), file.errorString()));
            return;
        }
    }
}

}  // namespace

QStringList HVXDatabaseController::backupPaths() const {
    QStringList paths;
    if (!m_database) return paths;
    for (const DatedBackup& backup : datedBackups(m_database->path(), m_now()))
        paths.append(backup.path);
    return paths;
}

QDateTime HVXDatabaseController::newestBackupDate() const {
    QDateTime newest;
    if (!m_database) return newest;
    for (const DatedBackup& backup : datedBackups(m_database->path(), m_now()))
        if (!newest.isValid() || backup.date > newest) newest = backup.date;
    return newest;
}

QString HVXDatabaseController::oldestBackupFile() const {
    if (!m_database) return {};
    const QList<DatedBackup> backups = datedBackups(m_database->path(), m_now());
    const DatedBackup* found = oldest(backups);
    return found ? found->path : QString();
}

void HVXDatabaseController::updateBackups() {
    // A run under way already brings the backups up to date.
    if (!m_database || isBackingUp()) return;
    const QDateTime now = m_now();
    const QDateTime newest = newestBackupDate();
    const bool due = !newest.isValid() || newest.secsTo(now) >= kBackupIntervalSeconds;
    const QString store = m_database->path();
    const QString target = due ? store + QLatin1Char('.') +
                                     HVXDate::descriptionWithBackupDateFormat(now) +
                                     kBackupExtension
                               : QString();
    // Copying and removing files that may be hundreds of megabytes long stays off this thread.
    m_stopBackup = false;
    m_backupThread = std::thread([this, store, target, now] {
        removeKilledBackupCopies(store);
        HVXError error;
        if (!target.isEmpty() &&
            !HVXBackupStoreFile(store, target, &error, [this] { return !m_stopBackup.load(); }) &&
            !error.isNull()) {
            HVXLog(QStringLiteral("Backup error: could not copy '%1' to '%2' (%3)")
                       .arg(store, target, error.localizedDescription()));
        }
        if (!m_stopBackup) pruneBackups(store, now, kBackupsKept);
        QMetaObject::invokeMethod(this, &HVXDatabaseController::finishBackup, Qt::QueuedConnection);
    });
}

void HVXDatabaseController::removeKilledBackupCopies(const QString& storePath) {
    const QFileInfo store(storePath);
    HVXRemoveKilledBackupCopies(store.absolutePath(), store.fileName() + QLatin1Char('.'),
                                kBackupExtension);
}

void HVXDatabaseController::waitForBackup() { finishBackup(); }

void HVXDatabaseController::finishBackup() {
    // Either the worker's queued call or a wait comes first; the other finds nothing to do.
    if (!m_backupThread.joinable()) return;
    m_backupThread.join();
    emit backupsUpdated();
}
