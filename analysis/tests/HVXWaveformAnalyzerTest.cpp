/*
 * Checks how HVXWaveformAnalyzer turns audio blocks into a spectrum record of left and right
 * levels, and how the HVXAudioSpectrum functions resize and warp such a record. In these tests a
 * block of 512 frames fills one bucket, and the record grows as buckets are added until
 * finishAnalysis cuts it to the number used. The warping test moves beats to even distances, and
 * falls back to a plain copy when the beats make no sense.
 */
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/HVXAudioSpectrum.h"
#include "analysis/HVXWaveformAnalyzer.h"
#include "tests/support/HVXTestSupport.h"

namespace {

void FeedBlock(HVXWaveformAnalyzer& analyzer, const std::vector<float>& interleaved,
               UInt32 channels) {
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {channels, static_cast<UInt32>(interleaved.size() * sizeof(float)),
                        const_cast<float*>(interleaved.data())};
    // The whole vector goes in as one block. The lower bound of 1 keeps a channel count of zero
    // from dividing by zero.
    analyzer.analyzeFrames(static_cast<UInt32>(interleaved.size() / std::max(channels, 1u)), &list);
}

// Lets unique_ptr release records from HVXAudioSpectrumCreate with their own dispose function,
// also when a failed assertion leaves the test early.
struct SpectrumDeleter {
    void operator()(HVXAudioSpectrum* spectrum) const { HVXAudioSpectrumDispose(spectrum); }
};
using Spectrum = std::unique_ptr<HVXAudioSpectrum, SpectrumDeleter>;

}  // namespace

TEST(HVXWaveformAnalyzer, GrowsByWholeStepsAndTrimsAtTheEnd) {
    // An expected length of 10 starts with 11 buckets: 7 blocks fit, while 12 do not and add one
    // step, 11 + 1024 = 1035. A negative length ends up with a single step of 1024, and a huge one
    // is held to 87857 instead of being allocated as asked.
    struct Row {
        long long expected;
        int fed;
        long long whileFeeding;
    } rows[] = {{10, 12, 1035}, {10, 7, 11}, {-5, 3, 1024}, {1LL << 40, 2, 87857}};
    // 1024 floats in two channels are 512 frames.
    const std::vector<float> block(1024, 0.25f);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        auto analyzer = HVXWaveformAnalyzer::analyzerWithAudioLength(row.expected);
        for (int i = 0; i < row.fed; ++i) FeedBlock(*analyzer, block, 2);
        EXPECT_EQ(analyzer->spectrum()->size, row.whileFeeding);
        EXPECT_TRUE(analyzer->finishAnalysis());
        EXPECT_EQ(analyzer->spectrum()->size, row.fed);
        EXPECT_EQ(analyzer->spectrum()->left[row.fed - 1], 0.25f);
    }
}

TEST(HVXWaveformAnalyzer, ReadsTheLastTwoChannels) {
    struct Row {
        UInt32 channels;
        float left;
        float right;
    } rows[] = {{1, 0.1f, 0.1f}, {2, 0.1f, 0.2f}, {6, 0.5f, 0.6f}};
    // Channel c alternates ±0.1 × (c + 1): six channels read 0.5 and 0.6.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.channels);
        std::vector<float> block;
        for (int frame = 0; frame < 512; ++frame) {
            for (UInt32 c = 0; c < row.channels; ++c) {
                const float level = 0.1f * (c + 1);
                // The sign flips from frame to frame, so a plain mean would come out as zero; the
                // level has to come from magnitudes.
                block.push_back(frame % 2 ? level : -level);
            }
        }
        HVXWaveformAnalyzer analyzer(4);
        FeedBlock(analyzer, block, row.channels);
        EXPECT_NEAR(analyzer.spectrum()->left[0], row.left, 1e-5);
        EXPECT_NEAR(analyzer.spectrum()->right[0], row.right, 1e-5);
        EXPECT_EQ(analyzer.bucket(), 1u);
    }

    // Empty blocks add no bucket; non-finite samples count as silence or full scale.
    HVXWaveformAnalyzer analyzer(4);
    FeedBlock(analyzer, {}, 2);
    FeedBlock(analyzer,
              {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()},
              2);
    // The count of 1 belongs to the second block, as the empty one added nothing. In that block
    // NaN reads as 0 on the left and minus infinity as 1 on the right.
    EXPECT_EQ(analyzer.bucket(), 1u);
    EXPECT_EQ(analyzer.spectrum()->left[0], 0.0f);
    EXPECT_EQ(analyzer.spectrum()->right[0], 1.0f);
}

TEST(HVXAudioSpectrum, BeatWarpingSpacesBeatsEvenly) {
    Spectrum source(HVXAudioSpectrumCreate(100));
    // A value equal to its index tells, when read back, which source position it came from.
    for (int i = 0; i < 100; ++i) source->left[i] = source->right[i] = static_cast<float>(i);
    // The beats fall on positions 10, 30 and 70. The first and last stay, and the middle one moves
    // to 40, halfway, so position 40 reads source 30. Between beats the mapping is linear: 55 is
    // halfway from 40 to 70 and reads 50, halfway from 30 to 70.
    const double beats[] = {0.1, 0.3, 0.7};
    Spectrum warped(HVXAudioSpectrumCopyAdjustedForBeats(source.get(), beats, 3));
    ASSERT_TRUE(warped);
    EXPECT_TRUE(warped->adjustedForBeats);
    EXPECT_FLOAT_EQ(warped->left[10], 10);
    EXPECT_FLOAT_EQ(warped->left[40], 30);
    EXPECT_FLOAT_EQ(warped->left[25], 20);  // halfway between the first two beats
    EXPECT_FLOAT_EQ(warped->right[55], 50);
    // Outside the first and last beat nothing is moved.
    for (int i : {0, 9, 70, 99}) EXPECT_EQ(warped->left[i], i);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        std::vector<double> beats;
    } plain[] = {{"last at the size", {0.1, 1.0}},
                 {"one beat", {0.5}},
                 {"last before first", {0.5, 0.2}},
                 {"not finite", {0.1, nan}},
                 {"a middle beat outside", {0.1, 5.0, 0.5}}};
    for (const Row& row : plain) {
        SCOPED_TRACE(row.name);
        Spectrum copy(HVXAudioSpectrumCopyAdjustedForBeats(
            source.get(), row.beats.data(), static_cast<uint32_t>(row.beats.size())));
        ASSERT_TRUE(copy);
        EXPECT_FALSE(copy->adjustedForBeats);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(copy->left[i], i);
    }
    EXPECT_EQ(HVXAudioSpectrumCopyAdjustedForBeats(nullptr, beats, 3), nullptr);
}

TEST(HVXAudioSpectrumDeathTest, ExpandChecksItsRecord) {
    EXPECT_DEATH(HVXAudioSpectrumExpand(nullptr, 1), "spectrum");
    Spectrum spectrum(HVXAudioSpectrumCreate(2));
    EXPECT_DEATH(HVXAudioSpectrumExpand(spectrum.get(), -3), "spectrum->size \\+ sizeChange >= 0");
    // The call that died ran in a child process, so the record here still has 2 buckets. Taking
    // away both is allowed: size 0 is valid, -1 is not.
    EXPECT_EQ(HVXAudioSpectrumExpand(spectrum.get(), -2), 0);
    EXPECT_EQ(spectrum->size, 0);
}
