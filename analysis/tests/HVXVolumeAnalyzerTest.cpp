/*
 * Checks loudness and clipping at two levels: the C functions that work on a histogram of sample
 * levels, and HVXVolumeAnalyzer, which takes audio blocks and comes in versions 0, 1 and 2.
 * Samples are counted by magnitude in buckets from 0 to 1, and the volume in decibels is the root
 * mean square taken from those counts. A volume of 1.0 means that nothing has been counted yet.
 * The analyzer tests feed synthesized songs, plain waves and uneven buffer lists through the same
 * call.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/HVXVolumeAnalysis.h"
#include "analysis/HVXVolumeAnalyzer.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// Feeds interleaved PCM in blocks of 512 frames through a one-buffer list.
void Feed(HVXVolumeAnalyzer& analyzer, const std::vector<float>& pcm, UInt32 channels) {
    const size_t frames = pcm.size() / channels;
    for (size_t start = 0; start < frames; start += 512) {
        const UInt32 count = static_cast<UInt32>(std::min<size_t>(512, frames - start));
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0] = {channels, static_cast<UInt32>(count * channels * sizeof(float)),
                            const_cast<float*>(pcm.data() + start * channels)};
        analyzer.analyzeFrames(count, &list);
    }
}

std::vector<float> Song() {
    HVXSignal drums;
    drums.kind = HVXSignal::Kind::Drums;
    drums.seconds = 10;
    drums.tempo = 124;
    return HVXSynthesize(drums);
}

// Takes the samples by value, so the caller's copy keeps its level. The input needs at least one
// non-zero sample, because the gain divides by the largest magnitude.
std::vector<float> Scaled(std::vector<float> pcm, float peak) {
    float top = 0;
    for (float v : pcm) top = std::max(top, std::fabs(v));
    for (float& v : pcm) v *= peak / top;
    return pcm;
}

}  // namespace

TEST(HVXVolumeAnalysis, CFunctions) {
    histogram h{};
    h.size = 1000;
    HVXClearVolume(h.data, h.size);
    // Real volumes cannot be above 0 dB as levels end at 1, which leaves 1.0 free to mark an empty
    // histogram.
    EXPECT_EQ(HVXVolumeDB(h.data, h.size), 1.0f);
    EXPECT_EQ(HVXThresholdVolumeDB(h.data, h.size, -30), 1.0f);
    EXPECT_FALSE(HVXVolumeIsClipped(h.data, h.size, 0.997f));

    HVXAddVolumeSample(h.data, h.size, 0.0f);
    // A bucket counts as its midpoint, so silence in bucket 0 reads as 0.0005, and 20 ×
    // log10(0.0005) = -66.02 dB rather than minus infinity.
    EXPECT_NEAR(HVXVolumeDB(h.data, h.size), -66.02, 0.01);

    // Samples at 0.997 or above: two are not clipping, three are.
    HVXClearVolume(h.data, h.size);
    HVXAddVolumeSample(h.data, h.size, 0.998f);
    HVXAddVolumeSample(h.data, h.size, 0.998f);
    EXPECT_FALSE(HVXVolumeIsClipped(h.data, h.size, 0.997f));
    // The sign is dropped, so -1.0 goes to the top bucket and is the third sample over the limit.
    HVXAddVolumeSample(h.data, h.size, -1.0f);
    EXPECT_EQ(h.data[998], 2u);
    EXPECT_EQ(h.data[999], 1u);
    EXPECT_TRUE(HVXVolumeIsClipped(h.data, h.size, 0.997f));

    // Out-of-range and non-finite samples land at the ends.
    HVXClearVolume(h.data, h.size);
    // NaN goes to bucket 0, while both infinities and 2.0 go to bucket 999, which makes the 3
    // expected below. 0.4995 is the midpoint of bucket 499.
    for (float sample : {std::nanf(""), INFINITY, -INFINITY, 2.0f, 0.4995f}) {
        HVXAddVolumeSample(h.data, h.size, sample);
    }
    EXPECT_EQ(h.data[0], 1u);
    EXPECT_EQ(h.data[999], 3u);
    EXPECT_EQ(h.data[499], 1u);
    EXPECT_NEAR(HVXRangeVolumeDB(h.data, h.size, 0, 500),
                20 * std::log10(std::sqrt((0.0005 * 0.0005 + 0.4995 * 0.4995) / 2)), 1e-4);
    // 6 dB below the top bucket reaches down to bucket 499, not to bucket 0.
    EXPECT_NEAR(HVXThresholdVolumeDB(h.data, h.size, -6.1f),
                20 * std::log10(std::sqrt((0.4995 * 0.4995 + 3 * 0.9995 * 0.9995) / 4)), 1e-4);

    // With count i in bucket i the printed sums are easy to work out: the first hundred buckets
    // add up to 4950 and the last hundred to 94950.
    for (int i = 0; i < 1000; ++i) h.data[i] = i;
    testing::internal::CaptureStdout();
    HVXPrintHistogram(h.data, h.size, 10);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.substr(0, printed.find('\n') + 1), "[0.00 - 0.10] : 4950\n");
    EXPECT_NE(printed.find("[0.90 - 1.00] : 94950\n"), std::string::npos);
}

TEST(HVXVolumeAnalysisDeathTest, ArgumentChecksStop) {
    histogram h{};
    EXPECT_DEATH(HVXClearVolume(nullptr, 1000), "hist != NULL");
    EXPECT_DEATH(HVXAddVolumeSample(h.data, 0, 0.5f), "0 < size");
    EXPECT_DEATH(HVXRangeVolumeDB(h.data, 1000, 5, 4), "0 <= min && min <= max");
    // NaN fails both comparisons, so the range check stops it as it would a number out of range.
    EXPECT_DEATH(HVXVolumeIsClipped(h.data, 1000, std::nanf("")),
                 "0.0f <= threshold && threshold <= 1.0f");
}

TEST(HVXVolumeAnalyzer, Version2ReadsLoudnessAndClipping) {
    // Brings the peak to -1 dB, about 0.891, well under the clipping limit. The root mean square
    // cannot exceed the peak, hence a volume below -1.
    const std::vector<float> song = Scaled(Song(), std::pow(10.0f, -1.0f / 20));
    HVXVolumeAnalyzer full(2);
    Feed(full, song, 2);
    EXPECT_FALSE(full.isClipped());
    EXPECT_LT(full.volume(), -1.0f);

    std::vector<float> half = song;
    for (float& v : half) v *= 0.5f;
    HVXVolumeAnalyzer quieter(2);
    Feed(quieter, half, 2);
    // Halving the samples lowers the level by 20 × log10(2) = 6.02 dB; the tolerance allows for
    // the steps of the measurement.
    EXPECT_NEAR(full.volume() - quieter.volume(), 6.02, 0.3);

    std::vector<float> clipped = song;
    // One sample at 0.998 is enough for version 2, although HVXVolumeIsClipped above wants three.
    clipped[1001] = 0.998f;
    HVXVolumeAnalyzer clipping(2);
    Feed(clipping, clipped, 2);
    EXPECT_TRUE(clipping.isClipped());
}

TEST(HVXVolumeAnalyzer, VersionsAndBufferLayouts) {
    std::vector<float> square(2 * 4410);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 100) % 2 ? 1.0f : -1.0f;
    HVXVolumeAnalyzer version1(1);
    Feed(version1, square, 2);
    // The wave is at full scale throughout, yet reads a little under 0 dB, at a level of about
    // 0.998.
    EXPECT_NEAR(version1.volume(), -0.017, 0.001);
    EXPECT_TRUE(version1.isClipped());

    HVXVolumeAnalyzer version0;
    Feed(version0, std::vector<float>(1024, 0.0f), 2);
    EXPECT_NEAR(version0.volume(), -66.02, 0.01);
    EXPECT_EQ(HVXVolumeAnalyzer(0).volume(), 1.0f);

    // Buffers of different sizes are read as far as the smallest holds; a buffer claiming no
    // channels is read as one.
    std::vector<float> left(512, 0.25f);
    std::vector<float> right(100, 0.25f);
    // AudioBufferList has room for one buffer, so a list of two needs storage of the size worked
    // out for it.
    std::vector<unsigned char> storage(HVXAudioBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
    list->mNumberBuffers = 2;
    list->mBuffers[0] = {1, 512 * sizeof(float), left.data()};
    list->mBuffers[1] = {1, 100 * sizeof(float), right.data()};
    for (int version : {0, 2}) {
        SCOPED_TRACE(version);
        HVXVolumeAnalyzer analyzer(version);
        // Asks for 512 frames although the right buffer holds 100, so reading must end there.
        analyzer.analyzeFrames(512, list);
        list->mNumberBuffers = 1;
        list->mBuffers[0].mNumberChannels = 0;
        analyzer.analyzeFrames(512, list);
        // Puts the list back as it was, because the next version in the loop starts with the
        // two-buffer call.
        list->mNumberBuffers = 2;
        list->mBuffers[0].mNumberChannels = 1;
        EXPECT_FALSE(analyzer.isClipped());
        EXPECT_LT(analyzer.volume(), 0.0f);
    }
}

TEST(HVXVolumeAnalyzer, NonFiniteSamplesAreCountedSafely) {
    HVXSignal nans;
    nans.kind = HVXSignal::Kind::NaNs;
    nans.seconds = 1;
    const std::vector<float> pcm = HVXSynthesize(nans);
    for (int version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        HVXVolumeAnalyzer analyzer(version);
        Feed(analyzer, pcm, 2);
        // A single NaN let into the sum would make the whole volume NaN.
        EXPECT_TRUE(std::isfinite(analyzer.volume()));
        EXPECT_TRUE(analyzer.isClipped());
    }
}
