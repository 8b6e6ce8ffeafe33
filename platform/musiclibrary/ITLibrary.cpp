/*
 * Loads the music library from the file named by the setting, or from a default in the music
 * folder. The file is opened, checked and fed in pieces to an export reader, which yields the
 * library. Two kinds of failure stay apart on the way up: one told by errno, which becomes a POSIX
 * error, and one the reader has already put in the error.
 */
#include "ITLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <optional>

#include "ITLibraryExportReader.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

const QString kAPIVersion = QStringLiteral("1.0");
constexpr qsizetype kPieceSize = 256 * 1024;

// The library in the regular file open as descriptor, read piece by piece; nothing (errno set)
// when the file cannot be read, null with error set when it holds no library.
std::optional<std::shared_ptr<const ITLibrary>> readLibrary(int descriptor, HVXError* error) {
    struct stat status = {};
    // Checking the open descriptor rather than the path means the file tested is the one that is
    // read.
    if (::fstat(descriptor, &status) != 0) return std::nullopt;
    if (!S_ISREG(status.st_mode)) {
        // fstat() succeeded and left no reason in errno, so one is set for the caller.
        errno = EISDIR;
        return std::nullopt;
    }
    ITLibraryExportReader reader(status.st_size);
    QByteArray piece(kPieceSize, Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(descriptor, piece.data(), size_t(piece.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        // A refusal by the reader ends the loop just as the end of the file does; finish() then
        // gives the outcome.
        if (count == 0 || !reader.addData(QByteArrayView(piece.constData(), qsizetype(count))))
            break;
    }
    return reader.finish(error);
}

// The library in the regular file at path; nothing (errno set) when it cannot be read.
std::optional<std::shared_ptr<const ITLibrary>> readLibrary(const QString& path, HVXError* error) {
    const int descriptor = ::open(HVXFilePath::toNative(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    auto library = readLibrary(descriptor, error);
    // close() may change errno, which the caller still needs when the read failed.
    const int reason = errno;
    ::close(descriptor);
    errno = reason;
    return library;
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
    std::optional<std::shared_ptr<const ITLibrary>> library = readLibrary(path, error);
    if (!library) {
        HVXError::set(error, HVXPOSIXErrorDomain, errno,
                      {{HVXLocalizedDescriptionKey, QString::fromLocal8Bit(std::strerror(errno))},
                       {HVXFilePathErrorKey, path}});
        return nullptr;
    }
    // This may still be null: the file was read but held no library, and error is already set.
    return *library;
}

QString ITLibrary::libraryFilePath() {
    const QString setting = HVXUserDefaults::standardUserDefaults().stringForKey(ITLibraryFileKey);
    // An empty setting counts as none.
    if (!setting.isEmpty()) return setting;
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation) +
           QStringLiteral("/Library.xml");
}

bool ITLibrary::isLibraryFileReadable() {
    const QString path = libraryFilePath();
    return HVXFilePath::isRegularFile(path) &&
           ::access(HVXFilePath::toNative(path).constData(), R_OK) == 0;
}
