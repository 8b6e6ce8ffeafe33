#pragma once
// Shared helpers of the audio-file tests: a per-test folder, raw file bytes, captured log
// output, and reading a whole file through the interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audiofile/HVXAudioFile.h"
#include "tests/support/HVXTestSupport.h"

// A temporary folder per test; file(name) is a path inside it.
class HVXAudioFileFolderTest : public HVXTemporaryFolderTest {
protected:
    std::string file(const std::string& name) {
        return path(QString::fromStdString(name)).toStdString();
    }
};

inline std::vector<unsigned char> HVXLoadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void HVXSaveBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// Ends a testing::internal::CaptureStdout() and returns what was printed.
inline std::string HVXCapturedStdout() {
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

inline AudioStreamBasicDescription HVXFloatFormat(double rate, UInt32 channels,
                                                  bool interleaved = true) {
    AudioStreamBasicDescription asbd{};
    asbd.mSampleRate = rate;
    asbd.mFormatID = kAudioFormatLinearPCM;
    asbd.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
    if (!interleaved) asbd.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
    asbd.mBitsPerChannel = 32;
    asbd.mChannelsPerFrame = channels;
    asbd.mBytesPerFrame = interleaved ? 4 * channels : 4;
    asbd.mBytesPerPacket = asbd.mBytesPerFrame;
    asbd.mFramesPerPacket = 1;
    return asbd;
}

struct HVXReadResult {
    OSStatus status = 0;
    std::vector<float> samples;  // interleaved
    std::vector<UInt32> blockFrames;
    SInt64 lengthFrames = 0;
    AudioStreamBasicDescription fileFormat{};
};

// Reads from the handle's current position to the end in blocks of blockFrames, as the
// analysis pipeline does (one interleaved float buffer with `channels` channels).
inline HVXReadResult HVXReadRest(HVXAudioFile* file, UInt32 channels, UInt32 blockFrames = 512,
                                 int maxBlocks = 1 << 22) {
    HVXReadResult result;
    std::vector<float> block(static_cast<size_t>(blockFrames) * channels);
    for (int n = 0; n < maxBlocks; ++n) {
        AudioBufferList list{};
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = channels;
        list.mBuffers[0].mDataByteSize = static_cast<UInt32>(block.size() * sizeof(float));
        list.mBuffers[0].mData = block.data();
        UInt32 frames = blockFrames;
        result.status = HVXAudioFileRead(file, &frames, &list);
        if (result.status != 0 || frames == 0) break;
        result.blockFrames.push_back(frames);
        result.samples.insert(result.samples.end(), block.begin(),
                              block.begin() + static_cast<long>(frames) * channels);
    }
    return result;
}

// Opens path, reads it whole at rate (0: the file's own) with the file's channel count
// (or `channels` when not 0).
inline HVXReadResult HVXReadFile(const std::string& path, double rate = 44100.0,
                                 UInt32 channels = 0, UInt32 blockFrames = 512) {
    HVXReadResult result;
    HVXAudioFile* file = nullptr;
    result.status = HVXAudioFileOpen(&file, path.c_str());
    if (result.status != 0) return result;
    HVXAudioFileGetFileStreamFormat(file, &result.fileFormat);
    HVXAudioFileGetLengthFrames(file, &result.lengthFrames);
    const UInt32 c = channels ? channels : result.fileFormat.mChannelsPerFrame;
    const AudioStreamBasicDescription format =
        HVXFloatFormat(rate > 0 ? rate : result.fileFormat.mSampleRate, c);
    result.status = HVXAudioFileSetReadStreamFormat(file, &format);
    if (result.status == 0) {
        HVXReadResult read = HVXReadRest(file, c, blockFrames);
        result.status = read.status;
        result.samples = std::move(read.samples);
        result.blockFrames = std::move(read.blockFrames);
    }
    HVXAudioFileDispose(file);
    return result;
}
