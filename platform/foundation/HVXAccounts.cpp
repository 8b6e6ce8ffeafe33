#include "HVXAccounts.h"

#include <grp.h>
#include <pwd.h>

#include <QHash>
#include <functional>
#include <mutex>

namespace {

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

// The database is asked again at each question: groups may come from name services other than
// the password and group files (LDAP, SSSD, systemd's user records), whose changes leave no trace
// the program could watch. Walks are serialised: getpwent and getgrent share one cursor.
struct Source {
    std::mutex lock;
    std::function<HVXAccountDatabase()> testing;
};

Source& source() {
    static Source shared;
    return shared;
}

}  // namespace

std::optional<std::vector<uid_t>> HVXAccounts::membersOfGroup(gid_t group) {
    Source& shared = source();
    std::lock_guard guard(shared.lock);
    const QHash<gid_t, std::vector<uid_t>> members =
        membersByGroup(shared.testing ? shared.testing() : systemDatabase());
    const auto found = members.constFind(group);
    if (found == members.constEnd()) return std::nullopt;
    return *found;
}

void HVXAccounts::setSourceForTesting(std::function<HVXAccountDatabase()> database) {
    Source& shared = source();
    std::lock_guard guard(shared.lock);
    shared.testing = std::move(database);
}
