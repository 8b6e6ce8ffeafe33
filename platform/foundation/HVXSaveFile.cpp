#include "HVXSaveFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "HVXFilePath.h"
#include "HVXTemporaryFile.h"

namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString userName(uid_t user) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("user %1").arg(user);
}

QByteArray realPath(const QByteArray& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.constData(), nullptr),
                                                         &std::free);
    return resolved ? QByteArray(resolved.get()) : QByteArray();
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// Whether no user but this one (or the system) can change the folder at the real path, nor any
// folder above it: each is theirs, and writable by others only when sticky (others may then add
// names but not replace this user's).
bool onlyTheUserCanChange(QByteArray folder) {
    for (;;) {
        struct stat status {};
        if (::lstat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            (status.st_uid != ::geteuid() && status.st_uid != 0) ||
            ((status.st_mode & (S_IWGRP | S_IWOTH)) && !(status.st_mode & S_ISVTX)))
            return false;
        if (folder == "/") return true;
        folder = folderOf(folder);
    }
}

// The file the link at path leads to, when it may be written through: the user's link, to a
// regular file of the user, both in folders only the user can change. Nothing otherwise, with the
// reason.
std::optional<QByteArray> followedLink(const QString& path, const struct stat& link,
                                       QString* reason) {
    const QString refused =
        QStringLiteral(": it was left as it is, and the file it names was not written.");
    if (link.st_uid != ::geteuid()) {
        *reason = QStringLiteral("“%1” is a symbolic link of another user (%2)")
                      .arg(path, userName(link.st_uid)) +
                  refused;
        return std::nullopt;
    }
    const QByteArray native = HVXFilePath::toNative(QFileInfo(path).absoluteFilePath());
    const QByteArray target = realPath(native);
    struct stat status {};
    if (target.isEmpty() || ::stat(target.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid()) {
        *reason = QStringLiteral("“%1” is a symbolic link to no file of yours").arg(path) + refused;
        return std::nullopt;
    }
    if (!onlyTheUserCanChange(realPath(folderOf(native))) ||
        !onlyTheUserCanChange(folderOf(target))) {
        *reason = QStringLiteral("“%1” is a symbolic link in or to a folder other users can change")
                      .arg(path) +
                  refused;
        return std::nullopt;
    }
    return target;
}

}  // namespace

HVXSaveFile::HVXSaveFile(QString fileName) : m_fileName(std::move(fileName)) {}

HVXSaveFile::~HVXSaveFile() { discard(); }

bool HVXSaveFile::open(OpenMode mode) {
    if (isOpen() || (mode & ReadOnly) || !(mode & WriteOnly))
        return fail(QStringLiteral("A save file opens for writing only, once."));
    QByteArray finalName = HVXFilePath::toNative(m_fileName);
    struct stat status = {};
    mode_t permissions = 0666;
    if (::lstat(finalName.constData(), &status) == 0) {
        if (S_ISLNK(status.st_mode)) {
            QString reason;
            const std::optional<QByteArray> target = followedLink(m_fileName, status, &reason);
            if (!target) return fail(reason);
            finalName = *target;
            ::stat(finalName.constData(), &status);
        }
        if (!S_ISREG(status.st_mode))
            return fail(QStringLiteral("“%1” is not a regular file.").arg(m_fileName));
        permissions = status.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(systemReason(errno));
    }
    // Copies earlier versions named ".<name>.<a random number in base 36>".
    const QByteArray legacyPrefix = '.' + finalName.mid(finalName.lastIndexOf('/') + 1) + '.';
    const auto isLegacyCopy = [&legacyPrefix](const QByteArray& name) {
        const qsizetype unique = name.size() - legacyPrefix.size();
        return name.startsWith(legacyPrefix) && unique >= 11 && unique <= 13 &&
               std::all_of(name.cbegin() + legacyPrefix.size(), name.cend(),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
    };
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    HVXRemoveAbandonedTemporaryFiles(finalName, now, isLegacyCopy);
    m_file = HVXTemporaryFile::create(finalName, permissions);
    if (!m_file) return fail(systemReason(errno));
    // The umask narrows a new file's permissions; a replaced file keeps its own.
    if (permissions != 0666) ::fchmod(m_file->descriptor(), permissions);
    return QIODevice::open(mode);
}

qint64 HVXSaveFile::readData(char*, qint64) { return -1; }

qint64 HVXSaveFile::writeData(const char* data, qint64 maxSize) {
    qint64 written = 0;
    while (written < maxSize) {
        const ssize_t count =
            ::write(m_file->descriptor(), data + written, size_t(maxSize - written));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            m_writeFailed = true;
            setErrorString(systemReason(errno));
            return -1;
        }
        written += count;
    }
    return written;
}

bool HVXSaveFile::commit() {
    if (!m_file) return fail(QStringLiteral("The save file is not open."));
    if (m_writeFailed) {
        const QString reason = errorString();
        return fail(reason);
    }
    if (::fsync(m_file->descriptor()) != 0) return fail(systemReason(errno));
    // The rename replaces whatever has the final name, a link included, and never follows it.
    if (!m_file->replaceFinal()) return fail(systemReason(errno));
    // Synced above: closing can no longer lose what was written.
    ::close(m_file->release());
    m_file.reset();
    QIODevice::close();
    return true;
}

bool HVXSaveFile::fail(const QString& reason) {
    setErrorString(reason);
    discard();
    return false;
}

void HVXSaveFile::discard() {
    m_file.reset();
    if (isOpen()) QIODevice::close();
}
