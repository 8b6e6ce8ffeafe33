/*
 * Feeds synthetic samples to VolumeHistogram objects and checks the bins, volumes and peaks that
 * come out. Each test gets its objects from a local helper that applies a version and a threshold,
 * then sets gain or limiter where needed and adds samples. Expected bins follow from the level
 * times 256, with full scale in the last bin, 255. The final test instead compares two objects
 * given the same samples, one frame by frame and one in blocks.
 */
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/VolumeHistogram.h"
#include "tests/support/HVXTestSupport.h"

namespace {

VolumeHistogram Histogram(int version, double threshold) {
    VolumeHistogram histogram;
    VolumeHistogramSettings settings{version, threshold};
    histogram.SetSettings(settings);
    return histogram;
}

uint64_t Total(const VolumeHistogram& histogram) {
    uint64_t total = 0;
    for (int k = 0; k < histogram.GetSize(); ++k) total += histogram.GetValue(k);
    return total;
}

}  // namespace

TEST(VolumeHistogram, MeasuresLoudnessBelowThePeak) {
    VolumeHistogram square = Histogram(1, -36);
    for (int i = 0; i < 44100; ++i) square.AddHist(i % 100 < 50 ? 1.0f : -1.0f);
    // A single-sample call counts twice, as a stereo frame would, so 44100 calls leave 88200
    // entries. Both signs land in bin 255 because only the magnitude counts.
    EXPECT_EQ(square.GetValue(255), 2u * 44100);
    // The volume is read at the middle of a bin: 255.5 / 256 equals 511 / 512, or about -0.017 dB,
    // while the peak itself stays at exactly 0 dB.
    EXPECT_NEAR(square.GetVolume(0), 20 * std::log10(511.0 / 512.0), 1e-9);
    EXPECT_NEAR(square.GetVolume(0), -0.017, 0.001);
    EXPECT_EQ(square.GetMaxDB(), 0.0);

    struct Row {
        const char* name;
        int version;
        // Envelope volumes carry an offset of 3.2 dB, so the floor of -200 shows as -196.8.
        double expected;
    } empty[] = {{"magnitudes", 1, -200.0}, {"envelopes", 2, -196.8}};
    for (const Row& row : empty) {
        SCOPED_TRACE(row.name);
        VolumeHistogram histogram = Histogram(row.version, -28);
        EXPECT_DOUBLE_EQ(histogram.GetVolume(0), row.expected);
        EXPECT_EQ(histogram.GetMaxDB(), -200.0);
        EXPECT_EQ(histogram.GetValue(-1), 0u);
        EXPECT_EQ(histogram.GetValue(256), 0u);
    }
}

TEST(VolumeHistogram, LimiterHoldsGainedPeaksAtFullScale) {
    VolumeHistogram histogram = Histogram(1, -36);
    histogram.SetGain(6);
    histogram.EnableLimiter(true);
    histogram.AddHist(0.9f, 0.9f);
    EXPECT_NEAR(histogram.GetMaxVolume(), 1.0, 1e-12);
    EXPECT_EQ(histogram.GetValue(255), 2u);
    EXPECT_DOUBLE_EQ(histogram.GetGain(), 6.0);
}

TEST(VolumeHistogram, ChangingTheReleaseKeepsTheLookaheadLine) {
    // With an instant release the envelope falls back at once, so only the lookahead line can
    // bring the loud peak back 88 samples later.
    VolumeHistogram histogram = Histogram(1, -36);
    histogram.SetLimiterReleaseTime(1e-12);
    histogram.EnableLimiter(true);
    histogram.AddHist(2.0f, 2.0f);
    // Changed while the peak is still waiting in the line; had this cleared the line, bin 64 would
    // stay empty.
    histogram.SetLimiterReleaseTime(2e-12);
    for (int i = 0; i < 200; ++i) histogram.AddHist(0.5f, 0.5f);
    // The returning peak of 2.0 halves the gain for one frame: 0.5 becomes 0.25, and 0.25 * 256 is
    // bin 64. The other 199 frames stay in bin 128.
    EXPECT_EQ(histogram.GetValue(64), 2u);
    EXPECT_EQ(histogram.GetValue(128), 2u * 199);
}

TEST(VolumeHistogram, EnvelopesSettleJustBelowTheLevel) {
    VolumeHistogram histogram = Histogram(2, -28);
    for (int i = 0; i < 4410 * 2; ++i) histogram.AddHist(0.5f, 0.5f);  // 200 ms
    const uint64_t settled = histogram.GetValue(127);
    for (int i = 0; i < 44100; ++i) histogram.AddHist(0.5f, 0.5f);
    // Subtracting the count taken after 200 ms leaves out the attack; of the 88200 new entries at
    // least 87318 must sit in bin 127, one below 0.5 * 256.
    EXPECT_GE(histogram.GetValue(127) - settled, 2u * 44100 * 99 / 100);
    EXPECT_NEAR(histogram.GetVolume(0), 20 * std::log10(0.5) + 3.2, 0.5);
}

TEST(VolumeHistogram, NonFiniteSamplesCountAsSilenceOrFullScale) {
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        VolumeHistogram histogram = Histogram(version, -36);
        histogram.SetGain(3);
        histogram.EnableLimiter(true);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        for (int i = 0; i < 1000; ++i) histogram.AddHist(i % 2 ? nan : inf, -inf);
        EXPECT_EQ(histogram.GetMaxVolume(), 1.0);
        EXPECT_TRUE(std::isfinite(histogram.GetVolume(0)));
        // 1000 frames of two channels give 2000 entries in each version, so non-finite samples are
        // counted and not skipped.
        EXPECT_EQ(Total(histogram), 2000u);
    }
}

TEST(VolumeHistogram, BlocksOfFramesCountAsFrameByFrame) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> samples;
    for (int i = 0; i < 30000; ++i) {
        // A swell with a silent stretch, both channels apart, and a few samples out of range.
        const float level = static_cast<float>(std::sin(i * 0.0007) * std::sin(i * 0.03));
        samples.push_back(i % 9000 < 1500 ? 0.0f : level);
        samples.push_back(i % 4001 == 0 ? (i % 2 ? nan : -inf) : 0.6f * level + 0.2f);
    }
    struct Row {
        const char* name;
        int version;
        int channels;
        bool limiter;
    } rows[] = {{"envelopes, stereo", 2, 2, false},
                {"envelopes, mono", 2, 1, false},
                {"envelopes, limited", 2, 2, true},
                {"magnitudes", 1, 2, false},
                {"both", 3, 2, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VolumeHistogram byFrame = Histogram(row.version, -28);
        VolumeHistogram byBlock = Histogram(row.version, -28);
        for (VolumeHistogram* histogram : {&byFrame, &byBlock}) {
            histogram->SetGain(2);
            histogram->EnableLimiter(row.limiter);
        }
        // With one channel the same interleaved data is read as 60000 mono frames instead of 30000
        // stereo ones.
        const size_t frames = samples.size() / static_cast<size_t>(row.channels);
        for (size_t j = 0; j < frames; ++j) {
            byFrame.AddHist(samples.data() + j * static_cast<size_t>(row.channels), row.channels);
        }
        // Blocks of uneven length, so that envelopes and runs of a bin cross their ends.
        for (size_t start = 0, length = 1; start < frames;
             start += length, length = length * 3 + 1) {
            byBlock.AddHistFrames(samples.data() + start * static_cast<size_t>(row.channels),
                                  std::min(length, frames - start), row.channels);
        }
        for (int k = 0; k < byFrame.GetSize(); ++k)
            EXPECT_EQ(byBlock.GetValue(k), byFrame.GetValue(k)) << k;
        // Compared for exact equality, so the block path must give the same floating-point results
        // as single frames, not merely close ones.
        EXPECT_EQ(byBlock.GetVolume(0), byFrame.GetVolume(0));
        EXPECT_EQ(byBlock.GetMaxVolume(), byFrame.GetMaxVolume());
    }
}
