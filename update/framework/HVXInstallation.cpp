/*
 * Finds the folder to replace, makes a staging folder beside it and swaps the two. The steps build
 * on each other: installFolder gives the path that makeStagingFolder and exchange take, and
 * removeFolder clears away what is left. Nothing is kept between calls, so the caller carries the
 * paths from one step to the next.
 */
#include "HVXInstallation.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "HVXUpdaterErrors.h"

namespace {

bool isWritable(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct statvfs volume {};
    // Both the permissions and the mount must allow writing; a call that fails, as for a missing
    // path, counts as not writable.
    return access(name.constData(), W_OK) == 0 && statvfs(name.constData(), &volume) == 0 &&
           !(volume.f_flag & ST_RDONLY);
}

HVXError readOnlyLocation(const QString& folder) {
    return HVXUpdaterError(
        HVXRunningFromReadOnlyLocationError,
        QStringLiteral("The application cannot be updated in %1, which cannot be written. Move "
                       "it to a folder of your own and try again.")
            .arg(folder));
}

}  // namespace

namespace HVXInstallation {

QString installFolder(const QString& programPath) {
    const QDir folder = QFileInfo(programPath).absoluteDir();
    // "/opt/app/bin/prog" and "/opt/app/prog" both give "/opt/app".
    if (folder.dirName() == QLatin1String("bin"))
        return QFileInfo(folder.absolutePath()).absolutePath();
    return folder.absolutePath();
}

QString makeStagingFolder(const QString& installFolder, HVXError* error) {
    const QFileInfo folder(installFolder);
    const QString parent = folder.absolutePath();
    if (!folder.isDir() || !isWritable(installFolder) || !isWritable(parent)) {
        HVXError::set(error, readOnlyLocation(installFolder));
        return {};
    }
    // For "/opt/app" the pattern is "/opt/.app-update-XXXXXX"; mkdtemp fills in the last six
    // characters in this same buffer, which is why it is decoded afterwards.
    QByteArray pattern = QFile::encodeName(parent + QStringLiteral("/.") + folder.fileName() +
                                           QStringLiteral("-update-XXXXXX"));
    if (!mkdtemp(pattern.data())) {
        HVXError::set(error, readOnlyLocation(installFolder));
        return {};
    }
    return QFile::decodeName(pattern);
}

bool exchange(const QString& newFolder, const QString& installFolder, HVXError* error) {
    const QByteArray from = QFile::encodeName(newFolder);
    const QByteArray to = QFile::encodeName(installFolder);
    struct stat installed {};
    // The mode is copied before the swap, so the new folder never stands in the install place with
    // other permissions. The chain stops at the first failure, leaving errno to that call.
    // RENAME_EXCHANGE needs both paths to exist.
    if (stat(to.constData(), &installed) != 0 ||
        chmod(from.constData(), installed.st_mode & 07777) != 0 ||
        renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
        HVXError::set(error,
                      HVXUpdaterError(HVXInstallationError,
                                      QStringLiteral("The update could not be installed: %1.")
                                          .arg(QString::fromLocal8Bit(strerror(errno)))));
        return false;
    }
    return true;
}

void removeFolder(const QString& path) {
    // makeStagingFolder returns an empty path on failure, and QDir takes an empty path for the
    // current folder, which would then be deleted.
    if (!path.isEmpty()) QDir(path).removeRecursively();
}

}  // namespace HVXInstallation
