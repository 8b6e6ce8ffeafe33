/*
 * Checks the counting of clipped runs against hand-made sample blocks. The first test builds a
 * fresh interleaved block and a fresh analyzer for each table row, so every expected count stands
 * for one block alone. The second keeps one analyzer through several calls to check that counts
 * add up, that separate channel buffers work and that unusable buffers change nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Harmovexia/analysisqueue/HVXClippedPeaksAnalyzer.h"

namespace {

// One block of `frames` frames, every channel silent except the given runs of 1.0.
struct ClipBlock {
    const char* name;
    UInt32 frames;
    UInt32 channels;
    std::vector<std::pair<UInt32, UInt32>> runs;  // (channel, first sample), length in `length`
    UInt32 length;
    float value;
    uint64_t expected;
};

// Returns the count for this block only, since the analyzer is made here and sees nothing else.
// Runs that would pass the end of the block are cut at its last frame.
uint64_t countBlock(const ClipBlock& block) {
    std::vector<float> samples(size_t(block.frames) * block.channels, 0.0f);
    for (const auto& [channel, first] : block.runs) {
        for (UInt32 i = first; i < first + block.length && i < block.frames; ++i) {
            // Samples are interleaved by frame: channel 5 of 6 at frame 10 is element 10 * 6 + 5 =
            // 65.
            samples[size_t(i) * block.channels + channel] = block.value;
        }
    }
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {block.channels, UInt32(samples.size() * sizeof(float)), samples.data()};
    HVXClippedPeaksAnalyzer analyzer;
    analyzer.analyzeFrames(block.frames, &list);
    return analyzer.numberOfClippedPeaks();
}

}  // namespace

// The rows sit on both sides of each limit. Three samples in a row count and two do not. In a
// block of 512 a run may start at sample 3 but not 2, and may end at 509 but not 510, so a run
// touching either edge is left out. The level that counts lies between 0.996 and 0.997, whatever
// the sign.
TEST(HVXClippedPeaksAnalyzerTest, CountsRunsOfEachBlockOnItsOwn) {
    const float nan = std::nanf("");
    const ClipBlock blocks[] = {
        {"samples 10-12 at 1.0", 512, 1, {{0, 10}}, 3, 1.0f, 1},
        {"samples 10-11 only", 512, 1, {{0, 10}}, 2, 1.0f, 0},
        {"run 0-5 at the block start", 512, 1, {{0, 0}}, 6, 1.0f, 0},
        {"run from sample 2", 512, 1, {{0, 2}}, 4, 1.0f, 0},
        {"run from sample 3", 512, 1, {{0, 3}}, 4, 1.0f, 1},
        {"run ending at 509", 512, 1, {{0, 500}}, 10, 1.0f, 1},
        {"run ending at 510", 512, 1, {{0, 500}}, 11, 1.0f, 0},
        {"run open at the block end", 512, 1, {{0, 500}}, 12, 1.0f, 0},
        {"right channel of stereo", 512, 2, {{1, 100}}, 5, 1.0f, 1},
        {"both channels of stereo", 512, 2, {{0, 100}, {1, 300}}, 5, 1.0f, 2},
        {"two runs in one channel", 512, 1, {{0, 20}, {0, 40}}, 5, 1.0f, 2},
        {"-0.998 is clipped", 512, 1, {{0, 10}}, 3, -0.998f, 1},
        {"0.997 is clipped", 512, 1, {{0, 10}}, 3, 0.997f, 1},
        {"0.996 is not", 512, 1, {{0, 10}}, 3, 0.996f, 0},
        {"NaN is not", 512, 1, {{0, 10}}, 3, nan, 0},
        {"all clipped", 512, 2, {{0, 0}, {1, 0}}, 512, 1.0f, 0},
        {"six channels, the last one", 64, 6, {{5, 10}}, 3, 1.0f, 1},
    };
    for (const ClipBlock& block : blocks) {
        SCOPED_TRACE(block.name);
        EXPECT_EQ(countBlock(block), block.expected);
    }
}

TEST(HVXClippedPeaksAnalyzerTest, AddsUpBlocksAndIgnoresEmptyOrShortBuffers) {
    HVXClippedPeaksAnalyzer analyzer;
    std::vector<float> left(32, 0.0f), right(32, 0.0f);
    // The left run covers samples 5-8 and the right one 15-18, both clear of the block's edges.
    for (int i = 5; i < 9; ++i) left[size_t(i)] = right[size_t(i) + 10] = 1.0f;

    // One buffer per channel counts each channel in place.
    std::vector<char> storage(HVXAudioBufferListSize(2));
    // AudioBufferList declares room for a single buffer, so a list of two needs larger storage of
    // its own.
    auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
    list->mNumberBuffers = 2;
    list->mBuffers[0] = {1, UInt32(left.size() * sizeof(float)), left.data()};
    list->mBuffers[1] = {1, UInt32(right.size() * sizeof(float)), right.data()};
    analyzer.analyzeFrames(32, list);
    EXPECT_EQ(analyzer.numberOfClippedPeaks(), 2u);

    // A second block adds to the count.
    analyzer.analyzeFrames(32, list);
    EXPECT_EQ(analyzer.numberOfClippedPeaks(), 4u);

    // No frames, no data, no bytes or no channels: nothing is read.
    list->mNumberBuffers = 1;
    analyzer.analyzeFrames(0, list);
    list->mBuffers[0].mNumberChannels = 0;
    analyzer.analyzeFrames(32, list);
    list->mBuffers[0] = {1, 0, left.data()};
    analyzer.analyzeFrames(32, list);
    list->mBuffers[0] = {1, 128, nullptr};
    analyzer.analyzeFrames(32, list);
    EXPECT_EQ(analyzer.numberOfClippedPeaks(), 4u);

    // A frame count beyond the buffer is cut to what it holds: the run at 5-8 still counts.
    list->mBuffers[0] = {1, UInt32(12 * sizeof(float)), left.data()};
    // Twelve floats remain, and the run ending at 8 still leaves three samples after it, as 509
    // does in a block of 512. The count goes from 4 to 5.
    analyzer.analyzeFrames(100000, list);
    EXPECT_EQ(analyzer.numberOfClippedPeaks(), 5u);
    EXPECT_TRUE(analyzer.finishAnalysis());
}
