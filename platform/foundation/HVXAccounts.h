#pragma once
/*
 * HVXAccounts: who belongs to a group, asked of the account database as the system answers it.
 * A group's members are the accounts its entry lists and every account whose primary group it is,
 * which the entry need not list (on many systems no group lists the accounts of the group "users"
 * or of "nogroup"). The database (getpwent, getgrent: the files and whatever else the system's name
 * services give) is walked at each question, never kept: a change through any name service is
 * seen by the next one. Tests put a source of their own in its place.
 */
#include <sys/types.h>

#include <QByteArray>
#include <QList>
#include <functional>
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

    // Asks database at each question from now on; an empty function returns to the system's.
    static void setSourceForTesting(std::function<HVXAccountDatabase()> database);
};
