#include "HVXMediaSniff.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

enum {
    kID3HeaderSize = 10,
    // ID3v2 tags may follow one another; more than this many is no song.
    kMaxID3Tags = 16,
    // Bytes looked at past the tags: room for a few of the longest MPEG audio frames after some
    // padding.
    kWindowSize = 16 * 1024,
    // MPEG audio frames that must follow one another for the bytes to count as MP3.
    kChainedFrames = 3,
};

static int64_t ReadUpTo(int descriptor, int64_t offset, uint8_t* data, size_t size) {
    for (;;) {
        const ssize_t got = pread(descriptor, data, size, offset);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

// The size of the ID3v2 tag whose header is at header, footer included; 0 when there is none.
static int64_t ID3TagSize(const uint8_t* header) {
    if (memcmp(header, "ID3", 3) != 0 || header[3] == 0xff || header[4] == 0xff) return 0;
    int64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (header[i] & 0x80) return 0;
        size = size << 7 | header[i];
    }
    const int hasFooter = header[5] & 0x10;
    return kID3HeaderSize + size + (hasFooter ? kID3HeaderSize : 0);
}

// Where the bytes past the ID3v2 tags at the file's start begin.
static int64_t AfterID3Tags(int descriptor, int64_t size) {
    int64_t offset = 0;
    uint8_t header[kID3HeaderSize];
    for (int tags = 0; tags < kMaxID3Tags; ++tags) {
        if (ReadUpTo(descriptor, offset, header, sizeof header) != (int64_t)sizeof header) break;
        const int64_t tag = ID3TagSize(header);
        if (tag == 0 || tag > size - offset) break;
        offset += tag;
    }
    return offset;
}

static int HoldsText(const uint8_t* bytes, int64_t count, int64_t at, const char* text) {
    const size_t length = strlen(text);
    return at + (int64_t)length <= count && memcmp(bytes + at, text, length) == 0;
}

static HVXMediaFormat ContainerFormat(const uint8_t* bytes, int64_t count) {
    if (HoldsText(bytes, count, 0, "fLaC")) return kHVXMediaFormatFLAC;
    if ((HoldsText(bytes, count, 0, "RIFF") || HoldsText(bytes, count, 0, "RIFX") ||
         HoldsText(bytes, count, 0, "RF64") || HoldsText(bytes, count, 0, "BW64")) &&
        HoldsText(bytes, count, 8, "WAVE")) {
        return kHVXMediaFormatWAV;
    }
    if (HoldsText(bytes, count, 0, "FORM") &&
        (HoldsText(bytes, count, 8, "AIFF") || HoldsText(bytes, count, 8, "AIFC"))) {
        return kHVXMediaFormatAIFF;
    }
    if (HoldsText(bytes, count, 4, "ftyp") || HoldsText(bytes, count, 4, "moov")) {
        return kHVXMediaFormatMP4;
    }
    return kHVXMediaFormatNone;
}

typedef struct MPEGFrame {
    int version;  // the header's two bits: 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    int layer;    // the header's two bits: 1 layer III, 2 layer II, 3 layer I
    int sampleRate;
    int length;  // bytes, header included
} MPEGFrame;

// The frame whose header starts at header; 0 when the four bytes are no valid MPEG audio header
// (free-format frames, whose length no header gives, are not counted).
static int ReadMPEGHeader(const uint8_t* header, MPEGFrame* frame) {
    static const int kBitRates[2][3][15] = {
        // MPEG 1: layer I, II, III, in kbit/s.
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        // MPEG 2 and 2.5.
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    };
    static const int kSampleRates[3] = {44100, 48000, 32000};
    if (header[0] != 0xff || (header[1] & 0xe0) != 0xe0) return 0;
    frame->version = (header[1] >> 3) & 3;
    frame->layer = (header[1] >> 1) & 3;
    const int bitRateIndex = header[2] >> 4;
    const int sampleRateIndex = (header[2] >> 2) & 3;
    if (frame->version == 1 || frame->layer == 0 || bitRateIndex == 0 || bitRateIndex == 15 ||
        sampleRateIndex == 3 || (header[3] & 3) == 2) {
        return 0;
    }
    const int mpeg1 = frame->version == 3;
    const int layerRow = 3 - frame->layer;  // 0 layer I, 1 layer II, 2 layer III
    const int bitRate = kBitRates[mpeg1 ? 0 : 1][layerRow][bitRateIndex] * 1000;
    frame->sampleRate = kSampleRates[sampleRateIndex] >> (mpeg1 ? 0 : frame->version == 2 ? 1 : 2);
    const int padding = (header[2] >> 1) & 1;
    if (layerRow == 0) {
        frame->length = (12 * bitRate / frame->sampleRate + padding) * 4;
    } else {
        const int perSample = layerRow == 2 && !mpeg1 ? 72 : 144;
        frame->length = perSample * bitRate / frame->sampleRate + padding;
    }
    return frame->length > 4;
}

// Whether kChainedFrames frames of one stream follow one another from at on.
static int FramesChainFrom(const uint8_t* bytes, int64_t count, int64_t at) {
    MPEGFrame first;
    if (at + 4 > count || !ReadMPEGHeader(bytes + at, &first)) return 0;
    at += first.length;
    for (int chained = 1; chained < kChainedFrames; ++chained) {
        MPEGFrame next;
        if (at + 4 > count || !ReadMPEGHeader(bytes + at, &next) || next.version != first.version ||
            next.layer != first.layer || next.sampleRate != first.sampleRate) {
            return 0;
        }
        at += next.length;
    }
    return 1;
}

HVXMediaFormat HVXMediaSniffFormat(int descriptor, int64_t size) {
    const int64_t start = AfterID3Tags(descriptor, size);
    uint8_t window[kWindowSize];
    const int64_t left = size - start;
    const int64_t count = left > 0 ? ReadUpTo(descriptor, start, window,
                                              left < kWindowSize ? (size_t)left : kWindowSize)
                                   : 0;
    if (count <= 0) return kHVXMediaFormatNone;
    const HVXMediaFormat container = ContainerFormat(window, count);
    if (container != kHVXMediaFormatNone) return container;
    for (int64_t at = 0; at + 4 <= count; ++at) {
        if (FramesChainFrom(window, count, at)) return kHVXMediaFormatMP3;
    }
    return kHVXMediaFormatNone;
}
