#pragma once
/*
 * HVXAccounts: who belongs to a group, asked of the account database as the system answers it.
 * A group's members are the accounts its entry lists and every account whose primary group it is,
 * which the entry need not list (on many systems no group lists the accounts of the group "users"
 * or of "nogroup"). The database (getpwent, getgrent: the files and whatever else the system's name
 * services give) is walked once and kept while the program runs, and walked again when the
 * password or the group file changes. Tests put a database of their own in its place.
 */
#include <sys/types.h>

#include <QByteArray>
#include <QList>
#include <optional>
#include <vector>

struct HVXAccountDatabase {
    struct Account {
        QByteArray name;
        uid_t user;
        gid_t primaryGroup;
    };
    struct Group {
        gid_t group;
        QList<QByteArray> members;
    };
    QList<Account> accounts;
    QList<Group> groups;
};

class HVXAccounts {
public:
    // The accounts in group, by user id, a listed name no account has as (uid_t)-1; nothing when
    // the database has no such group.
    static std::optional<std::vector<uid_t>> membersOfGroup(gid_t group);

    // Answers from database from now on; nothing returns to the system's.
    static void setDatabaseForTesting(std::optional<HVXAccountDatabase> database);
};
