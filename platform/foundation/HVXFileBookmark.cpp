#include "HVXFileBookmark.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "HVXFilePath.h"
#include "HVXFolderInodes.h"

namespace {

constexpr QLatin1StringView kPathKey("path");
constexpr QLatin1StringView kDeviceKey("device");
constexpr QLatin1StringView kInodeKey("inode");
constexpr QLatin1StringView kSizeKey("size");
constexpr QLatin1StringView kModificationKey("mtime");
constexpr QLatin1StringView kBirthKey("birth");

// What a bookmark recorded. Size, modification and birth time are absent from damaged data and
// birth time also where the file system keeps none.
struct Record {
    QString path;
    qint64 device = 0;
    qint64 inode = 0;
    std::optional<qint64> size;
    std::optional<qint64> modification;
    std::optional<qint64> birth;
};

// Device and inode numbers are unsigned; they are kept bit for bit in CBOR's signed integers.
qint64 asStored(unsigned long long value) { return qint64(value); }

bool statPath(const QString& path, struct stat* status) {
    return HVXFilePath::status(path, status);
}

qint64 nanoseconds(qint64 seconds, qint64 fraction) { return seconds * 1000000000LL + fraction; }

qint64 modificationOf(const struct stat& status) {
    return nanoseconds(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
}

// The file's creation time, when its file system keeps one.
std::optional<qint64> birthOf(const QString& path) {
    struct statx status;
    if (::statx(AT_FDCWD, HVXFilePath::toNative(path).constData(), 0, STATX_BTIME, &status) != 0 ||
        !(status.stx_mask & STATX_BTIME))
        return std::nullopt;
    return nanoseconds(status.stx_btime.tv_sec, status.stx_btime.tv_nsec);
}

// Appends the content of the text or byte string the reader stands on, read whole (a text's
// UTF-8 as it is stored), to the buffer; false when damaged. A chunk is never longer than the
// data it is read from (its size as its head claims it is not trusted).
template <class Buffer>
bool readContent(QCborStreamReader& reader, qsizetype dataSize, Buffer& whole) {
    for (;;) {
        const qsizetype at = whole.size();
        const qsizetype size = reader.currentStringChunkSize();
        if (size > dataSize - at) return false;
        whole.resize(at + std::max<qsizetype>(size, 0));
        const auto chunk = reader.readStringChunk(whole.data() + at, whole.size() - at);
        if (chunk.status == QCborStreamReader::Error) return false;
        whole.resize(chunk.status == QCborStreamReader::Ok ? at + chunk.data : at);
        if (chunk.status == QCborStreamReader::EndOfString) return true;
    }
}

std::optional<QByteArray> readContent(QCborStreamReader& reader, qsizetype dataSize) {
    QByteArray content;
    return readContent(reader, dataSize, content) ? std::optional(content) : std::nullopt;
}

// A text string's content as text; nullopt when it is damaged or not UTF-8.
std::optional<QString> readText(QCborStreamReader& reader, qsizetype dataSize) {
    // A path's UTF-8 mostly fits on the stack: the text is the one block made.
    QVarLengthArray<char, 256> content;
    if (!readContent(reader, dataSize, content)) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(QByteArrayView(content.data(), content.size()));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The whole number the reader stands on, moving past it; nullopt, past the value, for anything
// else (a number beyond 64 signed bits included).
std::optional<qint64> readInteger(QCborStreamReader& reader) {
    std::optional<qint64> integer;
    if (reader.isNegativeInteger()) {
        // The magnitude of the number, 0 standing for 2^64.
        const quint64 magnitude = quint64(reader.toNegativeInteger());
        if (magnitude != 0 && magnitude <= quint64(std::numeric_limits<qint64>::max()) + 1)
            integer = -qint64(magnitude - 1) - 1;
    } else if (reader.isUnsignedInteger()) {
        const quint64 value = reader.toUnsignedInteger();
        if (value <= quint64(std::numeric_limits<qint64>::max())) integer = qint64(value);
    }
    reader.next();
    return integer;
}

// A path that is not UTF-8 is kept as its bytes (CBOR text must be UTF-8).
QCborValue storedPath(const QString& path) {
    if (HVXFilePath::isTextRepresentable(path)) return path;
    return HVXFilePath::toNative(path);
}

bool is(const QVarLengthArray<char, 16>& key, QLatin1StringView known) {
    return QLatin1StringView(key.data(), key.size()) == known;
}

// Reads the bookmark's map entry by entry, decoding only the entries it knows.
bool parse(const QByteArray& data, Record* record) {
    QCborStreamReader reader(data);
    if (!reader.isMap() || !reader.enterContainer()) return false;
    std::optional<QString> path;
    std::optional<qint64> device;
    std::optional<qint64> inode;
    while (reader.lastError() == QCborError::NoError && reader.hasNext()) {
        // Keys are compared as they are stored, undecoded; a key that is no text matches none.
        QVarLengthArray<char, 16> key;
        if (reader.isString()) {
            if (!readContent(reader, data.size(), key)) return false;
        } else if (!reader.next()) {
            return false;
        }
        if (!reader.hasNext()) return false;
        if (is(key, kPathKey) && reader.isString()) {
            path = readText(reader, data.size());
        } else if (is(key, kPathKey) && reader.isByteArray()) {
            const std::optional<QByteArray> bytes = readContent(reader, data.size());
            path = bytes ? std::optional(HVXFilePath::fromNative(*bytes)) : std::nullopt;
        } else if (is(key, kDeviceKey)) {
            device = readInteger(reader);
        } else if (is(key, kInodeKey)) {
            inode = readInteger(reader);
        } else if (is(key, kSizeKey)) {
            record->size = readInteger(reader);
        } else if (is(key, kModificationKey)) {
            record->modification = readInteger(reader);
        } else if (is(key, kBirthKey)) {
            record->birth = readInteger(reader);
        } else {
            if (is(key, kPathKey)) path.reset();
            reader.next();
        }
    }
    if (reader.lastError() != QCborError::NoError || !reader.leaveContainer()) return false;
    if (!path || !device || !inode || !path->startsWith(QLatin1Char('/'))) return false;
    record->path = std::move(*path);
    record->device = *device;
    record->inode = *inode;
    return true;
}

// Whether the file found under the recorded inode is the recorded file, not a new one the file
// system gave the inode of a deleted file: the same birth time where both are known (it stays
// through writes in place), else the same size and modification time. A bookmark that recorded
// neither is never resolved by its inode.
bool isRecordedFile(const QString& path, const struct stat& status, const Record& record) {
    if (record.birth) {
        if (const std::optional<qint64> birth = birthOf(path)) return *birth == *record.birth;
    }
    return record.size && record.modification && *record.size == qint64(status.st_size) &&
           *record.modification == modificationOf(status);
}

// The entry of folder with the recorded device and inode, or an empty string.
QString findByIdentity(const QString& folder, const Record& record) {
    if (!HVXFolderInodes::shared().mayHold(folder, record.inode)) return {};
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
            asStored(status.st_dev) == record.device && asStored(status.st_ino) == record.inode &&
            isRecordedFile(candidate, status, record)) {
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
    map.insert(kModificationKey, modificationOf(status));
    if (const std::optional<qint64> birth = birthOf(absolute)) map.insert(kBirthKey, *birth);
    return map.toCborValue().toCbor();
}

QString HVXFileBookmark::recordedPath(const QByteArray& data) {
    Record record;
    return parse(data, &record) ? record.path : QString();
}

std::optional<HVXFileBookmark::Recorded> HVXFileBookmark::recorded(const QByteArray& data) {
    Record record;
    if (!parse(data, &record)) return std::nullopt;
    return Recorded{record.path, {record.device, record.inode}};
}

std::optional<HVXFileBookmark::Identity> HVXFileBookmark::identityOfFile(const QString& path) {
    struct stat status;
    if (path.isEmpty() || !statPath(path, &status) || !S_ISREG(status.st_mode)) return std::nullopt;
    return Identity{asStored(status.st_dev), asStored(status.st_ino)};
}

namespace {
std::atomic<quint64> resolutions{0};
}  // namespace

quint64 HVXFileBookmark::resolutionCount() { return resolutions.load(); }

HVXFileBookmark::Resolution HVXFileBookmark::resolve(const QByteArray& data, HVXError* error) {
    ++resolutions;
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
