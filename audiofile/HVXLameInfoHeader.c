/*
 * Reads and edits the Xing or Info frame at the head of an MP3 file, which carries the encoder's
 * name, delay and padding. Loading and updating both begin with FindTag, which fills a 64 KiB
 * buffer from behind the ID3 tag and locates the frame. Loading decodes fields from that buffer;
 * updating changes them there, computes the CRC last because it covers the other edits, and writes
 * back a single range without changing the file's length. Positions are offsets into the buffer,
 * so a file position is id3Size plus the offset.
 */
#include "HVXLameInfoHeader.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

enum {
    kBufferSize = 65536,
    kMinimumAfterFrame = 200,
    // The kTag offsets count from the first byte of the Xing or Info id, not from the start of the
    // frame.
    kTagVersionOffset = 120,
    kTagVersionLength = 9,
    kTagDelayOffset = 141,
    kTagCrcOffset = 154,
    // From offset 120 up to 156, thus from the encoder's name through the two CRC bytes.
    kRemovedLameBytes = 36,
    kDecoderDelay = 529,
    kDefaultEncoderDelay = 576,
    // The largest value that fits the 12 bits each of delay and padding has.
    kMaxDelay = 4095,
};

// kbit/s by [lsf][layer − 1][index].
static const int16_t kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
// The MPEG-1 rates; GetMpegFrameSize halves them for MPEG-2 and quarters them for MPEG-2.5.
static const int32_t kSampleRates[3] = {44100, 48000, 32000};

static int VersionBits(uint32_t h) { return (int)((h >> 19) & 3); }
// The field counts backwards: 3 is layer 1, 1 is layer 3, and 0 gives the invalid 4.
static int Layer(uint32_t h) { return 4 - (int)((h >> 17) & 3); }  // 4: invalid
static int BitRateIndex(uint32_t h) { return (int)((h >> 12) & 15); }
static int SampleRateIndex(uint32_t h) { return (int)((h >> 10) & 3); }
static int Padding(uint32_t h) { return (int)((h >> 9) & 1); }
static int ChannelMode(uint32_t h) { return (int)((h >> 6) & 3); }
// 0 for MPEG-1, 1 for the lower sample rates; used both as a table index and as a shift count.
static int Lsf(uint32_t h) { return VersionBits(h) == 3 ? 0 : 1; }
static int IsMpeg25(uint32_t h) { return VersionBits(h) == 0; }

// The bytes between the frame header and the tag. The mode is passed separately so that an update
// can try one that the header does not hold yet. Mode 3 is mono.
static int SideInfoSize(uint32_t h, int mode) {
    if (Lsf(h) == 0) return mode == 3 ? 17 : 32;
    return mode == 3 ? 9 : 17;
}

bool CheckHeader(uint32_t h) {
    // The comparison is true exactly when the top 11 bits, the sync word, are all set. Bit rate
    // index 0 passes here, but GetMpegFrameSize gives no size for it.
    return h > 0xFFDFFFFFu && Layer(h) != 4 && BitRateIndex(h) != 15 && SampleRateIndex(h) != 3;
}

// The length in bytes with the header included, or 0 when it cannot be told. 0xFFFB9000 is MPEG-1
// layer 3 at 128 kbit/s and 44100 Hz: 128 * 144000 / 44100 = 417, and 418 with the padding bit.
int32_t GetMpegFrameSize(uint32_t h) {
    if (!CheckHeader(h) || BitRateIndex(h) == 0) return 0;
    const int lsf = Lsf(h);
    const int32_t rate = kSampleRates[SampleRateIndex(h)] >> (lsf + IsMpeg25(h));
    const int32_t bitRate = kBitRates[lsf][Layer(h) - 1][BitRateIndex(h)];
    switch (Layer(h)) {
        case 1:
            // Layer 1 is counted in slots of 4 bytes, so the division is cut to whole slots first
            // and padding adds 4 bytes.
            return (bitRate * 12000 / rate + Padding(h)) * 4;
        case 2:
            return bitRate * 144000 / rate + Padding(h);
        default:
            // Layer 3 frames at the lower rates hold half as many samples, hence the doubled
            // divisor: 64 kbit/s at 22050 Hz gives 208 bytes.
            return bitRate * 144000 / (rate << lsf) + Padding(h);
    }
}

// Big-endian. Outside the data it returns 0, which CheckHeader rejects, so a search may run up to
// the end without a test of its own.
uint32_t Read4Bytes(const uint8_t* bytes, int64_t size, int64_t index) {
    if (!bytes || index < 0 || index > size - 4) return 0;
    const uint8_t* p = bytes + index;
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Reads four bytes and drops the last, so the byte after the field must be inside the data as
// well.
uint32_t Read3Bytes(const uint8_t* bytes, int64_t size, int64_t index) {
    return Read4Bytes(bytes, size, index) >> 8;
}

// Returns the first offset from which three frames follow one another, or -1. A sync pattern can
// occur by chance in other data; three whose sizes lead from one to the next hardly do.
int64_t FindMp3Data(const uint8_t* bytes, int64_t size) {
    if (!bytes || size < 5) return -1;
    for (int64_t i = 0; i <= size - 5; ++i) {
        int64_t position = i;
        int found = 0;
        for (; found < 3; ++found) {
            const int32_t frameSize = GetMpegFrameSize(Read4Bytes(bytes, size, position));
            // Each frame must end before the data does, so the header position after it is still
            // inside.
            if (frameSize == 0 || frameSize >= size - position) break;
            position += frameSize;
        }
        if (found == 3) return i;
    }
    return -1;
}

// CRC-16 with the polynomial 0x8005 in reflected form (0xA001), initial value 0, no final XOR.
static uint16_t Crc16(const uint8_t* bytes, int64_t count) {
    uint16_t crc = 0;
    for (int64_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// Only the first four characters count; the version text follows them.
static bool IsEncoderId(const uint8_t* id) {
    return memcmp(id, "LAME", 4) == 0 || memcmp(id, "Lavc", 4) == 0 || memcmp(id, "Lavf", 4) == 0;
}

// What the common start of load and update finds.
typedef struct Frame {
    uint8_t* buffer;     // kBufferSize bytes, zero beyond the file
    int64_t validBytes;  // bytes of the buffer that came from the file
    int64_t id3Size;
    int64_t start;  // the information frame
    int32_t size;
    uint32_t header;
    int64_t tag;  // the tag's first byte
    // Fixes where the tag lies, so an update must not pick a channel mode that changes it.
    int sideInfo;
    // The header of the frame after the information frame; its channel mode is taken as the
    // stream's.
    uint32_t nextHeader;
} Frame;

// Reads the first 64 KiB after the ID3 tag and finds the information tag. False when the work
// ends early; the record then holds what was found.
static bool FindTag(FILE* file, Frame* frame, HVXLameInfoHeader* record) {
    uint8_t id3[10];
    frame->id3Size = 0;
    // The four size bytes carry 7 bits each and leave out the 10-byte header: 0, 0, 2, 1 mean 2 *
    // 128 + 1 + 10 = 267. Without a tag the search starts at the file's first byte.
    if (fread(id3, 1, sizeof id3, file) == sizeof id3 && memcmp(id3, "ID3", 3) == 0) {
        // The size bytes are taken whole, as the tag's writers expect of readers.
        frame->id3Size =
            ((int64_t)id3[6] << 21 | (int64_t)id3[7] << 14 | (int64_t)id3[8] << 7 | id3[9]) + 10;
    }
    frame->validBytes = 0;
    if (fseeko(file, (off_t)frame->id3Size, SEEK_SET) == 0) {
        frame->validBytes = (int64_t)fread(frame->buffer, 1, kBufferSize, file);
    }
    // Searches the whole buffer, not just validBytes: the zeros behind a short file form no
    // header, but they let its third frame count even when it ends exactly at the end of the file.
    frame->start = FindMp3Data(frame->buffer, kBufferSize);
    if (frame->start < 0) return false;
    frame->header = Read4Bytes(frame->buffer, kBufferSize, frame->start);
    frame->size = GetMpegFrameSize(frame->header);
    if (frame->size == 0 || Layer(frame->header) != 3) return false;
    record->layer3Found = true;
    record->channelMode = ChannelMode(frame->header);
    frame->sideInfo = SideInfoSize(frame->header, ChannelMode(frame->header));
    frame->tag = frame->start + 4 + frame->sideInfo;
    // Keeps the tag inside the buffer: its CRC ends at most 4 + 32 + 156 = 192 bytes after the
    // start of the frame.
    if (frame->start + kMinimumAfterFrame > kBufferSize) return false;
    const uint8_t* id = frame->buffer + frame->tag;
    if (memcmp(id, "Xing", 4) != 0 && memcmp(id, "Info", 4) != 0) return false;
    frame->nextHeader = Read4Bytes(frame->buffer, kBufferSize, frame->start + frame->size);
    return true;
}

static void TakeTagId(const Frame* frame, HVXLameInfoHeader* record) {
    record->isXing = memcmp(frame->buffer + frame->tag, "Xing", 4) == 0;
    record->isInfo = memcmp(frame->buffer + frame->tag, "Info", 4) == 0;
}

static void TakeEncoderVersion(const Frame* frame, HVXLameInfoHeader* record) {
    // Copies 9 bytes and adds a terminator, as the stored name need not end in a zero.
    memcpy(record->encoderVersion, frame->buffer + frame->tag + kTagVersionOffset,
           kTagVersionLength);
    record->encoderVersion[kTagVersionLength] = '\0';
}

// From the frame's first byte up to the stored CRC, which is left out: 4 header bytes, the side
// information and 154 bytes of tag. MPEG-1 stereo gives 190.
static int64_t CrcLength(const Frame* frame) { return frame->sideInfo + 158; }

static HVXLameInfoHeader Load(FILE* file) {
    HVXLameInfoHeader record;
    memset(&record, 0, sizeof record);
    Frame frame;
    memset(&frame, 0, sizeof frame);
    frame.buffer = calloc(kBufferSize, 1);
    // The record may be partly filled here: layer3Found and the channel mode are set even when the
    // frame holds no tag.
    if (!frame.buffer || !FindTag(file, &frame, &record)) {
        free(frame.buffer);
        return record;
    }
    TakeTagId(&frame, &record);
    const int nextMode = ChannelMode(frame.nextHeader);
    // Also set when a small frame precedes a larger one: at 48000 Hz, 48 kbit/s gives 144 bytes
    // and 128 kbit/s gives 384.
    record.infoFrameDiffers = nextMode != ChannelMode(frame.header) ||
                              (frame.size <= 156 && GetMpegFrameSize(frame.nextHeader) > 156);
    record.channelMode = nextMode;
    if (IsEncoderId(frame.buffer + frame.tag + kTagVersionOffset)) {
        record.hasLameTag = true;
        TakeEncoderVersion(&frame, &record);
        // Two 12-bit numbers in three bytes: 0x240480 is a delay of 0x240 = 576 and a padding of
        // 0x480 = 1152.
        const uint32_t delays = Read3Bytes(frame.buffer, kBufferSize, frame.tag + kTagDelayOffset);
        record.encoderDelay = (int32_t)(delays >> 12);
        record.encoderPadding = (int32_t)(delays & 0xFFF);
        const uint32_t stored =
            Read4Bytes(frame.buffer, kBufferSize, frame.tag + kTagCrcOffset) >> 16;
        record.crcValid = stored == Crc16(frame.buffer + frame.start, CrcLength(&frame));
        record.totalDelay = record.encoderDelay + kDecoderDelay;
    } else {
        // Without a known encoder name the delay bytes are not trusted to be there, so the default
        // is reported: 576 + 529 = 1105 in total, with padding 0.
        record.encoderDelay = kDefaultEncoderDelay;
        record.totalDelay = kDefaultEncoderDelay + kDecoderDelay;
    }
    free(frame.buffer);
    return record;
}

// A null path or a file that cannot be opened gives a record of zeros, with layer3Found false.
HVXLameInfoHeader HVXLameInfoHeaderLoad(const char* filePath) {
    HVXLameInfoHeader record;
    memset(&record, 0, sizeof record);
    FILE* file = filePath ? fopen(filePath, "rb") : NULL;
    if (!file) return record;
    record = Load(file);
    fclose(file);
    return record;
}

// Negative values all become -1, which tells the update to keep what is stored; 5000 becomes 4095.
static int32_t ClampDelay(int32_t value) {
    if (value < 0) return -1;
    return value > kMaxDelay ? kMaxDelay : value;
}

static void WriteBigEndian(uint8_t* p, uint32_t value, int count) {
    for (int i = 0; i < count; ++i) p[i] = (uint8_t)(value >> (8 * (count - 1 - i)));
}

static int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }

// What the file holds, marked as a failed update.
static HVXLameInfoHeader FailedUpdate(const char* filePath) {
    // Read again from disk, so the record describes the file as it is and not the edits that
    // failed to reach it.
    HVXLameInfoHeader record = HVXLameInfoHeaderLoad(filePath);
    record.writeFailed = true;
    return record;
}

HVXLameInfoHeader HVXLameInfoHeaderUpdate(const char* filePath, bool removeLameTag,
                                          bool setEncoderVersion, const char* encoderVersion,
                                          int32_t encoderDelay, int32_t encoderPadding,
                                          bool differentChannelMode, bool setTagId, bool useXingId,
                                          bool validCrc) {
    HVXLameInfoHeader record;
    memset(&record, 0, sizeof record);
    if (!filePath) return record;
    // Opens for changes in place: the file must exist and is not truncated.
    FILE* file = fopen(filePath, "r+b");
    if (!file) return FailedUpdate(filePath);
    Frame frame;
    memset(&frame, 0, sizeof frame);
    frame.buffer = calloc(kBufferSize, 1);
    // Without a tag nothing is written, and writeFailed stays false because there was nothing to
    // update.
    if (!frame.buffer || !FindTag(file, &frame, &record)) {
        free(frame.buffer);
        fclose(file);
        return record;
    }
    uint8_t* const tag = frame.buffer + frame.tag;
    // The end of the range to write back, exclusive. It starts behind the header, which is
    // rewritten in every case, and each edit below may push it further.
    int64_t changedEnd = frame.start + 4;

    if (setTagId) {
        memcpy(tag, useXingId ? "Xing" : "Info", 4);
        changedEnd = Max64(changedEnd, frame.tag + 4);
    }
    // After the id has been replaced, so the record shows the new one.
    TakeTagId(&frame, &record);
    const int nextMode = ChannelMode(frame.nextHeader);
    record.channelMode = nextMode;

    if (IsEncoderId(tag + kTagVersionOffset)) {
        if (removeLameTag) {
            const int64_t frameEnd = frame.start + frame.size;
            int64_t count = frameEnd - (frame.tag + kTagVersionOffset);
            // Cut at the end of the frame so that the next frame's header survives. In a mono
            // MPEG-1 frame of 144 bytes the name starts at 4 + 17 + 120 = 141, so only 3 bytes are
            // cleared.
            if (count > kRemovedLameBytes) count = kRemovedLameBytes;
            if (count > 0) {
                memset(tag + kTagVersionOffset, 0, (size_t)count);
                changedEnd = Max64(changedEnd, frame.tag + kTagVersionOffset + count);
            }
        } else {
            // Stays false after a removal, which keeps the steps below from writing a version,
            // delays or a CRC into the cleared bytes.
            record.hasLameTag = true;
        }
    }
    if (record.hasLameTag) {
        if (setEncoderVersion && encoderVersion && encoderVersion[0] != '\0') {
            // Cleared first, so a shorter name leaves no remains of the old one; a longer name is
            // cut to 9 characters.
            memset(tag + kTagVersionOffset, 0, kTagVersionLength);
            size_t length = strlen(encoderVersion);
            if (length > kTagVersionLength) length = kTagVersionLength;
            memcpy(tag + kTagVersionOffset, encoderVersion, length);
            changedEnd = Max64(changedEnd, frame.tag + kTagVersionOffset + kTagVersionLength);
        }
        TakeEncoderVersion(&frame, &record);
    }

    const int ownMode = ChannelMode(frame.header);
    // To differ from the next frame, a mode that already differs is kept, and an equal one has its
    // lowest bit flipped: 0 and 1 swap, as do 2 and 3. Otherwise the next frame's mode is copied.
    int mode = differentChannelMode ? (ownMode == nextMode ? nextMode ^ 1 : ownMode) : nextMode;
    // Going to or from mono would change the side information size and move the tag away from its
    // bytes. With both frames mono, the flip to 2 would need 32 bytes instead of 17, so the frame
    // stays mono.
    if (SideInfoSize(frame.header, mode) != frame.sideInfo) mode = ownMode;
    frame.header = (frame.header & ~0xC0u) | (uint32_t)mode << 6;
    WriteBigEndian(frame.buffer + frame.start, frame.header, 4);
    // Tells what was achieved, which can be false although a different mode was asked for.
    record.infoFrameDiffers = mode != nextMode;

    if (record.hasLameTag) {
        const uint32_t stored = Read3Bytes(frame.buffer, kBufferSize, frame.tag + kTagDelayOffset);
        int32_t delay = (int32_t)(stored >> 12);
        int32_t padding = (int32_t)(stored & 0xFFF);
        if (ClampDelay(encoderDelay) >= 0) delay = ClampDelay(encoderDelay);
        if (ClampDelay(encoderPadding) >= 0) padding = ClampDelay(encoderPadding);
        WriteBigEndian(tag + kTagDelayOffset, (uint32_t)delay << 12 | (uint32_t)padding, 3);
        // Must follow the edits to the header, id, version and delays, since all of them lie in
        // the bytes it covers.
        const uint16_t crc = Crc16(frame.buffer + frame.start, CrcLength(&frame));
        // When an invalid CRC is wanted, 0 is stored, or 1 if the real CRC is 0, so the two cannot
        // match by accident.
        WriteBigEndian(tag + kTagCrcOffset, validCrc ? crc : (crc == 0 ? 1 : 0), 2);
        changedEnd = Max64(changedEnd, frame.tag + kTagCrcOffset + 2);
        record.encoderDelay = delay;
        record.encoderPadding = padding;
    }
    record.totalDelay = record.encoderDelay + kDecoderDelay;

    // Never past the file's end: the buffer's zero fill is not the file's.
    if (changedEnd > frame.validBytes) changedEnd = frame.validBytes;
    // Compared before the cast, because validBytes can lie before the frame's start and the
    // difference would then be negative.
    const size_t count = changedEnd > frame.start ? (size_t)(changedEnd - frame.start) : 0;
    // Flushed as part of the test, since a full disk may show only when buffered bytes are pushed
    // out.
    const bool written =
        count == 0 ||
        (fseeko(file, (off_t)(frame.id3Size + frame.start), SEEK_SET) == 0 &&
         fwrite(frame.buffer + frame.start, 1, count, file) == count && fflush(file) == 0);
    free(frame.buffer);
    // Closed whether or not the write worked, and its result counts because closing can report a
    // late write error.
    const bool closed = fclose(file) == 0;
    if (!written || !closed) return FailedUpdate(filePath);
    return record;
}
