#pragma once
/*
 * The audio format and buffer descriptions that the audio-file layer, the analyzers and the
 * engines exchange, as plain C structs of our own with the field names the rest of the code
 * uses. They carry no behaviour: a format says how PCM is laid out, a buffer list points at
 * caller-owned memory. Usable from C and C++ alike.
 *
 * AudioBufferList ends in a one-element array: a list of n buffers is allocated with
 * HVXAudioBufferListSize(n) bytes.
 */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t UInt8;
typedef uint16_t UInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef int32_t OSStatus;
typedef uint32_t AudioFormatID;
typedef uint32_t AudioFormatFlags;

typedef struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
} AudioStreamBasicDescription;

typedef struct AudioBuffer {
    UInt32 mNumberChannels;  // interleaved channels in mData
    UInt32 mDataByteSize;    // capacity on the way in, bytes written on the way out
    void* mData;
} AudioBuffer;

typedef struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
} AudioBufferList;

// Bytes needed for a list of n buffers (at least the one the struct declares).
static inline size_t HVXAudioBufferListSize(UInt32 n) {
    return offsetof(AudioBufferList, mBuffers) + (n > 0 ? n : 1) * sizeof(AudioBuffer);
}

// Only mSampleTime is used; the other fields stay zero.
typedef struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    UInt32 mFlags;
    UInt32 mReserved;
} AudioTimeStamp;

// Format identifiers (four-character codes).
enum {
    kAudioFormatLinearPCM = 0x6C70636D,      // 'lpcm'
    kAudioFormatMPEGLayer3 = 0x2E6D7033,     // '.mp3'
    kAudioFormatMPEG4AAC = 0x61616320,       // 'aac '
    kAudioFormatAppleLossless = 0x616C6163,  // 'alac'
    kAudioFormatFLAC = 0x666C6163,           // 'flac'
};

// Format flags.
enum {
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsAlignedHigh = 1u << 4,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
    kAudioFormatFlagIsNonMixable = 1u << 6,
    kLinearPCMFormatFlagIsFloat = kAudioFormatFlagIsFloat,
    kLinearPCMFormatFlagIsBigEndian = kAudioFormatFlagIsBigEndian,
    kLinearPCMFormatFlagIsSignedInteger = kAudioFormatFlagIsSignedInteger,
    kLinearPCMFormatFlagIsPacked = kAudioFormatFlagIsPacked,
    kLinearPCMFormatFlagIsNonInterleaved = kAudioFormatFlagIsNonInterleaved,
    kAudioFormatFlagsNativeFloatPacked = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked,
};

#ifdef __cplusplus
}
#endif
