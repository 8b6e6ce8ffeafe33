#include "HVXTagFileStream.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXSaveLocation.h"
#include "platform/foundation/HVXTemporaryFile.h"

namespace {
std::atomic<bool> g_injectedFailure{false};
thread_local QString t_refusal;

// How long a save waits for another writer's lock on the file before it gives up.
constexpr int kLockAttempts = 500;
constexpr timespec kLockPause = {0, 10'000'000};

bool lockFile(int fd) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        nanosleep(&kLockPause, nullptr);
    }
    return false;
}

// Bytes moved at a time when TagLib grows or shrinks a region; bounds the heap a save needs.
constexpr long kMoveBlock = 256 * 1024;

QString displayPath(const QByteArray& path) {
    return HVXFilePath::displayText(HVXFilePath::fromNative(path));
}

void logFailure(const QByteArray& path, const char* what) {
    HVXLog(QStringLiteral("HVXTag: cannot rewrite %1: %2 (%3)")
               .arg(displayPath(path), QLatin1String(what),
                    QString::fromLocal8Bit(std::strerror(errno))));
}

// The file a save must replace: the target of a symbolic link (so the link stays one), else the
// path as given.
QByteArray replacedFile(const QByteArray& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.constData(), nullptr),
                                                         &std::free);
    return resolved ? QByteArray(resolved.get()) : path;
}

bool readFully(int fd, long offset, char* data, long size) {
    while (size > 0) {
        const ssize_t got = pread(fd, data, size_t(size), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        data += got;
        offset += got;
        size -= got;
    }
    return true;
}
}  // namespace

std::unique_ptr<HVXTagFileStream> HVXTagFileStream::open(const QString& path, bool readOnly) {
    QString refusal;
    std::optional<HVXSaveLocation> location;
    if (!readOnly) {
        location = HVXSaveLocation::find(path, &refusal);
        if (location && !location->existing()) {
            return nullptr;
        }
        // The walk's sentence, as a clause of the save's error.
        if (refusal.endsWith(u'.')) {
            refusal.chop(1);
        }
    }
    // A refused path is still read (through links, as any reader would); only saves are refused.
    const QByteArray encoded =
        location ? location->path() : replacedFile(HVXFilePath::toNative(path));
    const int fd = location ? ::openat(location->folder(), location->name().constData(),
                                       O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                            : ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // A file without any write permission is read-only by intent, also for a user who may
    // write it regardless.
    const bool permitted =
        location ? ::faccessat(location->folder(), location->name().constData(), W_OK, 0) == 0
                 : ::access(encoded.constData(), W_OK) == 0;
    const bool writable =
        !readOnly && permitted && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    std::unique_ptr<HVXTagFileStream> stream(new HVXTagFileStream(encoded, fd, !writable));
    stream->m_location = std::move(location);
    stream->m_refusal = refusal;
    stream->m_read = status;
    return stream;
}

HVXTagFileStream::HVXTagFileStream(QByteArray path, int fd, bool readOnly)
    : m_path(std::move(path)), m_fd(fd), m_readOnly(readOnly) {}

HVXTagFileStream::~HVXTagFileStream() {
    discardCopy();
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void HVXTagFileStream::setInjectedFailure(bool fail) { g_injectedFailure.store(fail); }

bool HVXTagFileStream::rewrite(const std::function<bool()>& write,
                               std::optional<qint64> mostWritten) {
    t_refusal.clear();
    if (m_readOnly) {
        return false;
    }
    if (!m_refusal.isEmpty()) {
        refuse(m_refusal);
        return false;
    }
    m_inRewrite = true;
    m_failed = false;
    m_budget = mostWritten;
    m_wroteTooMuch = false;
    const long position = m_position;
    const bool written = write();
    m_inRewrite = false;
    if (!written || m_failed || (m_copyFd >= 0 && !commit())) {
        discardCopy();
        m_position = position;
        return false;
    }
    return true;
}

bool HVXTagFileStream::prepareWrite() {
    if (m_readOnly || !m_inRewrite || m_failed) {
        m_failed = true;
        return false;
    }
    if (m_copyFd >= 0) {
        return true;
    }
    m_copy = HVXTemporaryFile::create(*m_location, 0600);
    if (!m_copy) {
        logFailure(m_path, "no temporary file");
        m_failed = true;
        return false;
    }
    m_copyFd = m_copy->descriptor();
    if (!copyInto(m_copyFd)) {
        logFailure(m_path, "copy failed");
        discardCopy();
        m_failed = true;
        return false;
    }
    return true;
}

bool HVXTagFileStream::copyInto(int target) {
    if (ioctl(target, FICLONE, m_fd) == 0) {
        return true;
    }
    struct stat status;
    if (fstat(m_fd, &status) != 0) {
        return false;
    }
    loff_t in = 0;
    loff_t out = 0;
    while (in < status.st_size) {
        const ssize_t copied =
            copy_file_range(m_fd, &in, target, &out, size_t(status.st_size - in), 0);
        if (copied < 0 && errno == EINTR) {
            continue;
        }
        if (copied <= 0) {
            break;
        }
    }
    if (in == status.st_size) {
        return true;
    }
    // Fall back to plain reads and writes (file systems without copy_file_range).
    std::vector<char> buffer(kMoveBlock);
    for (long offset = in; offset < status.st_size;) {
        const long size = std::min<long>(kMoveBlock, status.st_size - offset);
        if (!readFully(m_fd, offset, buffer.data(), size) ||
            pwrite(target, buffer.data(), size_t(size), offset) != size) {
            return false;
        }
        offset += size;
    }
    return true;
}

bool HVXTagFileStream::commit() {
    if (g_injectedFailure.load()) {
        HVXLog(
            QStringLiteral("HVXTag: cannot rewrite %1: injected failure").arg(displayPath(m_path)));
        return false;
    }
    // Ownership is kept where the process may set it; the mode always.
    if (fchown(m_copyFd, m_read.st_uid, m_read.st_gid) != 0) {
        errno = 0;
    }
    if (fchmod(m_copyFd, m_read.st_mode & 07777) != 0 || fsync(m_copyFd) != 0) {
        logFailure(m_path, "flushing the copy failed");
        return false;
    }
    // Another save of this file (in any process) holds the lock on the file it read from its check
    // to its rename: the second one then finds the file replaced.
    if (!lockFile(m_fd)) {
        refuse(QStringLiteral("another program kept the file locked"));
        return false;
    }
    if (const QString change = changeSinceRead(); !change.isEmpty()) {
        ::flock(m_fd, LOCK_UN);
        refuse(change);
        return false;
    }
    const bool replaced = m_copy->replaceFinal();
    ::flock(m_fd, LOCK_UN);
    if (!replaced) {
        logFailure(m_path, "rename failed");
        return false;
    }
    const int folderFd = ::openat(m_location->folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        ::close(folderFd);
    }
    // The copy is now the file: keep reading from it.
    ::close(m_fd);
    m_fd = m_copy->release();
    m_copy.reset();
    m_copyFd = -1;
    fstat(m_fd, &m_read);
    return true;
}

QString HVXTagFileStream::changeSinceRead() const {
    struct stat now;
    if (::fstatat(m_location->folder(), m_location->name().constData(), &now,
                  AT_SYMLINK_NOFOLLOW) != 0) {
        return QStringLiteral("the file was removed or renamed after it was read");
    }
    if (now.st_dev != m_read.st_dev || now.st_ino != m_read.st_ino) {
        return QStringLiteral("the file was replaced after it was read");
    }
    if (now.st_size != m_read.st_size || now.st_mtim.tv_sec != m_read.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != m_read.st_mtim.tv_nsec) {
        return QStringLiteral("another program changed the file after it was read");
    }
    return {};
}

void HVXTagFileStream::refuse(const QString& reason) {
    HVXLog(QStringLiteral("HVXTag: not writing %1: %2").arg(displayPath(m_path), reason));
    t_refusal = reason;
}

QString HVXTagFileStream::takeRefusal() { return std::exchange(t_refusal, QString()); }

void HVXTagFileStream::discardCopy() {
    m_copy.reset();
    m_copyFd = -1;
}

TagLib::FileName HVXTagFileStream::name() const { return m_path.constData(); }

TagLib::ByteVector HVXTagFileStream::readBlock(unsigned long length) {
    const long size = this->length();
    if (m_position >= size || length == 0) {
        return TagLib::ByteVector();
    }
    const long count = long(std::min<unsigned long>(length, size - m_position));
    TagLib::ByteVector data(uint(count), 0);
    const int fd = m_copyFd >= 0 ? m_copyFd : m_fd;
    if (!readFully(fd, m_position, data.data(), count)) {
        return TagLib::ByteVector();
    }
    m_position += count;
    return data;
}

bool HVXTagFileStream::writeAt(long offset, const char* data, long size) {
    while (size > 0) {
        const ssize_t put = pwrite(m_copyFd, data, size_t(size), offset);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            m_failed = true;
            return false;
        }
        data += put;
        offset += put;
        size -= put;
    }
    return true;
}

bool HVXTagFileStream::withinBudget(unsigned long size) {
    if (!m_budget) {
        return true;
    }
    *m_budget -= qint64(size);
    if (*m_budget >= 0) {
        return true;
    }
    if (!m_wroteTooMuch) {
        HVXLog(QStringLiteral("HVXTag: cannot rewrite %1: the save writes more than the file and "
                              "its new tag")
                   .arg(displayPath(m_path)));
    }
    m_wroteTooMuch = true;
    m_failed = true;
    return false;
}

void HVXTagFileStream::writeBlock(const TagLib::ByteVector& data) {
    if (!withinBudget(data.size()) || !prepareWrite()) {
        return;
    }
    if (writeAt(m_position, data.data(), long(data.size()))) {
        m_position += long(data.size());
    }
}

// Moves count bytes from one offset to another within the copy, safe for overlapping ranges.
bool HVXTagFileStream::moveBytes(long from, long to, long count) {
    std::vector<char> buffer(size_t(std::min(kMoveBlock, std::max(count, 1L))));
    if (to > from) {
        for (long done = 0; done < count;) {
            const long size = std::min<long>(long(buffer.size()), count - done);
            const long offset = count - done - size;
            if (!readFully(m_copyFd, from + offset, buffer.data(), size) ||
                !writeAt(to + offset, buffer.data(), size)) {
                return false;
            }
            done += size;
        }
    } else {
        for (long done = 0; done < count;) {
            const long size = std::min<long>(long(buffer.size()), count - done);
            if (!readFully(m_copyFd, from + done, buffer.data(), size) ||
                !writeAt(to + done, buffer.data(), size)) {
                return false;
            }
            done += size;
        }
    }
    return true;
}

void HVXTagFileStream::insert(const TagLib::ByteVector& data, unsigned long start,
                              unsigned long replace) {
    if (!withinBudget(data.size()) || !prepareWrite()) {
        return;
    }
    const long size = length();
    const long first = long(start);
    const long replaced = std::min<long>(long(replace), std::max(0L, size - first));
    const long added = long(data.size());
    if (first > size) {
        m_failed = true;
        return;
    }
    const long tail = size - first - replaced;
    if (added > replaced) {
        if (!moveBytes(first + replaced, first + added, tail)) {
            return;
        }
    } else if (added < replaced) {
        if (!moveBytes(first + replaced, first + added, tail) ||
            ftruncate(m_copyFd, first + added + tail) != 0) {
            m_failed = true;
            return;
        }
    }
    if (writeAt(first, data.data(), added)) {
        m_position = first + added;
    }
}

void HVXTagFileStream::removeBlock(unsigned long start, unsigned long length) {
    if (!prepareWrite()) {
        return;
    }
    const long size = this->length();
    const long first = long(start);
    if (first >= size) {
        return;
    }
    const long removed = std::min<long>(long(length), size - first);
    if (!moveBytes(first + removed, first, size - first - removed) ||
        ftruncate(m_copyFd, size - removed) != 0) {
        m_failed = true;
    }
}

bool HVXTagFileStream::readOnly() const { return m_readOnly; }

bool HVXTagFileStream::isOpen() const { return m_fd >= 0; }

void HVXTagFileStream::seek(long offset, Position p) {
    switch (p) {
        case Beginning:
            m_position = offset;
            break;
        case Current:
            m_position += offset;
            break;
        case End:
            m_position = length() + offset;
            break;
    }
    m_position = std::max(0L, m_position);
}

long HVXTagFileStream::tell() const { return m_position; }

long HVXTagFileStream::length() {
    struct stat status;
    if (fstat(m_copyFd >= 0 ? m_copyFd : m_fd, &status) != 0) {
        return 0;
    }
    return long(status.st_size);
}

void HVXTagFileStream::truncate(long length) {
    if (!prepareWrite()) {
        return;
    }
    if (ftruncate(m_copyFd, std::max(0L, length)) != 0) {
        m_failed = true;
    }
}
