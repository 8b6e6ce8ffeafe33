#include "HVXFolderWriters.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <QByteArray>
#include <QtEndian>
#include <cerrno>
#include <optional>
#include <vector>

#include "HVXAccounts.h"

namespace {

// The kernel's extended-attribute form of an access control list: a version, then entries of a
// tag, permissions and an id, each little-endian.
constexpr quint32 kAclVersion = 2;
constexpr qsizetype kAclHeaderSize = 4;
constexpr qsizetype kAclEntrySize = 8;
enum AclTag : quint16 {
    NamedUser = 0x02,
    OwningGroup = 0x04,
    NamedGroup = 0x08,
    Mask = 0x10,
};
constexpr quint16 kAclWrite = 0x02;

struct AclEntry {
    quint16 tag;
    quint16 permissions;
    quint32 id;
};

// Whether the group holds someone, and only the user or the superuser.
bool holdsNoOneElse(gid_t group) {
    const std::optional<std::vector<uid_t>> members = HVXAccounts::membersOfGroup(group);
    if (!members || members->empty()) return false;
    for (const uid_t member : *members) {
        if (!HVXIsUserOrSystem(member)) return false;
    }
    return true;
}

// The extended attribute name of the file at path, nothing (with errno) when it cannot be read.
std::optional<QByteArray> attribute(const QByteArray& path, const char* name) {
    for (;;) {
        const ssize_t size = ::getxattr(path.constData(), name, nullptr, 0);
        if (size < 0) return std::nullopt;
        QByteArray value(size, '\0');
        const ssize_t read = ::getxattr(path.constData(), name, value.data(), size_t(size));
        if (read >= 0) return value.left(read);
        // Grown since its size was asked.
        if (errno != ERANGE) return std::nullopt;
    }
}

// The folder's access control list; empty when it has none (or its file system keeps none),
// nothing (with errno) when it cannot be read.
std::optional<std::vector<AclEntry>> accessControlList(int folder) {
    // The descriptor may be O_PATH, which the attribute calls refuse: its /proc link is read.
    const std::optional<QByteArray> value =
        attribute("/proc/self/fd/" + QByteArray::number(folder), "system.posix_acl_access");
    if (!value) {
        if (errno == ENODATA || errno == ENOTSUP) return std::vector<AclEntry>();
        return std::nullopt;
    }
    if (value->size() < kAclHeaderSize || (value->size() - kAclHeaderSize) % kAclEntrySize != 0 ||
        qFromLittleEndian<quint32>(value->constData()) != kAclVersion) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::vector<AclEntry> entries;
    for (qsizetype at = kAclHeaderSize; at < value->size(); at += kAclEntrySize) {
        const char* entry = value->constData() + at;
        entries.push_back({qFromLittleEndian<quint16>(entry), qFromLittleEndian<quint16>(entry + 2),
                           qFromLittleEndian<quint32>(entry + 4)});
    }
    return entries;
}

}  // namespace

bool HVXIsUserOrSystem(uid_t user) { return user == ::geteuid() || user == 0; }

HVXFolderWriters HVXFolderWritersOf(int folder, const struct stat& status) {
    if (status.st_mode & S_ISVTX) return HVXFolderWriters::UserAndSystem;
    if (status.st_mode & S_IWOTH) return HVXFolderWriters::Others;
    // With an access control list the group bits are its mask, which limits every entry but the
    // owner's and others'.
    if (!(status.st_mode & S_IWGRP)) return HVXFolderWriters::UserAndSystem;
    const std::optional<std::vector<AclEntry>> entries = accessControlList(folder);
    if (!entries) return HVXFolderWriters::Unknown;
    quint16 mask = 0x07;
    for (const AclEntry& entry : *entries) {
        if (entry.tag == Mask) mask = entry.permissions;
    }
    bool groupWrites = entries->empty();
    for (const AclEntry& entry : *entries) {
        if (!(entry.permissions & mask & kAclWrite)) continue;
        switch (entry.tag) {
            case NamedUser:
                if (!HVXIsUserOrSystem(uid_t(entry.id))) return HVXFolderWriters::Others;
                break;
            case NamedGroup:
                if (!holdsNoOneElse(gid_t(entry.id))) return HVXFolderWriters::Others;
                break;
            case OwningGroup:
                groupWrites = true;
                break;
            default:
                break;
        }
    }
    return groupWrites && !holdsNoOneElse(status.st_gid) ? HVXFolderWriters::Others
                                                         : HVXFolderWriters::UserAndSystem;
}
