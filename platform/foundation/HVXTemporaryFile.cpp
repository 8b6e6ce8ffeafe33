#include "HVXTemporaryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

namespace {

constexpr char kSuffix[] = ".hvx-";
constexpr int kUniqueLength = 6;
constexpr int kNameAttempts = 100;

std::atomic<bool> g_unnamedAllowed{true};
std::mutex g_hookMutex;
std::function<void()> g_beforeRename;

QByteArray finalFolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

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
long longestName(const QByteArray& folder) {
    const long longest = ::pathconf(folder.constData(), _PC_NAME_MAX);
    return longest > 0 ? longest : 255;
}

QByteArray temporaryPath(const QByteArray& finalPath) {
    const QByteArray folder = finalFolderOf(finalPath);
    return folder + '/' + HVXTemporaryName(nameOf(finalPath), uniqueText(), longestName(folder));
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

std::unique_ptr<HVXTemporaryFile> HVXTemporaryFile::create(QByteArray finalPath,
                                                           mode_t permissions) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    HVXRemoveAbandonedTemporaryFiles(finalPath, now);
    int descriptor = -1;
    QByteArray name;
    if (canNameUnnamedFiles()) {
        descriptor = ::open(finalFolderOf(finalPath).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                            permissions);
        // File systems without unnamed files answer EOPNOTSUPP (or EISDIR on old kernels).
        if (descriptor < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return nullptr;
    }
    for (int attempt = 0; descriptor < 0 && attempt < kNameAttempts; ++attempt) {
        name = temporaryPath(finalPath);
        descriptor = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            permissions);
        if (descriptor < 0 && errno != EEXIST) return nullptr;
    }
    if (descriptor < 0) return nullptr;
    ::flock(descriptor, LOCK_EX);
    return std::unique_ptr<HVXTemporaryFile>(
        new HVXTemporaryFile(std::move(finalPath), std::move(name), descriptor));
}

HVXTemporaryFile::HVXTemporaryFile(QByteArray finalPath, QByteArray name, int descriptor)
    : m_finalPath(std::move(finalPath)), m_name(std::move(name)), m_descriptor(descriptor) {}

HVXTemporaryFile::~HVXTemporaryFile() {
    if (!m_name.isEmpty()) ::unlink(m_name.constData());
    if (m_descriptor >= 0) ::close(m_descriptor);
}

void HVXTemporaryFile::setUnnamedFilesAllowed(bool allowed) { g_unnamedAllowed.store(allowed); }

void HVXTemporaryFile::setBeforeRenameHook(std::function<void()> hook) {
    std::lock_guard lock(g_hookMutex);
    g_beforeRename = std::move(hook);
}

bool HVXTemporaryFile::giveName() {
    if (!m_name.isEmpty()) return true;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_descriptor);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray name = temporaryPath(m_finalPath);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) ==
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
    if (::rename(m_name.constData(), m_finalPath.constData()) != 0) return false;
    m_name.clear();
    return true;
}

int HVXTemporaryFile::release() {
    m_name.clear();
    return std::exchange(m_descriptor, -1);
}

int HVXRemoveAbandonedTemporaryFiles(
    const QByteArray& finalPath, const timespec& notAfter,
    const std::function<bool(const QByteArray& name)>& legacyName) {
    const QByteArray folder = finalFolderOf(finalPath);
    // The name with an empty unique part: what every temporary name of finalPath starts with.
    const QByteArray prefix =
        HVXTemporaryName(nameOf(finalPath), QByteArray(kUniqueLength, 'x'), longestName(folder))
            .chopped(kUniqueLength);
    const auto matches = [&](const QByteArray& name) {
        if (name.size() == prefix.size() + kUniqueLength && name.startsWith(prefix) &&
            std::all_of(name.cbegin() + prefix.size(), name.cend(), isUniqueCharacter))
            return true;
        return legacyName && legacyName(name);
    };
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.constData()), &::closedir);
    if (!directory) return 0;
    const int folderDescriptor = ::dirfd(directory.get());
    int removed = 0;
    while (const dirent* entry = ::readdir(directory.get())) {
        if (!matches(QByteArray(entry->d_name))) continue;
        const int descriptor = ::openat(folderDescriptor, entry->d_name,
                                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) continue;
        struct stat status {};
        // A writer still at work holds the lock.
        const bool abandoned = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                               status.st_uid == ::geteuid() && isBefore(status.st_mtim, notAfter) &&
                               ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
        if (abandoned && ::unlinkat(folderDescriptor, entry->d_name, 0) == 0) ++removed;
        ::close(descriptor);
    }
    return removed;
}
