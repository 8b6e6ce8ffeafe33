/*
 * Copies a file by filling a temporary one beside the destination and renaming it. copyFile checks
 * the source, clears old leftovers, lets copyData move the bytes, then sets the mode, syncs,
 * closes, makes room and renames. From the moment the temporary file exists, each failing step
 * leaves through discard, which unlinks it. Sharing the destination's folder is what lets a plain
 * rename finish the job.
 */
#include "SafeFileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/foundation/HVXEarlierRunLeftovers.h"
#include "platform/foundation/HVXFilePath.h"

namespace SafeFileCopy {

namespace {

// 1 MiB, the most that is copied between two cancel checks.
constexpr size_t kChunkSize = 1 << 20;

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now; false (errno set) when close reports an error.
    bool close() {
        // The descriptor is forgotten before it is closed, so the destructor does not close it
        // again even when close fails; by then the number could belong to another file.
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Writes all of the buffer; false (errno set) on failure.
bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take less than it was given: if 600 of 1000 bytes are taken, the next pass
        // offers the remaining 400.
        data += written;
        length -= size_t(written);
    }
    return true;
}

enum class CopyState { Done, Cancelled, Failed };

// Copies the whole of source into target, in chunks, asking isCancelled between them.
// copy_file_range lets the kernel do it; a file system that cannot gets read and write.
CopyState copyData(int source, int target, const CancelCheck& isCancelled, int* error) {
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        if (isCancelled && isCancelled()) return CopyState::Cancelled;
        ssize_t copied = -1;
        if (kernelCopy) {
            copied = ::copy_file_range(source, nullptr, target, nullptr, kChunkSize, 0);
            if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                               errno == EOPNOTSUPP || errno == EPERM)) {
                // Both ways of copying advance the descriptors' own offsets, so read and write
                // carry on where the kernel copy stopped. The choice holds for the rest of this
                // file.
                kernelCopy = false;
                continue;
            }
        } else {
            if (buffer.empty()) buffer.resize(kChunkSize);
            copied = ::read(source, buffer.data(), buffer.size());
            // A failed write is turned into -1 to share the error path below, with errno still
            // from the write. writeAll retries EINTR itself, so the retry below cannot drop a
            // chunk that was already read.
            if (copied > 0 && !writeAll(target, buffer.data(), size_t(copied))) copied = -1;
        }
        if (copied == 0) return CopyState::Done;
        if (copied < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            return CopyState::Failed;
        }
    }
}

constexpr char kTemporaryPlaceholder[] = "XXXXXX";

QByteArray temporaryTemplate(const QByteArray& folder) {
    return folder + (folder.endsWith('/') ? "" : "/") + kTemporaryPrefix + kTemporaryPlaceholder;
}

// A name mkostemp may have made from the template.
bool isTemporaryName(const QByteArray& name) {
    // sizeof counts the closing zero byte, hence the - 1: a prefix of 17 and 6 unique characters
    // make names of exactly 23.
    const qsizetype prefixLength = qsizetype(sizeof kTemporaryPrefix) - 1;
    const qsizetype uniqueLength = qsizetype(sizeof kTemporaryPlaceholder) - 1;
    if (name.size() != prefixLength + uniqueLength || !name.startsWith(kTemporaryPrefix))
        return false;
    return std::all_of(name.begin() + prefixLength, name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// The first copy into a folder in a run removes the temporary files killed copies left there.
void removeKilledCopiesOnce(const QByteArray& folder) {
    static std::mutex lock;
    static QSet<QByteArray> cleaned;
    {
        // The lock covers only the set and is released before the removal, so copies into other
        // folders do not wait for it.
        const std::lock_guard<std::mutex> guard(lock);
        if (cleaned.contains(folder)) return;
        cleaned.insert(folder);
    }
    HVXRemoveEarlierRunLeftovers(folder, isTemporaryName);
}

Result failure(Outcome outcome, const QString& error) { return {outcome, error}; }

}  // namespace

bool isSameFile(const QString& first, const QString& second) {
    struct stat a;
    struct stat b;
    // The && order means a and b are compared only once both have been filled; if either path has
    // no status, the answer is false.
    return HVXFilePath::status(first, &a) && HVXFilePath::status(second, &b) &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Result copyFile(const QString& source, const QString& destination, const CancelCheck& isCancelled,
                const RemoveExisting& removeExisting) {
    Descriptor input(::open(HVXFilePath::toNative(source).constData(), O_RDONLY | O_CLOEXEC));
    // Asked of the open descriptor, so the type and mode belong to the file being read even if its
    // path is given to another file meanwhile.
    struct stat sourceStatus;
    if (input.get() < 0 || ::fstat(input.get(), &sourceStatus) != 0)
        return failure(Outcome::CopyFailed, systemError(errno));
    if (!S_ISREG(sourceStatus.st_mode))
        return failure(Outcome::CopyFailed, QStringLiteral("The source is not a regular file."));
    if (removeExisting && !HVXFilePath::isRegularFile(destination))
        return failure(Outcome::CopyFailed,
                       QStringLiteral("The existing item is not a regular file."));

    const QByteArray folder = HVXFilePath::toNative(HVXFilePath::folderPath(destination));
    removeKilledCopiesOnce(folder);
    QByteArray temporaryPath = temporaryTemplate(folder);
    // mkostemp writes the unique characters into this buffer, so from here on temporaryPath holds
    // the real name.
    Descriptor output(::mkostemp(temporaryPath.data(), O_CLOEXEC));
    if (output.get() < 0) return failure(Outcome::CopyFailed, systemError(errno));
    // The error text is built by the caller before unlink runs, so unlink cannot change the errno
    // it reports.
    const auto discard = [&](Outcome outcome, const QString& error) {
        ::unlink(temporaryPath.constData());
        return failure(outcome, error);
    };

    int error = 0;
    switch (copyData(input.get(), output.get(), isCancelled, &error)) {
        case CopyState::Cancelled:
            return discard(Outcome::Cancelled, {});
        case CopyState::Failed:
            return discard(Outcome::CopyFailed, systemError(error));
        case CopyState::Done:
            break;
    }
    // mkostemp creates the file readable and writable by its owner only, so the source's mode is
    // set here. The mask keeps the permission, set-id and sticky bits and drops the file type:
    // 0100644 becomes 0644. close is checked because some file systems report a write error only
    // then.
    if (::fchmod(output.get(), sourceStatus.st_mode & 07777) != 0 || ::fsync(output.get()) != 0 ||
        !output.close())
        return discard(Outcome::CopyFailed, systemError(errno));

    if (removeExisting) {
        QString removeError;
        if (!removeExisting(&removeError)) return discard(Outcome::RemoveFailed, removeError);
    }
    // If another file has taken the name since, this fails with EEXIST and the copy is discarded.
    if (::renameat2(AT_FDCWD, temporaryPath.constData(), AT_FDCWD,
                    HVXFilePath::toNative(destination).constData(), RENAME_NOREPLACE) != 0)
        return discard(Outcome::CopyFailed, systemError(errno));
    return {};
}

}  // namespace SafeFileCopy
