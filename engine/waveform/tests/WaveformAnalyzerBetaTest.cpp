/*
 * Pins down the beta analyzer by comparing it with the earlier one on the same song and by
 * recomputing its values from the spectrum columns it can publish. A linked record, if one is
 * attached, is filled in the same run, with its own formula for array 2. The record, the linked
 * record and the view option are set up before audio is fed, Finished() follows, and only then are
 * the arrays read. Short and silent inputs cover the edges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/waveform/analysis/WaveformAnalyzer.h"
#include "engine/waveform/analysis/WaveformAnalyzerBeta.h"
#include "engine/waveform/tests/WaveformTestSongs.h"

namespace {

using HVX::tarvon::WaveformAnalyzer;
using HVX::tarvon::WaveformAnalyzerBeta;
using HVX::tarvon::WaveformData;
using namespace HVXWaveformTest;

// Drums throughout with a pad from 2 s: 6 s, one pass at Finished.
const std::vector<float>& Song() {
    // Built once on first use and then shared, since more than one test feeds it.
    static const std::vector<float> song = MakeSong(6.0, 0.0, 2.0, 6.0);
    return song;
}

TEST(WaveformAnalyzerBeta, FillsAGivenRecordAndKeepsItsAnalyzerMode) {
    auto given = std::make_shared<WaveformData>();
    // Each field gets a value that the analyzer would not choose. The constructor must replace the
    // sample rate, hop size and version, while the mode stays at 5 even after Finished().
    given->analyzerMode = 5;
    given->sampleRate = 8000;
    given->hopSize = 7;
    given->analyzerVersion = 9;
    given->linkedData = std::make_shared<WaveformData>();
    WaveformAnalyzerBeta analyzer(kRate, given);
    EXPECT_EQ(analyzer.GetWaveformData(), given);
    EXPECT_EQ(given->sampleRate, kRate);
    EXPECT_EQ(given->hopSize, 1024);
    EXPECT_EQ(given->analyzerVersion, 2u);
    const std::vector<float> tail(2 * 5120, 0.1f);
    analyzer.AddAudio(tail.data(), 2, 5120);
    analyzer.Finished();
    EXPECT_EQ(given->analyzerMode, 5u);
    EXPECT_TRUE(given->valid);
    EXPECT_TRUE(given->linkedData->valid);
    // Frames are counted, not samples: the 10240 floats fed are 5120 stereo frames. The linked
    // record gets the same count.
    EXPECT_EQ(given->linkedData->totalFrames, 5120u);

    // Without a given record the analyzer makes its own, whose mode is the default of
    // WaveformData.
    WaveformAnalyzerBeta own(kRate);
    EXPECT_EQ(own.GetWaveformData()->analyzerMode, WaveformData().analyzerMode);
}

TEST(WaveformAnalyzerBeta, DiffersFromTheEarlierAnalyzerOnlyInArraysTwoAndThree) {
    WaveformAnalyzer earlier(kRate);
    WaveformAnalyzerBeta beta(kRate);
    Feed(earlier, Song(), 2);
    Feed(beta, Song(), 2);
    earlier.Finished();
    beta.Finished();
    const WaveformData& e = *earlier.GetWaveformData();
    const WaveformData& b = *beta.GetWaveformData();
    // Arrays 0 and 1 must match exactly, without a tolerance.
    EXPECT_EQ(Values(b, 0), Values(e, 0));
    EXPECT_EQ(Values(b, 1), Values(e, 1));
    EXPECT_NE(Values(b, 3), Values(e, 3));
    // The uncleared edge rows only add to the array-2 norm.
    const std::vector<float> sustainedEarlier = Values(e, 2);
    const std::vector<float> sustainedBeta = Values(b, 2);
    ASSERT_EQ(sustainedBeta.size(), sustainedEarlier.size());
    for (size_t f = 0; f < sustainedBeta.size(); ++f)
        ASSERT_GE(sustainedBeta[f], sustainedEarlier[f]) << f;
    // The view option was not turned on here, so no columns are published.
    for (int t = 0; t < WaveformData::kFeatureTrackCount; ++t)
        EXPECT_EQ(b.featureTracks[static_cast<size_t>(t)].GetSize(), 0) << t;
}

TEST(WaveformAnalyzerBeta, FftViewPublishesTheColumnsBehindTheValues) {
    WaveformAnalyzerBeta analyzer(kRate);
    analyzer.renderArgs().fftView = true;
    const auto data = analyzer.GetWaveformData();
    data->linkedData = std::make_shared<WaveformData>();
    Feed(analyzer, Song(), 2);
    analyzer.Finished();
    const int n = analyzer.spectrumFrameCount();
    // The published columns carry a factor of 2^24, which this takes out before the formulas are
    // applied.
    const double scale = 1.0 / 16777216.0;

    // Describes how one array follows from its published column: each scaled entry is raised to q,
    // the results are summed, and expected() turns the sum into the value.
    struct Check {
        const char* name;
        const WaveformData* record;
        int array;
        // value from the sum of the scaled column (q = 1) or of its squares (q = 2)
        double (*expected)(double sum);
        double q;
    };
    // For array 2, scaled entries of 3 and 4 sum to 25 as squares, and 6 * 25^0.25 is about 13.4.
    // The linked array 2 uses q = 0.9 and undoes it with the power 1 / 0.9 before applying 0.7.
    const Check checks[] = {
        {"array 1", data.get(), 1, [](double s) { return 3.6 * std::sqrt(s); }, 1.0},
        {"array 2", data.get(), 2, [](double s) { return 6.0 * std::pow(s, 0.25); }, 2.0},
        {"array 3", data.get(), 3, [](double s) { return 1.2 * s; }, 1.0},
        {"linked array 1", data->linkedData.get(), 1, [](double s) { return 3.6 * std::sqrt(s); },
         1.0},
        {"linked array 2", data->linkedData.get(), 2,
         [](double s) { return 1.47 * std::pow(std::pow(s, 1.0 / 0.9), 0.7); }, 0.9},
        {"linked array 3", data->linkedData.get(), 3, [](double s) { return 1.2 * s; }, 1.0},
    };
    for (const Check& check : checks) {
        SCOPED_TRACE(check.name);
        const auto& track = check.record->featureTracks[static_cast<size_t>(check.array)];
        const auto& frames = check.record->featureArrays[static_cast<size_t>(check.array)].frames;
        // These tracks end 16 columns before the spectrum does, while the track of array 0 checked
        // at the end has all n.
        ASSERT_EQ(track.GetSize(), n - 16);
        double largest = 0.0;
        for (int f = 0; f < n - 16; ++f) {
            ASSERT_EQ(track[f].size(), 223u) << f;
            double sum = 0.0;
            for (float v : track[f]) sum += std::pow(v * scale, check.q);
            const double expected = check.expected(sum);
            // The small absolute part keeps the tolerance above zero when the expected value is 0.
            ASSERT_NEAR(frames[f].value, expected, 1e-4 * expected + 1e-7) << f;
            largest = std::max(largest, expected);
        }
        // Without this, columns and values that are all zero would pass every comparison above.
        EXPECT_GT(largest, 0.0);
    }
    EXPECT_EQ(Values(*data->linkedData, 0), Values(*data, 0));
    EXPECT_EQ(data->featureTracks[0].GetSize(), n);
}

TEST(WaveformAnalyzerBeta, SilenceIsZeroWhereTheBackgroundMultiplies) {
    WaveformAnalyzerBeta analyzer(kRate);
    analyzer.renderArgs().fftView = true;
    const auto data = analyzer.GetWaveformData();
    data->linkedData = std::make_shared<WaveformData>();
    // Two seconds of stereo.
    const std::vector<float> silence(2 * 2 * kRate, 0.0f);
    Feed(analyzer, silence, 2);
    analyzer.Finished();
    // Own record: array 0 is 0, arrays 1 to 3 come from floored geometric blurs. Linked record:
    // arrays 1 and 2 are multiplied by powers of the blurred spectrum.
    const bool positive[2][4] = {{false, true, true, true}, {false, false, false, true}};
    const WaveformData* records[2] = {data.get(), data->linkedData.get()};
    for (int r = 0; r < 2; ++r) {
        for (int a = 0; a < 4; ++a) {
            SCOPED_TRACE(testing::Message() << "record " << r << " array " << a);
            const std::vector<float> values = Values(*records[r], a);
            ASSERT_GT(values.size(), 16u);
            // The last 16 frames are left out. Adding on the left avoids the wrap that an unsigned
            // size - 16 could give, and the size check before the loop makes sure that something
            // is compared.
            for (size_t f = 0; f + 16 < values.size(); ++f) {
                ASSERT_TRUE(std::isfinite(values[f]));
                // The floor keeps these values just above zero, so they are bounded on both sides;
                // the others must be exactly 0.
                if (positive[r][a]) {
                    ASSERT_GT(values[f], 0.0f) << f;
                    ASSERT_LT(values[f], 0.01f) << f;
                } else {
                    ASSERT_EQ(values[f], 0.0f) << f;
                }
            }
        }
    }
}

}  // namespace
