#pragma once
/*
 * The frame counts that opening a file had to count packet by packet, remembered by the file's
 * identity (device, inode, size and modification time to the nanosecond), so that opening the
 * same unchanged file again (its duration check, then its analysis) does not demux it twice
 * more. A few recent files are kept; any thread may look up and store.
 */
#include <stdint.h>

#include "audiofile/HVXAudioFileAPI.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HVXFileIdentity {
    uint64_t device;
    uint64_t inode;
    int64_t size;
    int64_t modifiedSeconds;
    int64_t modifiedNanoseconds;
} HVXFileIdentity;

// 0 and the identity of the file at path, or -1 when it cannot be read.
HVX_AUDIOFILE_API int HVXFileIdentityOf(const char* path, HVXFileIdentity* identity);
HVX_AUDIOFILE_API int HVXFileIdentitiesEqual(const HVXFileIdentity* a, const HVXFileIdentity* b);

// 1 with the length and its exactness when the file is known, else 0.
HVX_AUDIOFILE_API int HVXLengthCacheLookup(const HVXFileIdentity* identity, int64_t* length,
                                           int* isExact);
HVX_AUDIOFILE_API void HVXLengthCacheStore(const HVXFileIdentity* identity, int64_t length,
                                           int isExact);

#ifdef __cplusplus
}
#endif
