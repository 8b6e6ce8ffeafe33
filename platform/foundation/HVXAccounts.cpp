#include "HVXAccounts.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <QHash>
#include <mutex>

namespace {

// What the password and group files were when the database was walked: a change to either walks
// it again.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};

    static FileStamp of(const char* path) {
        struct stat status {};
        if (::stat(path, &status) != 0) return {};
        return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    }
    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

HVXAccountDatabase systemDatabase() {
    HVXAccountDatabase database;
    ::setpwent();
    while (const passwd* account = ::getpwent()) {
        database.accounts.append({account->pw_name, account->pw_uid, account->pw_gid});
    }
    ::endpwent();
    ::setgrent();
    while (const group* entry = ::getgrent()) {
        HVXAccountDatabase::Group group{entry->gr_gid, {}};
        for (char** member = entry->gr_mem; member && *member; ++member) {
            group.members.append(*member);
        }
        database.groups.append(group);
    }
    ::endgrent();
    return database;
}

// Every group's members, by user id.
QHash<gid_t, std::vector<uid_t>> membersByGroup(const HVXAccountDatabase& database) {
    QHash<QByteArray, uid_t> users;
    QHash<gid_t, std::vector<uid_t>> members;
    for (const HVXAccountDatabase::Account& account : database.accounts) {
        users.insert(account.name, account.user);
        members[account.primaryGroup].push_back(account.user);
    }
    for (const HVXAccountDatabase::Group& group : database.groups) {
        std::vector<uid_t>& listed = members[group.group];
        for (const QByteArray& name : group.members) {
            listed.push_back(users.value(name, uid_t(-1)));
        }
    }
    return members;
}

struct Cache {
    std::mutex lock;
    std::optional<HVXAccountDatabase> testing;
    FileStamp passwords;
    FileStamp groups;
    bool walked = false;
    QHash<gid_t, std::vector<uid_t>> members;
};

Cache& cache() {
    static Cache shared;
    return shared;
}

}  // namespace

std::optional<std::vector<uid_t>> HVXAccounts::membersOfGroup(gid_t group) {
    Cache& shared = cache();
    std::lock_guard guard(shared.lock);
    if (!shared.testing) {
        const FileStamp passwords = FileStamp::of("/etc/passwd");
        const FileStamp groups = FileStamp::of("/etc/group");
        if (!shared.walked || !(passwords == shared.passwords) || !(groups == shared.groups)) {
            shared.members = membersByGroup(systemDatabase());
            shared.passwords = passwords;
            shared.groups = groups;
            shared.walked = true;
        }
    }
    const auto found = shared.members.constFind(group);
    if (found == shared.members.constEnd()) return std::nullopt;
    return *found;
}

void HVXAccounts::setDatabaseForTesting(std::optional<HVXAccountDatabase> database) {
    Cache& shared = cache();
    std::lock_guard guard(shared.lock);
    shared.testing = std::move(database);
    shared.walked = false;
    shared.members = shared.testing ? membersByGroup(*shared.testing) : decltype(shared.members)();
}
