#include "HVXMP4SampleBound.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

enum {
    kMaxDepth = 8,
    // More boxes than any file holds (a fragment of a few seconds takes a handful): beyond it the
    // walk itself would grow with what a file claims.
    kMaxBoxes = 1 << 20,
};

typedef struct Walk {
    int descriptor;
    uint64_t size;
    uint64_t declared;  // bytes the samples seen so far take at the least
    int boxes;
} Walk;

static int ReadAt(int descriptor, int64_t offset, uint8_t* data, size_t size) {
    for (;;) {
        const ssize_t got = pread(descriptor, data, size, offset);
        if (got < 0 && errno == EINTR) continue;
        return got == (ssize_t)size;
    }
}

static uint32_t BigEndian32(const uint8_t* at) {
    return (uint32_t)at[0] << 24 | (uint32_t)at[1] << 16 | (uint32_t)at[2] << 8 | at[3];
}

static int IsType(const uint8_t* type, const char* name) { return memcmp(type, name, 4) == 0; }

// The boxes the demuxer reads as plain lists of boxes, where a sample table or a fragment's run
// would be read wherever it stands.
static int IsContainer(const uint8_t* type) {
    static const char* const containers[] = {"moov", "trak", "mdia", "minf", "stbl",
                                             "dinf", "edts", "tref", "udta", "moof",
                                             "traf", "mvex", "sinf", "schi"};
    for (size_t i = 0; i < sizeof containers / sizeof containers[0]; ++i) {
        if (IsType(type, containers[i])) return 1;
    }
    return 0;
}

// Adds count samples of at least size bytes each; 0 when they no longer fit.
static int Declare(Walk* walk, uint32_t count, uint32_t size) {
    const uint64_t bytes = (uint64_t)count * (size > 0 ? size : 1);
    if (bytes > walk->size - walk->declared) return 0;
    walk->declared += bytes;
    return 1;
}

// The samples the box of type whose payload starts at offset declares; 0 when they do not fit.
static int DeclareBox(Walk* walk, const uint8_t* type, int64_t offset, int64_t end) {
    uint8_t fields[12];
    if (IsType(type, "stsz")) {
        // Version and flags, the size of every sample (0: each has its own), the count.
        if (end - offset < 12 || !ReadAt(walk->descriptor, offset, fields, 12)) return 1;
        return Declare(walk, BigEndian32(fields + 8), BigEndian32(fields + 4));
    }
    if (IsType(type, "stz2")) {
        // Version and flags, the width of the sizes, the count.
        if (end - offset < 12 || !ReadAt(walk->descriptor, offset, fields, 12)) return 1;
        return Declare(walk, BigEndian32(fields + 8), 0);
    }
    if (IsType(type, "trun")) {
        // Version and flags, the count.
        if (end - offset < 8 || !ReadAt(walk->descriptor, offset, fields, 8)) return 1;
        return Declare(walk, BigEndian32(fields + 4), 0);
    }
    return 1;
}

// Walks the boxes from begin to end; 0 when their samples do not fit.
static int WalkBoxes(Walk* walk, int64_t begin, int64_t end, int depth) {
    for (int64_t at = begin; end - at >= 8;) {
        if (++walk->boxes > kMaxBoxes) return 0;
        uint8_t header[16];
        if (!ReadAt(walk->descriptor, at, header, 8)) return 1;
        uint64_t size = BigEndian32(header);
        int64_t headerSize = 8;
        if (size == 1) {
            if (end - at < 16 || !ReadAt(walk->descriptor, at + 8, header + 8, 8)) return 1;
            size = (uint64_t)BigEndian32(header + 8) << 32 | BigEndian32(header + 12);
            headerSize = 16;
        } else if (size == 0) {
            size = (uint64_t)(end - at);
        }
        if (size < (uint64_t)headerSize) return 1;
        // A box claiming more than its parent holds is read up to the parent's end.
        const int64_t boxEnd = size < (uint64_t)(end - at) ? at + (int64_t)size : end;
        const uint8_t* type = header + 4;
        const int fits = IsContainer(type) ? depth >= kMaxDepth ||
                                                 WalkBoxes(walk, at + headerSize, boxEnd, depth + 1)
                                           : DeclareBox(walk, type, at + headerSize, boxEnd);
        if (!fits) return 0;
        at = boxEnd;
    }
    return 1;
}

int HVXMP4SamplesFit(int descriptor, int64_t size) {
    if (size <= 0) return 1;
    Walk walk = {descriptor, (uint64_t)size, 0, 0};
    return WalkBoxes(&walk, 0, size, 0);
}
