#include "HVXTemporaryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "HVXSaveLocation.h"
#include "HVXWriterLock.h"

namespace {

constexpr char kSuffix[] = ".hvx-";
constexpr int kUniqueLength = 16;
constexpr int kNameAttempts = 100;
constexpr char kMark[] = "user.harmovexia.temporary";

std::atomic<bool> g_unnamedAllowed{true};
std::atomic<int> g_injectedWriteError{0};
std::mutex g_hookMutex;
std::function<void()> g_beforeRename;

bool isUniqueCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

QByteArray uniqueText() {
    static constexpr char kCharacters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray text(kUniqueLength, 'x');
    for (char& c : text) c = kCharacters[QRandomGenerator::system()->bounded(62)];
    return text;
}

// The longest name the folder takes.
long longestName(int folder) {
    const long longest = ::fpathconf(folder, _PC_NAME_MAX);
    return longest > 0 ? longest : 255;
}

// Marks the file as the temporary file named with unique; file systems without user attributes
// keep no mark, and their temporary files are known by their names alone.
void mark(int descriptor, const QByteArray& unique) {
    ::fsetxattr(descriptor, kMark, unique.constData(), size_t(unique.size()), 0);
}

bool isMarked(int descriptor, const QByteArray& unique) {
    char value[kUniqueLength + 1];
    const ssize_t size = ::fgetxattr(descriptor, kMark, value, sizeof value);
    if (size < 0) return errno == ENOTSUP;
    return QByteArray(value, size) == unique;
}

// The file system needs O_TMPFILE and the process /proc to name an unnamed file later.
bool canNameUnnamedFiles() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can && g_unnamedAllowed.load();
}

bool isBefore(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

QByteArray HVXTemporaryName(const QByteArray& finalName, const QByteArray& unique, long longest) {
    const qsizetype room =
        std::max<qsizetype>(0, longest - 1 - qsizetype(sizeof kSuffix - 1) - unique.size());
    qsizetype kept = std::min(finalName.size(), room);
    // A cut inside a UTF-8 sequence moves back to the sequence's first byte.
    while (kept > 0 && kept < finalName.size() && (quint8(finalName[kept]) & 0xC0) == 0x80) --kept;
    return '.' + finalName.left(kept) + kSuffix + unique;
}

std::unique_ptr<HVXTemporaryFile> HVXTemporaryFile::create(const HVXSaveLocation& location,
                                                           mode_t permissions) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    HVXRemoveAbandonedTemporaryFiles(location, now);
    const int folder = location.folder();
    const long longest = longestName(folder);
    int descriptor = -1;
    QByteArray name;
    if (canNameUnnamedFiles()) {
        descriptor = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, permissions);
        // File systems without unnamed files answer EOPNOTSUPP (or EISDIR on old kernels).
        if (descriptor < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return nullptr;
    }
    if (descriptor >= 0) HVXWriterLock::tryLock(descriptor);
    for (int attempt = 0; descriptor < 0 && attempt < kNameAttempts; ++attempt) {
        const QByteArray unique = uniqueText();
        name = HVXTemporaryName(location.name(), unique, longest);
        descriptor = ::openat(folder, name.constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
        if (descriptor < 0 && errno != EEXIST) return nullptr;
        if (descriptor < 0) continue;
        // Locked before it is marked: a marked file whose lock is free is surely abandoned.
        HVXWriterLock::tryLock(descriptor);
        mark(descriptor, unique);
    }
    if (descriptor < 0) return nullptr;
    const int ownFolder = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (ownFolder < 0) {
        const int error = errno;
        if (!name.isEmpty()) ::unlinkat(folder, name.constData(), 0);
        ::close(descriptor);
        errno = error;
        return nullptr;
    }
    return std::unique_ptr<HVXTemporaryFile>(
        new HVXTemporaryFile(ownFolder, location.name(), std::move(name), descriptor));
}

HVXTemporaryFile::HVXTemporaryFile(int folder, QByteArray finalName, QByteArray name,
                                   int descriptor)
    : m_folder(folder),
      m_finalName(std::move(finalName)),
      m_name(std::move(name)),
      m_descriptor(descriptor) {}

HVXTemporaryFile::~HVXTemporaryFile() {
    if (!m_name.isEmpty()) ::unlinkat(m_folder, m_name.constData(), 0);
    if (m_descriptor >= 0) ::close(m_descriptor);
    ::close(m_folder);
}

void HVXTemporaryFile::setUnnamedFilesAllowed(bool allowed) { g_unnamedAllowed.store(allowed); }

void HVXTemporaryFile::setBeforeRenameHook(std::function<void()> hook) {
    std::lock_guard lock(g_hookMutex);
    g_beforeRename = std::move(hook);
}

void HVXTemporaryFile::setInjectedWriteError(int error) { g_injectedWriteError.store(error); }

bool HVXTemporaryFile::writeAt(off_t offset, const char* data, size_t size) {
    if (const int error = g_injectedWriteError.load(); error != 0) {
        errno = error;
        return false;
    }
    while (size > 0) {
        const ssize_t put = ::pwrite(m_descriptor, data, size, offset);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        data += put;
        offset += put;
        size -= size_t(put);
    }
    return true;
}

QString HVXTemporaryFile::copyAttributesFrom(int source) {
    const ssize_t listSize = ::flistxattr(source, nullptr, 0);
    if (listSize <= 0) return QString();
    std::vector<char> names(static_cast<size_t>(listSize));
    const ssize_t listed = ::flistxattr(source, names.data(), names.size());
    if (listed < 0) return QString();
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + listed;
         name += std::strlen(name) + 1) {
        if (std::strcmp(name, kMark) == 0) continue;
        const bool users = std::strncmp(name, "user.", 5) == 0;
        const ssize_t size = ::fgetxattr(source, name, nullptr, 0);
        value.resize(size_t(std::max<ssize_t>(size, 0)));
        const ssize_t read = size < 0 ? -1 : ::fgetxattr(source, name, value.data(), value.size());
        if (read >= 0 && ::fsetxattr(m_descriptor, name, value.data(), size_t(read), 0) == 0)
            continue;
        if (users) {
            return QStringLiteral("its extended attribute “%1” could not be kept (%2)")
                .arg(QString::fromUtf8(name), QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    return QString();
}

bool HVXTemporaryFile::giveName() {
    if (!m_name.isEmpty()) return true;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_descriptor);
    const long longest = longestName(m_folder);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray unique = uniqueText();
        const QByteArray name = HVXTemporaryName(m_finalName, unique, longest);
        mark(m_descriptor, unique);
        if (::linkat(AT_FDCWD, self.constData(), m_folder, name.constData(), AT_SYMLINK_FOLLOW) ==
            0) {
            m_name = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool HVXTemporaryFile::replaceFinal() {
    // An unnamed file cannot take the place of an existing name: it is named first, and renamed.
    if (m_descriptor < 0 || !giveName()) return false;
    {
        std::lock_guard lock(g_hookMutex);
        if (g_beforeRename) g_beforeRename();
    }
    if (::renameat(m_folder, m_name.constData(), m_folder, m_finalName.constData()) != 0)
        return false;
    m_name.clear();
    ::fremovexattr(m_descriptor, kMark);
    return true;
}

int HVXTemporaryFile::release() {
    m_name.clear();
    HVXWriterLock::unlock(m_descriptor);
    return std::exchange(m_descriptor, -1);
}

int HVXRemoveAbandonedTemporaryFiles(const HVXSaveLocation& location, const timespec& notAfter) {
    const int folder = ::openat(location.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return 0;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::fdopendir(folder), &::closedir);
    if (!directory) {
        ::close(folder);
        return 0;
    }
    // The name with an empty unique part: what every temporary name of the final name starts with.
    const QByteArray prefix =
        HVXTemporaryName(location.name(), QByteArray(kUniqueLength, 'x'), longestName(folder))
            .chopped(kUniqueLength);
    int removed = 0;
    while (const dirent* entry = ::readdir(directory.get())) {
        const QByteArray name(entry->d_name);
        if (name.size() != prefix.size() + kUniqueLength || !name.startsWith(prefix) ||
            !std::all_of(name.cbegin() + prefix.size(), name.cend(), isUniqueCharacter))
            continue;
        const int descriptor =
            ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) continue;
        struct stat status {};
        // A writer still at work holds the lock.
        const bool abandoned = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                               status.st_uid == ::geteuid() && isBefore(status.st_mtim, notAfter) &&
                               isMarked(descriptor, name.right(kUniqueLength)) &&
                               !HVXWriterLock::writerHoldsLock(descriptor);
        if (abandoned && ::unlinkat(folder, entry->d_name, 0) == 0) ++removed;
        ::close(descriptor);
    }
    return removed;
}
