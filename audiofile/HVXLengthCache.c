/*
 * Keeps a fixed table of 64 file lengths in static memory, keyed by the fields stat gives for a
 * file. A caller takes the identity, looks it up, and on a miss stores the length it worked out
 * under that same identity. One mutex guards the table together with its replacement index.
 */
#include "HVXLengthCache.h"

#include <pthread.h>
#include <string.h>
#include <sys/stat.h>

enum { kRememberedFiles = 64 };

typedef struct Entry {
    HVXFileIdentity identity;
    int64_t length;
    int isExact;
    int used;
} Entry;

static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
static Entry gEntries[kRememberedFiles];
static int gNext;  // the entry the next new file replaces

int HVXFileIdentityOf(const char* path, HVXFileIdentity* identity) {
    struct stat status;
    if (!path || stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    identity->device = (uint64_t)status.st_dev;
    identity->inode = (uint64_t)status.st_ino;
    identity->size = (int64_t)status.st_size;
    identity->modifiedSeconds = (int64_t)status.st_mtim.tv_sec;
    identity->modifiedNanoseconds = (int64_t)status.st_mtim.tv_nsec;
    return 0;
}

int HVXFileIdentitiesEqual(const HVXFileIdentity* a, const HVXFileIdentity* b) {
    return a->device == b->device && a->inode == b->inode && a->size == b->size &&
           a->modifiedSeconds == b->modifiedSeconds &&
           a->modifiedNanoseconds == b->modifiedNanoseconds;
}

// The caller must hold gLock: the result points into the shared table, where a store may overwrite
// it.
static Entry* Find(const HVXFileIdentity* identity) {
    for (int i = 0; i < kRememberedFiles; ++i) {
        if (gEntries[i].used && HVXFileIdentitiesEqual(&gEntries[i].identity, identity)) {
            return &gEntries[i];
        }
    }
    return NULL;
}

int HVXLengthCacheLookup(const HVXFileIdentity* identity, int64_t* length, int* isExact) {
    pthread_mutex_lock(&gLock);
    const Entry* entry = Find(identity);
    if (entry) {
        *length = entry->length;
        *isExact = entry->isExact;
    }
    pthread_mutex_unlock(&gLock);
    // The pointer is compared here, not followed, so this is fine after the unlock. On a miss the
    // outputs stay untouched.
    return entry != NULL;
}

void HVXLengthCacheStore(const HVXFileIdentity* identity, int64_t length, int isExact) {
    pthread_mutex_lock(&gLock);
    Entry* entry = Find(identity);
    if (!entry) {
        // Entries are replaced in the order they were filled: the 65th different file takes entry
        // 0 again. A known file is rewritten where it stands and leaves gNext alone.
        entry = &gEntries[gNext];
        gNext = (gNext + 1) % kRememberedFiles;
    }
    entry->identity = *identity;
    entry->length = length;
    entry->isExact = isExact;
    entry->used = 1;
    pthread_mutex_unlock(&gLock);
}
