#include "HVXDatabaseBackup.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/foundation/HVXEarlierRunLeftovers.h"
#include "platform/foundation/HVXFileMove.h"

namespace {

// 4 MB at the store's page size: a step takes milliseconds, so stopping is never far away.
constexpr int kPagesPerStep = 1024;
// A store busy for longer than this (a writer holding it while the read begins) fails the copy.
constexpr int kBusyTimeoutMs = 5000;
// NSFileWriteFileExistsError
constexpr qint64 kFileWriteFileExistsError = 516;

struct Connection {
    sqlite3* database = nullptr;
    ~Connection() { sqlite3_close(database); }
};

HVXError backupError(qint64 code, const QString& what, const QString& reason, const QString& path) {
    return HVXError(HVXCocoaErrorDomain, code,
                    {{HVXLocalizedDescriptionKey, QStringLiteral("%1: %2").arg(what, reason)},
                     {HVXFilePathErrorKey, path}});
}

QString sqliteReason(sqlite3* database) {
    return database ? QString::fromUtf8(sqlite3_errmsg(database)) : QStringLiteral("out of memory");
}

QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool open(const QString& path, int flags, Connection* connection) {
    return sqlite3_open_v2(QFile::encodeName(path).constData(), &connection->database, flags,
                           nullptr) == SQLITE_OK;
}

// Data and metadata of the file (or folder) on disk.
bool sync(const QString& path, int flags) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

const char* const kLogSuffixes[] = {"", "-journal", "-wal", "-shm"};
const char kTemporarySuffix[] = ".partial";

void removeTemporaryFiles(const QString& temporary) {
    for (const char* suffix : kLogSuffixes) QFile::remove(temporary + QLatin1String(suffix));
}

// A file of another user at one of the copy's log names, made after the copy began (SQLite then
// finds the copy read-only or cannot open it), as a reason naming it; empty when there is none.
QString othersFileInTheWay(const QString& temporary) {
    for (const char* suffix : kLogSuffixes) {
        const QString name = temporary + QLatin1String(suffix);
        struct stat status = {};
        if (*suffix && ::lstat(QFile::encodeName(name).constData(), &status) == 0 &&
            status.st_uid != ::geteuid()) {
            passwd entry{};
            passwd* found = nullptr;
            char buffer[1024];
            const QString owner =
                ::getpwuid_r(status.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found
                    ? QString::fromLocal8Bit(found->pw_name)
                    : QStringLiteral("user %1").arg(status.st_uid);
            return QStringLiteral("a file of another user (%1) is in the way: %2").arg(owner, name);
        }
    }
    return {};
}

// Makes the copy's temporary file anew, never through a link: a file of that name (or of its
// logs) that cannot be removed, such as another user's in a shared folder, refuses the copy.
bool createTemporaryFile(const QString& temporary, HVXError* error) {
    removeTemporaryFiles(temporary);
    for (const char* suffix : kLogSuffixes) {
        const QString name = temporary + QLatin1String(suffix);
        struct stat status = {};
        if (::lstat(QFile::encodeName(name).constData(), &status) == 0) {
            HVXError::set(error, backupError(HVXFileWriteUnknownError,
                                             QStringLiteral("cannot create the backup"),
                                             QStringLiteral("a file that cannot be removed is in "
                                                            "the way"),
                                             name));
            return false;
        }
    }
    const int descriptor = ::open(QFile::encodeName(temporary).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        HVXError::set(
            error, backupError(HVXFileWriteUnknownError, QStringLiteral("cannot create the backup"),
                               systemReason(), temporary));
        return false;
    }
    ::close(descriptor);
    return true;
}

// The pages of the source's main database into the destination; false without an error when
// the caller stopped the copy.
bool copyPages(sqlite3* source, sqlite3* destination, const QString& storePath,
               const std::function<bool()>& shouldContinue, HVXError* error) {
    sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
    if (!backup) {
        HVXError::set(
            error, backupError(HVXFileWriteUnknownError, QStringLiteral("cannot start the backup"),
                               sqliteReason(destination), storePath));
        return false;
    }
    int status = SQLITE_OK;
    while (status == SQLITE_OK || status == SQLITE_BUSY || status == SQLITE_LOCKED) {
        if (shouldContinue && !shouldContinue()) {
            sqlite3_backup_finish(backup);
            return false;
        }
        status = sqlite3_backup_step(backup, kPagesPerStep);
        if (status == SQLITE_BUSY || status == SQLITE_LOCKED) sqlite3_sleep(10);
    }
    sqlite3_backup_finish(backup);
    if (status == SQLITE_DONE) return true;
    HVXError::set(error,
                  backupError(HVXFileWriteUnknownError, QStringLiteral("cannot copy the store"),
                              QString::fromUtf8(sqlite3_errstr(status)), storePath));
    return false;
}

// The copy carries the store's log mode; in rollback mode it is one file that opens alone, even
// where no log could be made beside it.
bool standalone(sqlite3* destination, const QString& path, HVXError* error) {
    if (sqlite3_exec(destination, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) ==
        SQLITE_OK) {
        return true;
    }
    HVXError::set(error,
                  backupError(HVXFileWriteUnknownError, QStringLiteral("cannot write the backup"),
                              sqliteReason(destination), path));
    return false;
}

}  // namespace

QString HVXTemporaryBackupPath(const QString& targetPath) {
    const QFileInfo target(targetPath);
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() +
           QLatin1String(kTemporarySuffix);
}

int HVXRemoveKilledBackupCopies(const QString& folder, const QString& targetPrefix,
                                const QString& targetSuffix) {
    const QByteArray start = '.' + QFile::encodeName(targetPrefix);
    const QByteArray end = QFile::encodeName(targetSuffix) + kTemporarySuffix;
    return HVXRemoveEarlierRunLeftovers(QFile::encodeName(folder), [&](const QByteArray& name) {
        for (const char* log : kLogSuffixes) {
            const QByteArray whole = end + log;
            if (name.size() >= start.size() + whole.size() && name.startsWith(start) &&
                name.endsWith(whole))
                return true;
        }
        return false;
    });
}

bool HVXBackupStoreFile(const QString& storePath, const QString& targetPath, HVXError* error,
                        const std::function<bool()>& shouldContinue) {
    if (QFileInfo::exists(targetPath)) {
        HVXError::set(error, backupError(kFileWriteFileExistsError, QStringLiteral("cannot copy"),
                                         QStringLiteral("the backup exists"), targetPath));
        return false;
    }
    const QString temporary = HVXTemporaryBackupPath(targetPath);
    if (!createTemporaryFile(temporary, error)) return false;
    bool copied = false;
    {
        Connection source;
        if (!open(storePath, SQLITE_OPEN_READONLY, &source)) {
            HVXError::set(
                error, backupError(HVXFileNoSuchFileError, QStringLiteral("cannot open the store"),
                                   sqliteReason(source.database), storePath));
            removeTemporaryFiles(temporary);
            return false;
        }
        sqlite3_busy_timeout(source.database, kBusyTimeoutMs);
        // One read transaction for the whole copy: one consistent state, never restarted by a
        // save in between.
        if (sqlite3_exec(source.database, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr,
                         nullptr, nullptr) != SQLITE_OK) {
            HVXError::set(error, backupError(HVXFileReadCorruptFileError,
                                             QStringLiteral("cannot read the store"),
                                             sqliteReason(source.database), storePath));
            removeTemporaryFiles(temporary);
            return false;
        }
        Connection destination;
        // The file made above, never a link put in its place since; SQLite opens its logs so too.
        if (!open(temporary, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, &destination)) {
            HVXError::set(error, backupError(HVXFileWriteUnknownError,
                                             QStringLiteral("cannot create the backup"),
                                             sqliteReason(destination.database), temporary));
            removeTemporaryFiles(temporary);
            return false;
        }
        copied =
            copyPages(source.database, destination.database, storePath, shouldContinue, error) &&
            standalone(destination.database, temporary, error);
    }
    if (!copied) {
        if (const QString inTheWay = othersFileInTheWay(temporary);
            !inTheWay.isEmpty() && error && !error->isNull())
            *error = backupError(HVXFileWriteUnknownError,
                                 QStringLiteral("cannot write the backup"), inTheWay, temporary);
        removeTemporaryFiles(temporary);
        return false;
    }
    if (!sync(temporary, O_RDONLY)) {
        HVXError::set(
            error, backupError(HVXFileWriteUnknownError, QStringLiteral("cannot write the backup"),
                               systemReason(), temporary));
        removeTemporaryFiles(temporary);
        return false;
    }
    if (!HVXMoveFileWithoutReplacing(temporary, targetPath)) {
        const qint64 code = errno == EEXIST ? kFileWriteFileExistsError : HVXFileWriteUnknownError;
        HVXError::set(error, backupError(code, QStringLiteral("cannot name the backup"),
                                         systemReason(), targetPath));
        removeTemporaryFiles(temporary);
        return false;
    }
    sync(QFileInfo(targetPath).absolutePath(), O_RDONLY | O_DIRECTORY);
    return true;
}
