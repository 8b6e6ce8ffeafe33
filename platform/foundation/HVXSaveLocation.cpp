#include "HVXSaveLocation.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <QList>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "HVXFilePath.h"
#include "HVXFolderWriters.h"

namespace {

// Links followed in one walk before it is refused, as the kernel counts them.
constexpr int kMostLinks = 40;

class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    Descriptor(Descriptor&& other) noexcept : m_descriptor(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    ~Descriptor() {
        if (m_descriptor >= 0) ::close(m_descriptor);
    }
    int get() const { return m_descriptor; }
    int release() { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor;
};

QString userName(uid_t user) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("user %1").arg(user);
}

QString shown(const QByteArray& native) {
    return HVXFilePath::displayText(HVXFilePath::fromNative(native));
}

// Whether others may add names to the folder: one on a save's way is then sticky, so that the
// system keeps each name to its file's owner.
bool sharedFolder(int folder) {
    struct stat status {};
    return ::fstat(folder, &status) == 0 && (status.st_mode & S_ISVTX) &&
           (status.st_mode & (S_IWGRP | S_IWOTH));
}

QByteArray childPath(const QByteArray& folder, const QByteArray& name) {
    return folder == "/" ? '/' + name : folder + '/' + name;
}

// The components of a path, the first one last (taken from the back).
void pushComponents(const QByteArray& path, QList<QByteArray>* pending) {
    const QList<QByteArray> components = path.split('/');
    for (auto it = components.crbegin(); it != components.crend(); ++it)
        if (!it->isEmpty() && *it != ".") pending->append(*it);
}

QByteArray linkText(int link) {
    QByteArray text(PATH_MAX, '\0');
    const ssize_t size = ::readlinkat(link, "", text.data(), size_t(text.size()));
    return size > 0 && size < text.size() ? text.left(size) : QByteArray();
}

// Why the folder at path, open as folder, may not be on a save's way, or nothing.
QString folderRefusal(const QByteArray& path, int folder, const struct stat& status) {
    if (!HVXIsUserOrSystem(status.st_uid))
        return QStringLiteral("“%1” is a folder of another user (%2)")
            .arg(shown(path), userName(status.st_uid));
    switch (HVXFolderWritersOf(folder, status)) {
        case HVXFolderWriters::UserAndSystem:
            return {};
        case HVXFolderWriters::Others:
            return QStringLiteral("“%1”, a folder of %2, can be changed by other users")
                .arg(shown(path), userName(status.st_uid));
        case HVXFolderWriters::Unknown:
            return QStringLiteral("“%1”: %2")
                .arg(shown(path), QString::fromLocal8Bit(std::strerror(errno)));
    }
    return {};
}

}  // namespace

std::optional<HVXSaveLocation> HVXSaveLocation::find(const QString& path, QString* reason) {
    QByteArray native = HVXFilePath::toNative(path);
    if (!native.startsWith('/')) {
        const QByteArray here =
            HVXFilePath::toNative(HVXFilePath::absolutePath(QStringLiteral(".")));
        native = childPath(here, native);
    }
    // What a refused component is to the save: its final name, the link found there (which
    // stays as it is), or something on the way to either.
    enum class Place { OnTheWay, FinalName, FinalLink };
    const auto refuse = [&](const QString& why, Place place) {
        switch (place) {
            case Place::OnTheWay:
                *reason = why + QStringLiteral(", on the way to “%1”: nothing was written.")
                                    .arg(HVXFilePath::displayText(path));
                break;
            case Place::FinalName:
                *reason = why + QStringLiteral(": nothing was written.");
                break;
            case Place::FinalLink:
                *reason = why + QStringLiteral(
                                    ": it was left as it is, and the file it names was "
                                    "not written.");
                break;
        }
        return std::nullopt;
    };
    const auto systemRefusal = [&](const QByteArray& component, Place place) {
        return refuse(QStringLiteral("“%1”: %2")
                          .arg(shown(component), QString::fromLocal8Bit(std::strerror(errno))),
                      place);
    };
    const auto noFileOfYours = [&] {
        return refuse(QStringLiteral("“%1” is a symbolic link to no file of yours")
                          .arg(HVXFilePath::displayText(path)),
                      Place::FinalLink);
    };

    std::vector<Descriptor> folders;
    std::vector<QByteArray> folderPaths;
    // Starts (again) from the root; false, the save refused, when the root may not be on the way.
    const auto enterRoot = [&] {
        folders.clear();
        folderPaths.clear();
        Descriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat status {};
        if (root.get() < 0 || ::fstat(root.get(), &status) != 0) {
            systemRefusal("/", Place::OnTheWay);
            return false;
        }
        if (const QString why = folderRefusal("/", root.get(), status); !why.isEmpty()) {
            refuse(why, Place::OnTheWay);
            return false;
        }
        folders.push_back(std::move(root));
        folderPaths.push_back("/");
        return true;
    };
    if (!enterRoot()) return std::nullopt;
    QList<QByteArray> pending;
    pushComponents(native, &pending);
    int links = 0;
    // Whether the final name was a link: what it leads to must be a regular file of the user.
    bool followedFinalLink = false;
    while (!pending.isEmpty()) {
        const QByteArray component = pending.takeLast();
        const bool last = pending.isEmpty();
        if (component == "..") {
            if (folders.size() > 1) {
                folders.pop_back();
                folderPaths.pop_back();
            }
            if (last)
                return refuse(
                    QStringLiteral("“%1” is not a file").arg(HVXFilePath::displayText(path)),
                    Place::FinalName);
            continue;
        }
        const QByteArray walked = childPath(folderPaths.back(), component);
        Descriptor entry(
            ::openat(folders.back().get(), component.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        // Past the final name's link, what is looked up is on its way.
        const Place place = !last || followedFinalLink ? Place::OnTheWay : Place::FinalName;
        if (entry.get() < 0) {
            if (errno != ENOENT || !last) return systemRefusal(walked, place);
            if (followedFinalLink) return noFileOfYours();
            return HVXSaveLocation(folders.back().release(), folderPaths.back(), component, {});
        }
        struct stat status {};
        if (::fstat(entry.get(), &status) != 0) return systemRefusal(walked, place);
        if (S_ISLNK(status.st_mode)) {
            const Place linkPlace = place == Place::FinalName ? Place::FinalLink : place;
            if (!HVXIsUserOrSystem(status.st_uid))
                return refuse(QStringLiteral("“%1” is a symbolic link of another user (%2)")
                                  .arg(shown(walked), userName(status.st_uid)),
                              linkPlace);
            const QByteArray target = linkText(entry.get());
            if (target.isEmpty() || ++links > kMostLinks) {
                errno = ELOOP;
                return systemRefusal(walked, linkPlace);
            }
            followedFinalLink = followedFinalLink || last;
            if (target.startsWith('/') && !enterRoot()) return std::nullopt;
            pushComponents(target, &pending);
            continue;
        }
        if (S_ISDIR(status.st_mode) && !last) {
            if (const QString why = folderRefusal(walked, entry.get(), status); !why.isEmpty())
                return refuse(why, Place::OnTheWay);
            folders.push_back(std::move(entry));
            folderPaths.push_back(walked);
            continue;
        }
        if (!last) {
            errno = ENOTDIR;
            return systemRefusal(walked, place);
        }
        if (followedFinalLink && (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()))
            return noFileOfYours();
        if (!S_ISREG(status.st_mode))
            return refuse(QStringLiteral("“%1” is not a regular file").arg(shown(walked)),
                          Place::FinalName);
        // In a folder others share, another user's file keeps its name.
        if (status.st_uid != ::geteuid() && sharedFolder(folders.back().get()))
            return refuse(QStringLiteral("“%1” is a file of another user (%2)")
                              .arg(shown(walked), userName(status.st_uid)),
                          Place::FinalName);
        return HVXSaveLocation(folders.back().release(), folderPaths.back(), component, status);
    }
    return refuse(QStringLiteral("“%1” is not a file").arg(HVXFilePath::displayText(path)),
                  Place::FinalName);
}

HVXSaveLocation::HVXSaveLocation(int folder, QByteArray folderPath, QByteArray name,
                                 std::optional<struct stat> existing)
    : m_folder(folder),
      m_name(std::move(name)),
      m_path(childPath(folderPath, m_name)),
      m_existing(existing) {}

HVXSaveLocation::HVXSaveLocation(HVXSaveLocation&& other) noexcept
    : m_folder(std::exchange(other.m_folder, -1)),
      m_name(std::move(other.m_name)),
      m_path(std::move(other.m_path)),
      m_existing(other.m_existing) {}

HVXSaveLocation& HVXSaveLocation::operator=(HVXSaveLocation&& other) noexcept {
    std::swap(m_folder, other.m_folder);
    m_name = std::move(other.m_name);
    m_path = std::move(other.m_path);
    m_existing = other.m_existing;
    return *this;
}

HVXSaveLocation::~HVXSaveLocation() {
    if (m_folder >= 0) ::close(m_folder);
}
