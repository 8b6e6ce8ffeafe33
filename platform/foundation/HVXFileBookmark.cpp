#include "HVXFileBookmark.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QCborMap>
#include <QCborParserError>
#include <QCborValue>
#include <QDir>
#include <cerrno>
#include <cstring>
#include <memory>

#include "HVXFilePath.h"

namespace {

const QString kPathKey = QStringLiteral("path");
const QString kDeviceKey = QStringLiteral("device");
const QString kInodeKey = QStringLiteral("inode");
const QString kSizeKey = QStringLiteral("size");
const QString kModificationKey = QStringLiteral("mtime");

struct Record {
    QString path;
    qint64 device = 0;
    qint64 inode = 0;
};

// Device and inode numbers are unsigned; they are kept bit for bit in CBOR's signed integers.
qint64 asStored(unsigned long long value) { return qint64(value); }

bool statPath(const QString& path, struct stat* status) {
    return HVXFilePath::status(path, status);
}

// A path that is not UTF-8 is kept as its bytes (CBOR text must be UTF-8).
QCborValue storedPath(const QString& path) {
    if (HVXFilePath::isTextRepresentable(path)) return path;
    return HVXFilePath::toNative(path);
}

bool parse(const QByteArray& data, Record* record) {
    QCborParserError parseError;
    const QCborValue value = QCborValue::fromCbor(data, &parseError);
    if (parseError.error != QCborError::NoError || !value.isMap()) return false;
    const QCborMap map = value.toMap();
    const QCborValue path = map.value(kPathKey);
    const QCborValue device = map.value(kDeviceKey);
    const QCborValue inode = map.value(kInodeKey);
    if (!(path.isString() || path.isByteArray()) || !device.isInteger() || !inode.isInteger())
        return false;
    record->path = path.isString() ? path.toString() : HVXFilePath::fromNative(path.toByteArray());
    if (!QDir::isAbsolutePath(record->path)) return false;
    record->device = device.toInteger();
    record->inode = inode.toInteger();
    return true;
}

// The entry of folder with the recorded device and inode, or an empty string.
QString findByIdentity(const QString& folder, const Record& record) {
    const QByteArray encodedFolder = HVXFilePath::toNative(folder);
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(encodedFolder.constData()),
                                                  &::closedir);
    if (!directory) return {};
    while (const dirent* entry = ::readdir(directory.get())) {
        if (asStored(entry->d_ino) != record.inode) continue;
        const QString candidate =
            folder + QLatin1Char('/') + HVXFilePath::fromNative(entry->d_name);
        struct stat status;
        if (statPath(candidate, &status) && S_ISREG(status.st_mode) &&
            asStored(status.st_dev) == record.device && asStored(status.st_ino) == record.inode) {
            return candidate;
        }
    }
    return {};
}

}  // namespace

QByteArray HVXFileBookmark::bookmarkData(const QString& path, HVXError* error) {
    const QString absolute = HVXFilePath::absolutePath(path);
    struct stat status;
    if (path.isEmpty() || !statPath(absolute, &status)) {
        const int code = path.isEmpty() ? ENOENT : errno;
        HVXError::set(error, HVXPOSIXErrorDomain, code,
                      {{HVXLocalizedDescriptionKey,
                        QStringLiteral("The file \u201c%1\u201d could not be read: %2")
                            .arg(HVXFilePath::displayText(path),
                                 QString::fromLocal8Bit(std::strerror(code)))},
                       {HVXFilePathErrorKey, path}});
        return {};
    }
    QCborMap map;
    map.insert(kPathKey, storedPath(absolute));
    map.insert(kDeviceKey, asStored(status.st_dev));
    map.insert(kInodeKey, asStored(status.st_ino));
    map.insert(kSizeKey, qint64(status.st_size));
    map.insert(kModificationKey,
               qint64(status.st_mtim.tv_sec) * 1000000000LL + qint64(status.st_mtim.tv_nsec));
    return map.toCborValue().toCbor();
}

QString HVXFileBookmark::recordedPath(const QByteArray& data) {
    Record record;
    return parse(data, &record) ? record.path : QString();
}

HVXFileBookmark::Resolution HVXFileBookmark::resolve(const QByteArray& data, HVXError* error) {
    Record record;
    if (!parse(data, &record)) {
        HVXError::set(error, HVXCocoaErrorDomain, HVXFileReadCorruptFileError,
                      {{HVXLocalizedDescriptionKey,
                        QStringLiteral("The file reference is damaged and cannot be resolved.")}});
        return {};
    }
    struct stat status;
    if (statPath(record.path, &status) && S_ISREG(status.st_mode)) return {record.path, false};
    const QString found = findByIdentity(HVXFilePath::folderPath(record.path), record);
    if (!found.isEmpty()) return {found, true};
    HVXError::set(error, HVXCocoaErrorDomain, HVXFileNoSuchFileError,
                  {{HVXLocalizedDescriptionKey,
                    QStringLiteral("The file \u201c%1\u201d couldn\u2019t be found.")
                        .arg(HVXFilePath::displayText(HVXFilePath::fileName(record.path)))},
                   {HVXFilePathErrorKey, record.path}});
    return {};
}
