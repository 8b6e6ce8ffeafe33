#pragma once
/*
 * Whether anyone but the user and the system may change a folder (add, remove or replace its
 * names), asked of the system as it decides: the folder's mode; when its group class may write,
 * its POSIX access control list (the "system.posix_acl_access" attribute: each named user and
 * group with write, and the owning group's own entry, each limited by the mask); and for each group
 * that may write, the accounts in it (HVXAccounts.h), of which there must be some and all the user
 * or the superuser. A sticky folder lets others add names only, which changes none of the user's.
 */
#include <sys/stat.h>
#include <sys/types.h>

// Whether user is the one running the program or the superuser.
bool HVXIsUserOrSystem(uid_t user);

enum class HVXFolderWriters {
    // The user and the superuser alone (or others may only add names).
    UserAndSystem,
    Others,
    // The access control list could not be read; errno says why.
    Unknown
};

// The writers of the folder open as folder (an O_PATH descriptor will do), whose status is given.
HVXFolderWriters HVXFolderWritersOf(int folder, const struct stat& status);
