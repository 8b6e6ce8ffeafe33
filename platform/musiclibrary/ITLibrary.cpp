#include "ITLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <optional>

#include "ITLibraryExport.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

const QString kAPIVersion = QStringLiteral("1.0");

// The rest of the regular file open as descriptor; nothing (errno set) when it cannot be read.
std::optional<QByteArray> readAll(int descriptor) {
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0) return std::nullopt;
    if (!S_ISREG(status.st_mode)) {
        errno = EISDIR;
        return std::nullopt;
    }
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        filled += count;
    }
    bytes.truncate(filled);
    return bytes;
}

// The whole regular file at path; nothing (errno set) when it cannot be read.
std::optional<QByteArray> fileContents(const QString& path) {
    const int descriptor = ::open(HVXFilePath::toNative(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    std::optional<QByteArray> contents = readAll(descriptor);
    const int reason = errno;
    ::close(descriptor);
    errno = reason;
    return contents;
}

}  // namespace

std::shared_ptr<const ITLibrary> ITLibrary::libraryWithAPIVersion(const QString& version,
                                                                  HVXError* error) {
    if (version != kAPIVersion) {
        HVXError::set(
            error, HVXErrorDomain, 0,
            {{HVXLocalizedDescriptionKey,
              QStringLiteral("The music library API version %1 is not known.").arg(version)}});
        return nullptr;
    }
    const QString path = libraryFilePath();
    const std::optional<QByteArray> contents = fileContents(path);
    if (!contents) {
        HVXError::set(error, HVXPOSIXErrorDomain, errno,
                      {{HVXLocalizedDescriptionKey, QString::fromLocal8Bit(std::strerror(errno))},
                       {HVXFilePathErrorKey, path}});
        return nullptr;
    }
    return ITLibraryFromExport(*contents, error);
}

QString ITLibrary::libraryFilePath() {
    const QString setting = HVXUserDefaults::standardUserDefaults().stringForKey(ITLibraryFileKey);
    if (!setting.isEmpty()) return setting;
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation) +
           QStringLiteral("/Library.xml");
}

bool ITLibrary::isLibraryFileReadable() {
    const QString path = libraryFilePath();
    return HVXFilePath::isRegularFile(path) &&
           ::access(HVXFilePath::toNative(path).constData(), R_OK) == 0;
}
