#pragma once
/*
 * The information frame that MP3 encoders put before the audio: the "Xing" or "Info" tag with its
 * LAME extension (encoder id "LAME", "Lavc" or "Lavf"), which records the encoder version, the
 * encoder delay and padding for gapless playback, and a CRC-16 over the frame.
 *
 * HVXLameInfoHeaderLoad reports what the first MPEG frame of a file holds; HVXLameInfoHeaderUpdate
 * rewrites parts of it in place, writing back only the bytes from the frame start to the last one
 * changed. Both read only the first 64 KiB after the ID3 tag and never read outside them. A file
 * that cannot be opened, holds no MPEG frames, is not layer III or has no tag gives the record as
 * far as it got (the rest zero).
 *
 * An update whose write does not reach the file (read-only file, failed positioning or write)
 * sets `writeFailed` and returns what the file holds after all. An update never changes the
 * information frame's channel mode across single channel and the other modes: that would move the
 * tag (the side information changes size), so such a change is left out and `infoFrameDiffers`
 * tells the mode the frame kept.
 */
#include <stdbool.h>
#include <stdint.h>

#include "audiofile/HVXAudioFileAPI.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HVXLameInfoHeader {
    bool layer3Found;
    bool isXing;
    bool isInfo;
    bool hasLameTag;
    int32_t encoderDelay;    // samples, 12 bits in the file
    int32_t encoderPadding;  // samples, 12 bits in the file
    int32_t totalDelay;      // encoderDelay + 529
    bool infoFrameDiffers;   // the information frame's channel mode differs from the next frame's
    int32_t channelMode;     // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    bool crcValid;           // load only
    char encoderVersion[10];
    bool writeFailed;  // update only: the changes did not reach the file
} HVXLameInfoHeader;

// The frame size in bytes of an MPEG audio frame header, 0 when the header is invalid.
HVX_AUDIOFILE_API int32_t GetMpegFrameSize(uint32_t header);
// Sync set, layer not 0, bit-rate index not 15, sample-rate index not 3 (free format passes).
HVX_AUDIOFILE_API bool CheckHeader(uint32_t header);
// Big-endian 32 bits at index, or their top 24 bits; 0 unless index + 4 <= size.
HVX_AUDIOFILE_API uint32_t Read4Bytes(const uint8_t* bytes, int64_t size, int64_t index);
HVX_AUDIOFILE_API uint32_t Read3Bytes(const uint8_t* bytes, int64_t size, int64_t index);
// First index of three valid frames in a row (the position after the third inside too), or -1.
HVX_AUDIOFILE_API int64_t FindMp3Data(const uint8_t* bytes, int64_t size);

HVX_AUDIOFILE_API HVXLameInfoHeader HVXLameInfoHeaderLoad(const char* filePath);
// encoderDelay and encoderPadding: -1 (or any negative value) keeps the stored value, values
// above 4095 store 4095.
HVX_AUDIOFILE_API HVXLameInfoHeader
HVXLameInfoHeaderUpdate(const char* filePath, bool removeLameTag, bool setEncoderVersion,
                        const char* encoderVersion, int32_t encoderDelay, int32_t encoderPadding,
                        bool differentChannelMode, bool setTagId, bool useXingId, bool validCrc);

#ifdef __cplusplus
}
#endif
