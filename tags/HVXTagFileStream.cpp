/*
 * Lets TagLib edit a file without its bytes being overwritten: reads come from the file opened
 * read-only until the first write, then from a temporary copy in the same folder that takes the
 * writes. Writes count only inside rewrite(), which runs the caller's function and then has
 * commit() finish the copy, check it and rename it over the file under the writers' lock. Since
 * TagLib's write calls return nothing, failures gather in m_failed, which stops later writes and
 * the commit. The reason for a refusal goes into a per-thread string that takeRefusal() hands out.
 */
#include "HVXTagFileStream.h"

#include <fcntl.h>
#include <linux/fs.h>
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
#include <mutex>
#include <utility>
#include <vector>

#include "HVXTagMediaCheck.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXSaveLocation.h"
#include "platform/foundation/HVXTemporaryFile.h"
#include "platform/foundation/HVXWriterLock.h"

namespace {
std::atomic<bool> g_injectedFailure{false};
// Turns off both FICLONE and copy_file_range, so that copies take the plain read and write path on
// file systems that offer better.
std::atomic<bool> g_copiesThroughBuffer{false};
std::mutex g_hookMutex;
// commit() calls this with g_hookMutex held, so the hook must not call setBeforeCheckHook()
// itself: the mutex is not recursive.
std::function<void(int)> g_beforeCheck;
// Per thread, so takeRefusal() finds a reason only on the thread that ran rewrite().
thread_local QString t_refusal;

// How long a save waits for another writer's lock on the file before it gives up.
constexpr int kLockAttempts = 500;
// 10,000,000 ns are 10 ms, so 500 attempts against a writer take about 5 seconds.
constexpr timespec kLockPause = {0, 10'000'000};

// replaceUnderLock() goes on with Taken and HeldByReaders and gives the save up on the other two.
enum class Lock { Taken, HeldByReaders, HeldByWriter, Failed };

// Takes the writers' lock on the file open for writing at fd, waiting while another writer holds
// one. Readers' record locks keep the lock from being taken but are not waited for: they cannot
// change the file, and a reader could hold them for ever.
Lock lockForWriting(int fd) {
    // Readers alone were seen at the last attempt: a writer that let go of its lock between the
    // attempt and the question would look the same, so readers are believed the second time.
    bool readersBefore = false;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (HVXWriterLock::tryLock(fd)) {
            return Lock::Taken;
        }
        // EAGAIN and EACCES mean that another process holds a lock, and EINTR that a signal came;
        // each uses up one attempt. Another error would not pass with waiting.
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            return Lock::Failed;
        }
        const bool readers = !HVXWriterLock::writerHoldsLock(fd);
        if (readers && readersBefore) {
            return Lock::HeldByReaders;
        }
        readersBefore = readers;
        // After a first sight of readers alone the next attempt follows at once, to confirm it. A
        // writer seen in between sets readersBefore back to false, and the two sightings must then
        // come in a row again.
        if (!readers) {
            nanosleep(&kLockPause, nullptr);
        }
    }
    return Lock::HeldByWriter;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Blocks read of at least this many bytes are kept for the reads inside them.
constexpr long kKeptBlock = 64 * 1024;

// Bytes moved at a time when TagLib grows or shrinks a region; bounds the heap a save needs.
constexpr long kMoveBlock = 256 * 1024;

QString displayPath(const QByteArray& path) {
    return HVXFilePath::displayText(HVXFilePath::fromNative(path));
}

// The file a save must replace: the target of a symbolic link (so the link stays one), else the
// path as given.
QByteArray replacedFile(const QByteArray& path) {
    // realpath allocates its result with malloc, hence std::free. When it gives null, the path
    // goes on unchanged and the open call decides.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.constData(), nullptr),
                                                         &std::free);
    return resolved ? QByteArray(resolved.get()) : path;
}

// The size of the file open at fd, 0 when it cannot be known.
long fileLength(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 ? long(status.st_size) : 0;
}

// Reads exactly size bytes or fails: short reads are continued, and an end of file before the last
// byte counts as a failure. pread leaves the descriptor's own offset alone, so the callers need no
// seeks.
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

// Gives null when the file cannot be opened or is not a regular one. A path refused for saving
// still gives a stream that reads; its reason waits in m_refusal until rewrite() reports it.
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
    // The name is opened relative to the folder's descriptor and without following a link, so a
    // path whose parents change meanwhile does not lead to another folder.
    const int fd = location ? ::openat(location->folder(), location->name().constData(),
                                       O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                            : ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status;
    // Asked of the descriptor, not the path, so the answer describes the very file that was
    // opened.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // A file without any write permission is read-only by intent, also for a user who may
    // write it regardless.
    const bool permitted =
        location ? ::faccessat(location->folder(), location->name().constData(), W_OK, 0) == 0
                 : ::access(encoded.constData(), W_OK) == 0;
    // For example, root passes the access check on a file of mode 0444, but 0444 & 0222 is 0, so
    // the stream is read-only.
    const bool writable =
        !readOnly && permitted && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    std::unique_ptr<HVXTagFileStream> stream(new HVXTagFileStream(encoded, fd, !writable));
    stream->m_location = std::move(location);
    stream->m_refusal = refusal;
    // The baseline of a save: changeSinceRead() compares device, inode, size and times with it,
    // and commit() takes owner and mode from it.
    stream->m_read = status;
    return stream;
}

// Takes ownership of fd; the destructor closes it, or the descriptor commit() put in its place.
HVXTagFileStream::HVXTagFileStream(QByteArray path, int fd, bool readOnly)
    : m_path(std::move(path)), m_fd(fd), m_readOnly(readOnly) {}

HVXTagFileStream::~HVXTagFileStream() {
    discardCopy();
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void HVXTagFileStream::setInjectedFailure(bool fail) { g_injectedFailure.store(fail); }

void HVXTagFileStream::setCopiesThroughBuffer(bool buffered) {
    g_copiesThroughBuffer.store(buffered);
}

void HVXTagFileStream::setBeforeCheckHook(std::function<void(int)> hook) {
    std::lock_guard lock(g_hookMutex);
    g_beforeCheck = std::move(hook);
}

// Runs write and puts the result in the file's place; mostWritten limits the bytes it may write.
// On false the file keeps its name and contents, the copy is dropped and the read position is as
// before. A read-only stream gives false without a reason.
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
    // A rename changes what one name points to. With two links, the other name would keep the old
    // inode and its old tag.
    if (m_read.st_nlink > 1) {
        refuse(QStringLiteral("it has %1 names (hard links), and a save would give the new tag to "
                              "this one alone")
                   .arg(m_read.st_nlink));
        return false;
    }
    m_inRewrite = true;
    m_failed = false;
    m_budget = mostWritten;
    m_wroteTooMuch = false;
    const long position = m_position;
    const bool written = write();
    m_inRewrite = false;
    // m_failed is asked as well because write may return true after a write that failed silently.
    // Without a copy nothing was written: that is a success, and commit() is not called.
    if (!written || m_failed || (m_copyFd >= 0 && !commit())) {
        discardCopy();
        m_position = position;
        return false;
    }
    return true;
}

// Makes sure the copy exists and holds the whole file. Only the first write of a save pays for
// this; later ones find the copy and go on.
bool HVXTagFileStream::prepareWrite() {
    bool made = false;
    if (!openCopy(&made)) {
        return false;
    }
    if (made && !cloneFile() && !copyFromFile(0, 0, fileLength(m_fd))) {
        return failCopy();
    }
    return true;
}

// Sets made only when it creates the copy, so callers start it at false; the new copy is empty,
// and they must fill it. After one failure every further write of the same rewrite() stops here.
bool HVXTagFileStream::openCopy(bool* made) {
    // A write may change the bytes kept for reading, so they are dropped before it.
    m_kept = TagLib::ByteVector();
    if (m_readOnly || !m_inRewrite || m_failed) {
        m_failed = true;
        return false;
    }
    if (m_copyFd >= 0) {
        return true;
    }
    // Mode 0600 keeps other users from reading the copy until commit() gives it the file's own
    // mode.
    m_copy = HVXTemporaryFile::create(*m_location, 0600);
    if (!m_copy) {
        return fail("its new file could not be made in its folder");
    }
    m_copyFd = m_copy->descriptor();
    *made = true;
    return true;
}

// fail() comes first because it reads errno, which dropping the copy may change. Without the
// half-filled copy reads go back to the file, while m_failed keeps the next write from starting
// another.
bool HVXTagFileStream::failCopy() {
    fail("the file could not be copied into its new file");
    discardCopy();
    return false;
}

// FICLONE makes the copy share the file's blocks, so no data is moved. It fails where the file
// system cannot share them, and the callers then copy the bytes.
bool HVXTagFileStream::cloneFile() {
    return !g_copiesThroughBuffer.load() && ioctl(m_copyFd, FICLONE, m_fd) == 0;
}

// Copies count bytes from the file as read, not from the copy. copy_file_range advances in and out
// itself, so the second loop starts where the first stopped: if 600,000 of 1,000,000 bytes were
// copied, it does the other 400,000 in blocks of 262,144 and 137,856.
bool HVXTagFileStream::copyFromFile(long from, long to, long count) {
    loff_t in = from;
    loff_t out = to;
    const loff_t end = from + count;
    while (in < end && !g_copiesThroughBuffer.load()) {
        const ssize_t copied = copy_file_range(m_fd, &in, m_copyFd, &out, size_t(end - in), 0);
        if (copied < 0 && errno == EINTR) {
            continue;
        }
        // Zero before the end is no success either: the plain loop tries the rest and fails if the
        // file has become shorter.
        if (copied <= 0) {
            break;
        }
    }
    // Fall back to plain reads and writes (file systems without copy_file_range).
    std::vector<char> buffer(size_t(std::min<long>(kMoveBlock, std::max(1L, long(end - in)))));
    while (in < end) {
        const long size = std::min<long>(long(buffer.size()), long(end - in));
        if (!readFully(m_fd, long(in), buffer.data(), size) ||
            !m_copy->writeAt(out, buffer.data(), size_t(size))) {
            return false;
        }
        in += size;
        out += size;
    }
    return true;
}

bool HVXTagFileStream::commit() {
    if (g_injectedFailure.load()) {
        HVXLog(
            QStringLiteral("HVXTag: cannot rewrite %1: injected failure").arg(displayPath(m_path)));
        return false;
    }
    // Ownership is kept where the process may set it; the mode and attributes always.
    if (fchown(m_copyFd, m_read.st_uid, m_read.st_gid) != 0) {
        errno = 0;
    }
    // Has to follow fchown, because a change of owner can clear the set-user-ID and set-group-ID
    // bits that 07777 includes.
    if (fchmod(m_copyFd, m_read.st_mode & 07777) != 0) {
        return fail("its new file could not be given its permissions");
    }
    if (const QString lost = m_copy->copyAttributesFrom(m_fd); !lost.isEmpty()) {
        refuse(lost);
        return false;
    }
    // The data must be on the disk before the rename; otherwise a crash could leave the name on a
    // file whose contents never got there.
    if (fsync(m_copyFd) != 0) {
        return fail("its new file could not be written to the disk");
    }
    {
        std::lock_guard lock(g_hookMutex);
        if (g_beforeCheck) g_beforeCheck(m_copyFd);
    }
    // Compares the finished copy with the file while that is still in place, so a difference costs
    // no more than the copy.
    if (const QString difference = HVXTagMediaDifference(m_fd, m_copyFd, m_location->name());
        !difference.isEmpty()) {
        refuse(difference);
        return false;
    }
    if (!replaceUnderLock()) {
        return false;
    }
    // Syncing the folder makes the rename itself last through a crash. Its failure is not
    // reported, since the file has been replaced by then.
    const int folderFd = ::openat(m_location->folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        ::close(folderFd);
    }
    // The copy is now the file: keep reading from it.
    ::close(m_fd);
    // release() hands the descriptor to the stream, so it stays open when m_copy goes.
    m_fd = m_copy->release();
    m_copy.reset();
    m_copyFd = -1;
    // The new file has another inode and other times; without this the next rewrite() would take
    // the stream's own save for a replacement by another program.
    fstat(m_fd, &m_read);
    return true;
}

bool HVXTagFileStream::replaceUnderLock() {
    // The lock is taken on the file the name holds, which must be the file read: another save of
    // it holds the lock from its check to its rename, and the second one then finds it replaced.
    const int writer = ::openat(m_location->folder(), m_location->name().constData(),
                                O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened;
    if (writer < 0 || fstat(writer, &opened) != 0 || opened.st_dev != m_read.st_dev ||
        opened.st_ino != m_read.st_ino) {
        // Closing and the check below may overwrite errno, which fail() puts into its message. A
        // change found by the check is the better explanation and goes first.
        const int error = errno;
        if (writer >= 0) ::close(writer);
        if (const QString change = changeSinceRead(); !change.isEmpty()) {
            refuse(change);
            return false;
        }
        errno = error;
        return fail("the file could not be opened for writing");
    }
    // Readers' locks alone do not hold the save back: it goes on without the lock.
    const Lock lock = lockForWriting(writer);
    if (lock == Lock::HeldByWriter || lock == Lock::Failed) {
        ::close(writer);
        refuse(QStringLiteral("another program kept the file locked"));
        return false;
    }
    bool replaced = false;
    // Asked only after the wait for the lock, because the writer waited for may have changed or
    // replaced the file meanwhile.
    if (const QString change = changeSinceRead(); !change.isEmpty()) {
        refuse(change);
    } else if (!m_copy->replaceFinal()) {
        fail("its new file could not take its place");
    } else {
        replaced = true;
    }
    // Closing the descriptor lets the lock go.
    ::close(writer);
    return replaced;
}

// Empty when the name still holds the file as it was read. It asks the name in the folder, not
// m_fd, which would go on showing the old inode after another file was renamed over it.
QString HVXTagFileStream::changeSinceRead() const {
    struct stat now;
    if (::fstatat(m_location->folder(), m_location->name().constData(), &now,
                  AT_SYMLINK_NOFOLLOW) != 0) {
        return QStringLiteral("the file was removed or renamed after it was read");
    }
    if (now.st_dev != m_read.st_dev || now.st_ino != m_read.st_ino) {
        return QStringLiteral("the file was replaced after it was read");
    }
    // A program may put the modification time back after a change; the change time it cannot.
    if (now.st_size != m_read.st_size || !sameTime(now.st_mtim, m_read.st_mtim) ||
        !sameTime(now.st_ctim, m_read.st_ctim)) {
        return QStringLiteral("another program changed the file after it was read");
    }
    return {};
}

// Records a reason but leaves m_failed alone, so the caller must stop the save itself. Unlike
// fail(), it replaces a reason already there.
void HVXTagFileStream::refuse(const QString& reason) {
    HVXLog(QStringLiteral("HVXTag: not writing %1: %2").arg(displayPath(m_path), reason));
    t_refusal = reason;
}

// Must follow the failing call directly, as the message is made from errno. It returns false so
// that callers can return its result.
bool HVXTagFileStream::fail(const char* what) {
    // The first failure is the cause; what fails after it follows from it.
    if (!m_failed) {
        const QString reason = QStringLiteral("%1 (%2)").arg(
            QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        HVXLog(QStringLiteral("HVXTag: cannot rewrite %1: %2").arg(displayPath(m_path), reason));
        if (t_refusal.isEmpty()) {
            t_refusal = reason;
        }
    }
    m_failed = true;
    return false;
}

QString HVXTagFileStream::takeRefusal() { return std::exchange(t_refusal, QString()); }

// m_copyFd is m_copy's descriptor, so it is reset here and not closed. With it at -1, reads and
// length() turn back to the file.
void HVXTagFileStream::discardCopy() {
    m_kept = TagLib::ByteVector();
    m_copy.reset();
    m_copyFd = -1;
}

TagLib::FileName HVXTagFileStream::name() const { return m_path.constData(); }

// Reads from the current position, cut at the end of the file; empty at the end, for length 0 or
// when reading fails, and the position then stays.
TagLib::ByteVector HVXTagFileStream::readBlock(unsigned long length) {
    const long size = this->length();
    if (m_position >= size || length == 0) {
        return TagLib::ByteVector();
    }
    const long count = long(std::min<unsigned long>(length, size - m_position));
    // A read wholly inside the kept block needs no system call: with 65,536 bytes kept from offset
    // 1000, 4 bytes at 1100 come from index 100. An empty m_kept cannot match, as count is at
    // least 1 here.
    if (m_position >= m_keptOffset && m_position + count <= m_keptOffset + long(m_kept.size())) {
        const auto start = uint(m_position - m_keptOffset);
        m_position += count;
        return m_kept.mid(start, uint(count));
    }
    TagLib::ByteVector data(uint(count), 0);
    const int fd = m_copyFd >= 0 ? m_copyFd : m_fd;
    if (!readFully(fd, m_position, data.data(), count)) {
        return TagLib::ByteVector();
    }
    if (count >= kKeptBlock) {
        m_kept = data;
        m_keptOffset = m_position;
    }
    m_position += count;
    return data;
}

// Tells whether the stream has these bytes at offset, leaving out the skipped ranges, which are
// pairs of start and length within bytes, sorted by start. With 100 bytes and {40, 20} skipped it
// compares 0 to 39, jumps to 60 and compares 60 to 99.
bool HVXTagFileStream::holds(const TagLib::ByteVector& bytes, long offset,
                             const std::vector<std::pair<long, long>>& skipped) {
    const int fd = m_copyFd >= 0 ? m_copyFd : m_fd;
    std::vector<char> buffer(size_t(std::min<long>(kMoveBlock, std::max(1L, long(bytes.size())))));
    auto skip = skipped.begin();
    for (long done = 0; done < long(bytes.size());) {
        if (skip != skipped.end() && skip->first <= done) {
            // The maximum keeps done from going back when a range overlaps the one before.
            done = std::max(done, skip->first + skip->second);
            ++skip;
            continue;
        }
        const long end = skip != skipped.end() ? std::min<long>(skip->first, long(bytes.size()))
                                               : long(bytes.size());
        const long size = std::min<long>(long(buffer.size()), end - done);
        if (!readFully(fd, offset + done, buffer.data(), size) ||
            !std::equal(buffer.begin(), buffer.begin() + size, bytes.begin() + done)) {
            return false;
        }
        done += size;
    }
    // A large match is kept for readBlock(), which then serves it without reading the file again.
    if (long(bytes.size()) >= kKeptBlock) {
        m_kept = bytes;
        m_keptOffset = offset;
    }
    return true;
}

bool HVXTagFileStream::writeAt(long offset, const char* data, long size) {
    return m_copy->writeAt(offset, data, size_t(size)) || fail("its new file could not be written");
}

// The limit covers all writes of one rewrite() together: with 1000 allowed, a write of 600 leaves
// 400 and one of 500 then fails. Without a limit everything passes. Bytes moved within the copy
// are not counted.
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
    // The limit is asked first, so a save that goes beyond it at once does not make a copy.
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
    // Moving up starts with the last block, so no byte is overwritten before it is read. For
    // 300,000 bytes the first block is 262,144 from offset 37,856, the second the 37,856 from
    // offset 0. Moving down goes from front to back for the same reason.
    if (to > from) {
        for (long done = 0; done < count;) {
            const long size = std::min<long>(long(buffer.size()), count - done);
            const long offset = count - done - size;
            if (!readFully(m_copyFd, from + offset, buffer.data(), size)) {
                return fail("its new file could not be read");
            }
            if (!writeAt(to + offset, buffer.data(), size)) {
                return false;
            }
            done += size;
        }
    } else {
        for (long done = 0; done < count;) {
            const long size = std::min<long>(long(buffer.size()), count - done);
            if (!readFully(m_copyFd, from + done, buffer.data(), size)) {
                return fail("its new file could not be read");
            }
            if (!writeAt(to + done, buffer.data(), size)) {
                return false;
            }
            done += size;
        }
    }
    return true;
}

void HVXTagFileStream::insert(const TagLib::ByteVector& data, unsigned long start,
                              unsigned long replace) {
    insert(std::vector<HVXTagWrittenPiece>{{data}}, start, replace);
}

// Puts the pieces in place of the replace bytes at start and leaves the position behind them. The
// position does not move when a step fails.
void HVXTagFileStream::insert(const std::vector<HVXTagWrittenPiece>& pieces, unsigned long start,
                              unsigned long replace) {
    long added = 0;
    for (const HVXTagWrittenPiece& piece : pieces) added += piece.length();
    bool made = false;
    if (!withinBudget(added) || !openCopy(&made)) {
        return;
    }
    // A copy just made is still empty, so the size comes from the file; later the copy has its
    // own.
    const long size = made ? fileLength(m_fd) : length();
    const long first = long(start);
    // Cut at the end of the file: with size 1000, start 900 and replace 200, only 100 bytes are
    // replaced and the tail is 0.
    const long replaced = std::min<long>(long(replace), std::max(0L, size - first));
    if (first > size) {
        m_failed = true;
        return;
    }
    const long tail = size - first - replaced;
    // A new copy the file system cannot clone is made around the inserted bytes: what follows
    // them is copied once, to its place, not copied and then moved.
    if (made && !cloneFile()) {
        // With size 1000, first 100, 50 bytes replaced and 80 added, 0 to 99 stay in place and 150
        // to 999 go to 180, which leaves 100 to 179 for the pieces.
        if (!copyFromFile(0, 0, first) || !copyFromFile(first + replaced, first + added, tail)) {
            failCopy();
        } else if (writePieces(first, pieces)) {
            m_position = first + added;
        }
        return;
    }
    // The tail has to move before the pieces are written, or longer pieces would overwrite its
    // start. Equal lengths need no move.
    if (added > replaced) {
        if (!moveBytes(first + replaced, first + added, tail)) {
            return;
        }
    } else if (added < replaced) {
        if (!moveBytes(first + replaced, first + added, tail)) {
            return;
        }
        // After moving down, the old end is still there: with size 1000, 80 bytes replaced by 50
        // leave 30 surplus bytes, and the length becomes 970.
        if (ftruncate(m_copyFd, first + added + tail) != 0) {
            fail("its new file could not be shortened");
            return;
        }
    }
    if (writePieces(first, pieces)) {
        m_position = first + added;
    }
}

bool HVXTagFileStream::writePieces(long offset, const std::vector<HVXTagWrittenPiece>& pieces) {
    for (const HVXTagWrittenPiece& piece : pieces) {
        // A piece with a fileOffset is copied from the file as it was read, so its offset holds
        // whatever has been moved in the copy.
        if (piece.fileOffset >= 0) {
            if (!copyFromFile(piece.fileOffset, offset, piece.size)) return failCopy();
        } else if (!writeAt(offset, piece.bytes.data(), long(piece.bytes.size()))) {
            return false;
        }
        offset += piece.length();
    }
    return true;
}

// Lets the code run by rewrite() call the save off with its own reason: m_failed makes rewrite()
// give false whatever that code returns. A reason after an earlier failure is ignored.
void HVXTagFileStream::refuseWrite(const QString& reason) {
    if (!m_failed) refuse(reason);
    m_failed = true;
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
    // Cut at the end: with size 1000, start 900 and length 500, 100 bytes go and the file ends at
    // 900. The shortening waits for the move, which still needs the bytes at the end.
    const long removed = std::min<long>(long(length), size - first);
    if (moveBytes(first + removed, first, size - first - removed) &&
        ftruncate(m_copyFd, size - removed) != 0) {
        fail("its new file could not be shortened");
    }
}

bool HVXTagFileStream::readOnly() const { return m_readOnly; }

bool HVXTagFileStream::isOpen() const { return m_fd >= 0; }

// A position before the start becomes 0, while one past the end is let through; readBlock() gives
// nothing there. From the end, offset -128 in 1000 bytes gives 872.
long HVXTagSeekPosition(TagLib::IOStream& stream, long offset, TagLib::IOStream::Position p) {
    const long from = p == TagLib::IOStream::Beginning ? 0
                      : p == TagLib::IOStream::Current ? stream.tell()
                                                       : stream.length();
    return std::max(0L, from + offset);
}

void HVXTagFileStream::seek(long offset, Position p) {
    m_position = HVXTagSeekPosition(*this, offset, p);
}

long HVXTagFileStream::tell() const { return m_position; }

// During a save this is the copy's length, so TagLib sees the effect of its own inserts and
// removals.
long HVXTagFileStream::length() { return fileLength(m_copyFd >= 0 ? m_copyFd : m_fd); }

void HVXTagFileStream::truncate(long length) {
    if (!prepareWrite()) {
        return;
    }
    // A length beyond the end makes the copy longer, filled with zero bytes.
    if (ftruncate(m_copyFd, std::max(0L, length)) != 0) {
        fail("its new file could not be resized");
    }
}
