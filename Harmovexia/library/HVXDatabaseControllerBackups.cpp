// The backups of HVXDatabaseController: finding and dating them, making one on a worker thread,
// and pruning.
#include <QDir>
#include <QFileInfo>

#include "HVXDatabaseController.h"
#include "Harmovexia/library/HVXDate.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "store/HVXDatabase.h"
#include "store/HVXDatabaseBackup.h"

namespace {

const QString kBackupExtension = QStringLiteral(".backup");

}  // namespace

QList<HVXDatabaseController::DatedBackup> HVXDatabaseController::datedBackups() const {
    QList<DatedBackup> backups;
    if (!m_database) return backups;
    const QFileInfo store(m_database->path());
    const QString prefix = store.fileName() + QLatin1Char('.');
    const QDateTime now = m_now();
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

QStringList HVXDatabaseController::backupPaths() const {
    QStringList paths;
    for (const DatedBackup& backup : datedBackups()) paths.append(backup.path);
    return paths;
}

QDateTime HVXDatabaseController::newestBackupDate() const {
    QDateTime newest;
    for (const DatedBackup& backup : datedBackups())
        if (!newest.isValid() || backup.date > newest) newest = backup.date;
    return newest;
}

QString HVXDatabaseController::oldestBackupFile() const {
    const QList<DatedBackup> backups = datedBackups();
    const auto oldest = std::min_element(
        backups.begin(), backups.end(),
        [](const DatedBackup& a, const DatedBackup& b) { return a.date < b.date; });
    return oldest == backups.end() ? QString() : oldest->path;
}

void HVXDatabaseController::updateBackups() {
    // The backup under way prunes when it is done.
    if (!m_database || isBackingUp()) return;
    const QDateTime now = m_now();
    const QDateTime newest = newestBackupDate();
    if (!newest.isValid() || newest.secsTo(now) >= kBackupIntervalSeconds) {
        startBackup(m_database->path() + QLatin1Char('.') +
                    HVXDate::descriptionWithBackupDateFormat(now) + kBackupExtension);
        return;
    }
    pruneBackups();
    emit backupsUpdated();
}

void HVXDatabaseController::startBackup(const QString& target) {
    m_backupTarget = target;
    m_stopBackup = false;
    m_backupThread = std::thread([this, store = m_database->path(), target] {
        HVXError error;
        m_backupCopied =
            HVXBackupStoreFile(store, target, &error, [this] { return !m_stopBackup.load(); });
        m_backupError = error;
        QMetaObject::invokeMethod(this, &HVXDatabaseController::finishBackup, Qt::QueuedConnection);
    });
}

void HVXDatabaseController::waitForBackup() { finishBackup(); }

void HVXDatabaseController::finishBackup() {
    // Either the worker's queued call or a wait comes first; the other finds nothing to do.
    if (!m_backupThread.joinable()) return;
    m_backupThread.join();
    if (!m_backupCopied && !m_backupError.isNull()) {
        HVXLog(QStringLiteral("Backup error: could not copy '%1' to '%2' (%3)")
                   .arg(m_database->path(), m_backupTarget, m_backupError.localizedDescription()));
    }
    pruneBackups();
    emit backupsUpdated();
}

void HVXDatabaseController::pruneBackups() {
    while (backupPaths().size() > kBackupsKept) {
        const QString oldest = oldestBackupFile();
        QFile file(oldest);
        if (!file.remove()) {
            HVXLog(QStringLiteral("could not remove backup file '%1' (%2)")
                       .arg(oldest, file.errorString()));
            return;
        }
    }
}
