/*
 * Checks how an analyzer's levels become a waveform with at most a given number of levels.
 * Consecutive runs of source levels are merged, and each run keeps its largest value per channel,
 * so no peak is lost. The cap can come from a process-wide setting, used by waveform, or from an
 * argument, used by waveformWithMaximumSize. Most tests plant the levels directly through
 * analyzerWith; the last one measures them from audio.
 */
#include <limits>
#include <vector>

#include "Harmovexia/analysisqueue/HVXWaveformAnalyzerWaveform.h"
#include "Harmovexia/editor/tests/HVXSpectrumFixture.h"
#include "tests/support/HVXTestSupport.h"

namespace {

std::unique_ptr<HVXWaveformAnalyzer> analyzerWith(const HVXAudioSpectrum* spectrum) {
    // Callers often use the result as a temporary that dies at the end of the statement, so the
    // waveform made from it has to stand on its own afterwards.
    auto analyzer = std::make_unique<HVXWaveformAnalyzer>(0);
    analyzer->setSpectrum(spectrum);
    return analyzer;
}

// Distinct, increasing levels so that a level's position shows where it came from.
HVXSpectrumPointer ramp(size_t n) {
    // The left channel rises from 1/n to 1 while the right one falls from 1 to 1/n. The larger of
    // two neighbours is therefore the later one on the left and the earlier one on the right.
    std::vector<float> left;
    std::vector<float> right;
    for (size_t i = 0; i < n; ++i) {
        left.push_back(float(i + 1) / float(n));
        right.push_back(float(n - i) / float(n));
    }
    return HVXMakeSpectrum(left, right);
}

// The maximum is shared by the whole process. The destructor sets it to 0, which means no limit,
// even when a test stops at a failed assertion.
class RestoresTheMaximum : public ::testing::Test {
protected:
    ~RestoresTheMaximum() override { HVXWaveformAnalyzerWaveform::setMaximumWaveformSize(0); }
};

}  // namespace

TEST_F(RestoresTheMaximum, TheCapKeepsShortSongsAndMergesOnePairForOneLevelTooMany) {
    using namespace HVXWaveformAnalyzerWaveform;
    setMaximumWaveformSize(3000);
    EXPECT_EQ(maximumWaveformSize(), 3000);

    // One level below the cap, so both channels must come through unchanged.
    HVXSpectrumPointer shortSong = ramp(2999);
    auto waveform = HVXWaveformAnalyzerWaveform::waveform(*analyzerWith(shortSong.get()));
    ASSERT_NE(waveform, nullptr);
    EXPECT_EQ(HVXLeftLevels(*waveform->audioSpectrum()), HVXLeftLevels(*shortSong));
    EXPECT_EQ(HVXRightLevels(*waveform->audioSpectrum()), HVXRightLevels(*shortSong));

    HVXSpectrumPointer longSong = ramp(3001);
    waveform = HVXWaveformAnalyzerWaveform::waveform(*analyzerWith(longSong.get()));
    ASSERT_NE(waveform, nullptr);
    ASSERT_EQ(waveform->audioSpectrum()->size, 3000);
    std::vector<float> left = HVXLeftLevels(*longSong);
    std::vector<float> right = HVXRightLevels(*longSong);
    // Level 1499 takes the larger of source levels 1499 and 1500; the rest move one to one.
    left.erase(left.begin() + 1499);
    // The right ramp falls, so of the merged pair source level 1499 is the larger and 1500 goes,
    // the reverse of the left side.
    right.erase(right.begin() + 1500);
    EXPECT_EQ(HVXLeftLevels(*waveform->audioSpectrum()), left);
    EXPECT_EQ(HVXRightLevels(*waveform->audioSpectrum()), right);
}

TEST_F(RestoresTheMaximum, AMaximumBelowOneRemovesTheLimit) {
    using namespace HVXWaveformAnalyzerWaveform;
    HVXSpectrumPointer levels = ramp(50);
    for (const qint64 maximum : {0LL, -1LL, std::numeric_limits<qint64>::min()}) {
        SCOPED_TRACE(maximum);
        // Sets a cap that would cut the 50 levels to 10, so the next call has a limit to remove.
        setMaximumWaveformSize(10);
        setMaximumWaveformSize(maximum);
        EXPECT_EQ(maximumWaveformSize(), std::numeric_limits<qint64>::max());
        auto waveform = HVXWaveformAnalyzerWaveform::waveform(*analyzerWith(levels.get()));
        ASSERT_NE(waveform, nullptr);
        EXPECT_EQ(waveform->audioSpectrum()->size, 50);
    }
}

// Consecutive target levels take consecutive runs of source levels: a spike at any source
// bucket shows in exactly one target level.
TEST(HVXWaveformAnalyzerWaveform, ReductionKeepsEveryPeakInItsRun) {
    struct Row {
        size_t levels;
        qint64 maximum;
        // Target level j ends at (j + 1) * levels / maximum, with halves rounded up. For 10 levels
        // into 4 the ends are 2.5 to 3, 5, 7.5 to 8 and 10, which gives runs of 3, 2, 3 and 2
        // levels.
        std::vector<int> targetOfLevel;
    } rows[] = {
        {10, 4, {0, 0, 0, 1, 1, 2, 2, 2, 3, 3}},
        {7, 3, {0, 0, 1, 1, 1, 2, 2}},
        {5, 1, {0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        for (size_t bucket = 0; bucket < row.levels; ++bucket) {
            SCOPED_TRACE(testing::Message()
                         << row.levels << " to " << row.maximum << ", level " << bucket);
            HVXSpectrumPointer spike = HVXMakeSpike(row.levels, bucket);
            auto waveform = HVXWaveformAnalyzerWaveform::waveformWithMaximumSize(
                *analyzerWith(spike.get()), row.maximum);
            ASSERT_NE(waveform, nullptr);
            std::vector<float> left(static_cast<size_t>(row.maximum), 0.0f);
            std::vector<float> right(static_cast<size_t>(row.maximum), 0.0f);
            left[static_cast<size_t>(row.targetOfLevel[bucket])] = 1.0f;
            // The spike is half as high on the right, so swapped channels would show.
            right[static_cast<size_t>(row.targetOfLevel[bucket])] = 0.5f;
            EXPECT_EQ(HVXLeftLevels(*waveform->audioSpectrum()), left);
            EXPECT_EQ(HVXRightLevels(*waveform->audioSpectrum()), right);
        }
    }
}

TEST(HVXWaveformAnalyzerWaveform, NoLevelsGiveNoWaveform) {
    auto analyzer = analyzerWith(nullptr);
    EXPECT_EQ(HVXWaveformAnalyzerWaveform::waveformWithMaximumSize(*analyzer, 10), nullptr);

    // An analyzer that was never fed still finishes successfully, but it has no levels and so
    // gives no waveform, with a cap or without one.
    HVXWaveformAnalyzer unfed(4);
    ASSERT_TRUE(unfed.finishAnalysis());
    EXPECT_EQ(HVXWaveformAnalyzerWaveform::waveformWithMaximumSize(unfed, 10), nullptr);
    EXPECT_EQ(HVXWaveformAnalyzerWaveform::waveformWithMaximumSize(unfed, 0), nullptr);
}

TEST(HVXWaveformAnalyzerWaveform, ReducesWhatTheAnalyzerMeasured) {
    HVXWaveformAnalyzer analyzer(100);
    const float amplitudes[] = {0.125f, 0.5f, 0.25f, 0.375f, 0.0625f};
    for (const float amplitude : amplitudes) {
        std::vector<float> block(2 * 512);
        for (size_t i = 0; i < block.size(); i += 2) {
            // i moves by whole stereo frames, so the left sign flips from one frame to the next
            // while the size stays the same. A signed average would be zero; the expected level is
            // the amplitude.
            block[i] = (i % 4 == 0) ? amplitude : -amplitude;
            block[i + 1] = amplitude / 2.0f;
        }
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0] = {2, UInt32(block.size() * sizeof(float)), block.data()};
        analyzer.analyzeFrames(512, &list);
    }
    ASSERT_TRUE(analyzer.finishAnalysis());
    // Five blocks into two levels: runs 0-2 (end 2.5 rounded away from zero) and 3-4.
    auto waveform = HVXWaveformAnalyzerWaveform::waveformWithMaximumSize(analyzer, 2);
    ASSERT_NE(waveform, nullptr);
    // The first run holds 0.125, 0.5 and 0.25 and keeps 0.5; the second holds 0.375 and 0.0625 and
    // keeps 0.375. The right channel is half of that, and all these values are exact in binary.
    EXPECT_EQ(HVXLeftLevels(*waveform->audioSpectrum()), std::vector<float>({0.5f, 0.375f}));
    EXPECT_EQ(HVXRightLevels(*waveform->audioSpectrum()), std::vector<float>({0.25f, 0.1875f}));
}
