/*
 * Checks KeyFeatureExtractor from the outside with generated audio. Samples go in through
 * AddAudio, frames are analysed in pairs, and the 88-value feature vectors come back through
 * GetResults for the whole stream or GetResultsForTimeRange for a part of it. The expectations pin
 * frame sizes, exact values for simple signals, the handling of silence, short, non-finite and
 * huge input, and the three strongest pitch classes of songs in 24 keys. Tests build their own
 * extractor because it keeps the state of the stream it was fed; the KeyFeatureRanges fixture
 * prepares one finished song before each of its tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "KeyTestSignals.h"
#include "analysis/KeyFeatureExtractor.h"

namespace {

using Features = IKeyFeatureExtractor::Features;

// Splits the signal into blocks the way a player would deliver it. The last block is shorter when
// the length is not a multiple of block, so no sample is dropped or read past the end.
void feed(KeyFeatureExtractor& extractor, const std::vector<float>& mono, int block = 512) {
    for (size_t i = 0; i < mono.size(); i += size_t(block)) {
        const int frames = int(std::min(mono.size() - i, size_t(block)));
        extractor.AddAudio(mono.data() + i, 1, frames);
    }
}

TEST(KeyFeatureExtractor, FrameSizesByRate) {
    // The frame grows with the rate so that its duration stays near a tenth of a second: 4096 /
    // 44100 and 2048 / 22050 are both 93 ms, 8192 / 96000 is 85 ms and 1024 / 8000 is 128 ms.
    const std::pair<int, int> rows[] = {
        {44100, 4096}, {22050, 2048}, {96000, 8192}, {192000, 16384}, {8000, 1024}};
    for (auto [rate, size] : rows) {
        SCOPED_TRACE(rate);
        KeyFeatureExtractor extractor(rate, false);
        EXPECT_EQ(extractor.GetFFTSize(), size);
        EXPECT_EQ(extractor.GetHopSize(), size / 2);
    }
    EXPECT_EQ(KeyFeatureExtractor(44100, false).CalculateUsefulBinCount(), 512);
}

TEST(KeyFeatureExtractor, SteadySineIsOnePitch) {
    KeyFeatureExtractor extractor(44100, false);
    feed(extractor, keysignals::sine(440.0, 2.0));
    Features out;
    // GetResults is called here without Finished before it; the explicit Finished further down
    // must then leave both vectors as they are.
    ASSERT_TRUE(extractor.GetResults(out));
    EXPECT_EQ(out.pitch, 440.0);
    ASSERT_EQ(out.features.size(), 88u);
    // Index 0 is the A at 27.5 Hz, so 440 Hz, four octaves up, lands on index 48. The features are
    // scaled to a total of 0.9, and a single pitch gets all of it.
    for (size_t k = 0; k < 88; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(out.features[k], k == 48 ? 0.9 : 0.0, 1e-12);
    }
    // Finishing again changes nothing.
    Features again;
    extractor.Finished();
    ASSERT_TRUE(extractor.GetResults(again));
    EXPECT_EQ(again.features, out.features);
    EXPECT_EQ(again.rawFeatures, out.rawFeatures);
}

TEST(KeyFeatureExtractor, PeakEstimateOfAnOffBinCosine) {
    // Amplitude 1 at 100.4 bins, unwindowed: the frame pairs' spectra are twice a single frame's.
    std::vector<float> cosine(6 * 2048);
    for (size_t i = 0; i < cosine.size(); ++i) {
        cosine[i] = float(std::cos(2.0 * keysignals::kPi * 100.4 * double(i) / 4096.0));
    }
    KeyFeatureExtractor extractor(44100, false);
    extractor.AddAudio(cosine.data(), 1, int(cosine.size()));
    // Five 4096-sample frames at hop 2048 would fit into 12288 samples, but frames are counted in
    // pairs, so the fifth one waits for a partner that never comes.
    ASSERT_EQ(extractor.GetNumberOfFrames(), 4u);
    EXPECT_TRUE(extractor.GetStableSines(1).empty());
    const std::vector<SineWave> sines = extractor.GetStableSines(2);
    ASSERT_EQ(sines.size(), 1u);
    // The frequency is in FFT bins, not in Hz. A unit cosine without a window sums to 4096 / 2 =
    // 2048 in one frame, and the doubled pair spectrum makes that 4096.
    EXPECT_NEAR(sines[0].frequency, 100.41, 0.02);
    EXPECT_NEAR(sines[0].amplitude, 4096.0, 4096.0 * 0.002);
}

TEST(KeyFeatureExtractor, SilenceAndShortInput) {
    KeyFeatureExtractor silent(44100, false);
    feed(silent, std::vector<float>(8192, 0.0f));
    Features out;
    ASSERT_TRUE(silent.GetResults(out));
    EXPECT_EQ(out.rawFeatures, std::vector<double>(88, 0.0));
    // Silence has no raw energy to share out, so the total of 0.9 is spread evenly: 0.9 / 88 is
    // about 0.0102 per feature.
    for (double v : out.features) {
        EXPECT_DOUBLE_EQ(v, 0.9 / 88);
    }

    KeyFeatureExtractor shortInput(44100, false);
    // About 4000 samples do not fill even one 4096-sample frame. The call then reports false and
    // leaves the features empty, while pitch reads 440.
    feed(shortInput, keysignals::sine(440.0, 4000 / keysignals::kRate));
    Features none;
    EXPECT_FALSE(shortInput.GetResults(none));
    EXPECT_TRUE(none.features.empty());
    EXPECT_EQ(none.pitch, 440.0);
}

TEST(KeyFeatureExtractor, ProcessFeaturesShape) {
    // The vector starts with an element so that the test can tell an output that was cleared from
    // one that was never touched.
    std::vector<double> out = {1.0};
    KeyFeatureExtractor::StaticProcessFeatures(std::vector<double>(87, 1.0), out);
    EXPECT_TRUE(out.empty());
    KeyFeatureExtractor::StaticProcessFeatures(std::vector<double>(89, 1.0), out);
    EXPECT_TRUE(out.empty());
    KeyFeatureExtractor::StaticProcessFeatures(std::vector<double>(88, 1.0), out);
    ASSERT_EQ(out.size(), 88u);
    double sum = 0.0;
    for (size_t i = 0; i < 88; ++i) {
        sum += out[i];
        // Flat input does not stay flat: the five lowest features and the top one are forced to
        // zero, and the rest still share the full 0.9.
        if (i < 5 || i == 87) {
            EXPECT_EQ(out[i], 0.0) << i;
        }
    }
    EXPECT_NEAR(sum, 0.9, 1e-12);
    // Neighbouring features differ by a fixed factor even for equal input. Here it is 2 to the
    // power of -0.0284, so feature 5 is about 0.98 of feature 6.
    EXPECT_NEAR(out[5], out[6] * std::pow(2.0, -0.55 / 12 * 0.62), 1e-12);
}

TEST(KeyFeatureExtractor, FirstFramePairDuringTheTwelfthBlock) {
    KeyFeatureExtractor extractor(44100, false);
    const std::vector<float> block(512, 0.25f);
    // The first pair needs 4096 + 2048 = 6144 samples, which is exactly 12 blocks of 512. Up to
    // the eleventh block (5632 samples) no frame may be reported, not even the first of the pair.
    for (int call = 1; call <= 12; ++call) {
        extractor.AddAudio(block.data(), 1, 512);
        EXPECT_EQ(extractor.GetNumberOfFrames(), call < 12 ? 0u : 2u) << call;
    }
    // Half a frame plus two hops gives 6144 samples, about 0.139 s.
    EXPECT_DOUBLE_EQ(extractor.GetRealtimeBufferEnd(), (2048.0 + 2 * 2048.0) / 44100.0);
}

TEST(KeyFeatureExtractor, NonFiniteSamplesGiveFiniteFeatures) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    for (int channels : {1, 2, 3}) {
        SCOPED_TRACE(channels);
        std::vector<float> mono = keysignals::chordProgression(3);
        std::vector<float> samples(mono.size() * size_t(channels));
        for (size_t i = 0; i < mono.size(); ++i) {
            for (int c = 0; c < channels; ++c) {
                // The song is divided by the channel count so that the channels of a frame add up
                // to the mono sample again.
                samples[i * size_t(channels) + size_t(c)] = mono[i] / float(channels);
            }
        }
        // The stride 7919 shares no factor with 2 or 3, so the bad samples move through the
        // channels instead of always hitting the same one. They cycle through NaN, plus infinity
        // and minus infinity, starting with NaN at sample 1000.
        for (size_t i = 1000; i < samples.size(); i += 7919) {
            samples[i] = (i / 7919) % 3 == 0 ? kNaN : ((i / 7919) % 3 == 1 ? kInf : -kInf);
        }
        KeyFeatureExtractor extractor(44100, false);
        // Only whole blocks are fed, because the call passes a fixed 512 frames. The 4 s song has
        // 176400 frames, so its last 272 are left out.
        for (size_t i = 0; i + 512 <= mono.size(); i += 512) {
            extractor.AddAudio(samples.data() + i * size_t(channels), channels, 512);
        }
        Features out;
        ASSERT_TRUE(extractor.GetResults(out));
        Features range;
        extractor.GetResultsForTimeRange(range, 0.0, 4.0, true);
        for (size_t k = 0; k < 88; ++k) {
            ASSERT_TRUE(std::isfinite(out.features[k])) << k;
            ASSERT_TRUE(std::isfinite(out.rawFeatures[k])) << k;
            ASSERT_TRUE(std::isfinite(range.rawFeatures[k])) << k;
        }
    }
}

TEST(KeyFeatureExtractor, StereoBlockBeyondTheLimitContributesZeros) {
    const std::vector<float> huge(2 * 8192, 3e5f);  // totals far beyond 2^31 per 512-frame block
    KeyFeatureExtractor stereo(44100, false);
    for (size_t i = 0; i < 8192; i += 512) {
        stereo.AddAudio(huge.data() + 2 * i, 2, 512);
    }
    Features out;
    ASSERT_TRUE(stereo.GetResults(out));
    EXPECT_EQ(out.rawFeatures, std::vector<double>(88, 0.0));

    // Huge samples whose signs cancel exactly in each block's total are clamped, not passed on:
    // the second half of every block is the negated first half.
    const std::vector<float> tone = keysignals::sine(440.0, 1.0, 1e30);
    std::vector<float> interleaved(2 * tone.size());
    for (size_t i = 0; i < tone.size(); ++i) {
        // Sample 300, for example, is -tone[44]. Both channels carry the same value, so mixing
        // them cannot cancel anything by itself; the cancelling happens only over the block.
        const float value = (i % 512) < 256 ? tone[i] : -tone[i - 256];
        interleaved[2 * i] = interleaved[2 * i + 1] = value;
    }
    KeyFeatureExtractor clamped(44100, false);
    for (size_t i = 0; i + 512 <= tone.size(); i += 512) {
        clamped.AddAudio(interleaved.data() + 2 * i, 2, 512);
    }
    ASSERT_TRUE(clamped.GetResults(out));
    for (double value : out.features) {
        ASSERT_TRUE(std::isfinite(value));
    }
}

class KeyFeatureRanges : public ::testing::Test {
protected:
    // gtest creates a new fixture object per test, so an extractor is never shared between tests.
    // The song lasts 4 s, which the time ranges below rely on.
    void SetUp() override {
        m_extractor = std::make_unique<KeyFeatureExtractor>(44100, false);
        feed(*m_extractor, keysignals::chordProgression(5));
        m_extractor->Finished();
    }
    std::unique_ptr<KeyFeatureExtractor> m_extractor;
};

TEST_F(KeyFeatureRanges, ShortRangeWidensToOneFrameAroundItsMiddle) {
    // One hop is 46.4 ms, so the empty range at 2.0 s has to give the same as the range reaching
    // 23.2 ms to either side.
    const double hop = 2048.0 / 44100.0;
    for (bool harmonicity : {false, true}) {
        SCOPED_TRACE(harmonicity);
        // Both records are made anew for each mode, since harmonicity results add onto whatever a
        // record already holds.
        Features point;
        Features frame;
        ASSERT_TRUE(m_extractor->GetResultsForTimeRange(point, 2.0, 2.0, harmonicity));
        ASSERT_TRUE(
            m_extractor->GetResultsForTimeRange(frame, 2.0 - hop / 2, 2.0 + hop / 2, harmonicity));
        for (size_t k = 0; k < 88; ++k) {
            EXPECT_NEAR(point.rawFeatures[k], frame.rawFeatures[k],
                        1e-6 * (1.0 + frame.rawFeatures[k]));
        }
    }
}

TEST_F(KeyFeatureRanges, RangesAreClippedToTheAnalysedFrames) {
    Features whole;
    m_extractor->GetResults(whole);
    Features clipped;
    // The range hangs over both ends of the 4 s song, yet it is accepted and must match the result
    // for the whole song.
    ASSERT_TRUE(m_extractor->GetResultsForTimeRange(clipped, -30.0, 100.0, false));
    for (size_t k = 0; k < 88; ++k) {
        EXPECT_NEAR(clipped.features[k], whole.features[k], 1e-9);
    }
}

TEST_F(KeyFeatureRanges, BadRangesGiveFalseAndZeros) {
    const double kNaN = std::nan("");
    // Rows cover ranges wholly before or after the song, a reversed one, NaN at either end, and
    // huge or infinite limits. Infinite limits are refused, although the finite range from -30 to
    // 100 is clipped and accepted.
    const std::pair<double, double> rows[] = {{-10.0, -5.0},        {3.0, 1.0},   {kNaN, 2.0},
                                              {1.0, kNaN},          {50.0, 60.0}, {1e300, 1e301},
                                              {-INFINITY, INFINITY}};
    for (auto [start, end] : rows) {
        for (bool harmonicity : {false, true}) {
            SCOPED_TRACE(std::to_string(start) + " " + std::to_string(end) + " " +
                         std::to_string(harmonicity));
            Features out;
            EXPECT_FALSE(m_extractor->GetResultsForTimeRange(out, start, end, harmonicity));
            // A refused range fills both vectors with 88 zeros, unlike a failed GetResults, which
            // leaves the features empty.
            EXPECT_EQ(out.rawFeatures, std::vector<double>(88, 0.0));
            EXPECT_EQ(out.features, std::vector<double>(88, 0.0));
        }
    }
}

TEST_F(KeyFeatureRanges, HarmonicityRangesAddUpOnOneRecord) {
    Features first;
    Features second;
    Features both;
    m_extractor->GetResultsForTimeRange(first, 0.5, 1.5, true);
    m_extractor->GetResultsForTimeRange(second, 2.0, 3.5, true);
    // The same record is passed twice on purpose: the second call adds its raw features to those
    // of the first. A caller who wants a single range must therefore start from a fresh record.
    m_extractor->GetResultsForTimeRange(both, 0.5, 1.5, true);
    m_extractor->GetResultsForTimeRange(both, 2.0, 3.5, true);
    for (size_t k = 0; k < 88; ++k) {
        EXPECT_DOUBLE_EQ(both.rawFeatures[k], first.rawFeatures[k] + second.rawFeatures[k]);
    }
}

TEST(KeyFeatureExtractorDeathTest, RealtimeHarmonicityIsACallerError) {
    KeyFeatureExtractor extractor(44100, false);
    Features out;
    // EXPECT_DEATH runs the statement in a child process and matches its error output against the
    // pattern, so the text of the asserted condition is part of this test.
    EXPECT_DEATH(extractor.GetRealtimeResultsForTimeRange(out, 0.0, 1.0, true), "!harmonicityMode");
}

TEST(KeyFeatureExtractor, ImageAndLoudnessOfSilence) {
    KeyFeatureExtractor extractor(44100, true);
    feed(extractor, std::vector<float>(44100, 0.0f));
    extractor.Finished();
    EXPECT_EQ(extractor.GetLoudness(), 0.0);
    KeyAnalyzerImage image;
    extractor.GetRealtimeImage(image, 0.0, 1.0, 0, false, false);
    EXPECT_EQ(image.height, 88);
    // Rows are padded to a multiple of 4 bytes, so the buffer size has to be worked out from
    // rowBytes and not from the image width.
    EXPECT_EQ(image.rowBytes % 4, 0);
    EXPECT_EQ(image.pixels, std::vector<uint8_t>(size_t(image.rowBytes) * 88, 0));
}

TEST(KeyFeatureExtractor, ChordProgressionsPointAtTheirKeys) {
    for (int row = 0; row < 24; ++row) {
        SCOPED_TRACE(row);
        const int tonic = row % 12;
        // Rows 0 to 11 are major and 12 to 23 minor. Row 13 has tonic 1, third (1 + 3) = 4 and
        // fifth (1 + 7) = 8, counted in semitones above A.
        const int third = (tonic + (row < 12 ? 4 : 3)) % 12;
        const int fifth = (tonic + 7) % 12;
        std::vector<int> triad = {tonic, third, fifth};
        // strongestClasses orders by strength, so both lists are sorted to compare them as sets.
        // The tonic triad should win because over the four chords its root and fifth sound three
        // times and its third twice, while the other notes sound once.
        std::sort(triad.begin(), triad.end());

        KeyFeatureExtractor extractor(44100, false);
        feed(extractor, keysignals::chordProgression(row));
        Features whole;
        ASSERT_TRUE(extractor.GetResults(whole));
        std::vector<int> strongest = keysignals::strongestClasses(whole.features);
        std::sort(strongest.begin(), strongest.end());
        EXPECT_EQ(strongest, triad) << "whole song";

        KeyFeatureExtractor flat(44100, false);
        // The same song 30 cents flat must still give the same triad, and the tuning curve,
        // measured in semitones, must read about -0.3. Frame 40 starts at about 1.86 s, well
        // inside the song.
        feed(flat, keysignals::chordProgression(row, -30.0));
        Features tuned;
        ASSERT_TRUE(flat.GetResultsForTimeRange(tuned, 0.0, 4.0, true));
        const std::vector<double>& curve = flat.GetTuningDetector().GetCurve();
        ASSERT_GT(curve.size(), 40u);
        EXPECT_NEAR(curve[40], -0.3, 0.05) << "tuning found";
        strongest = keysignals::strongestClasses(tuned.features);
        std::sort(strongest.begin(), strongest.end());
        EXPECT_EQ(strongest, triad) << "30 cents flat";
    }
}

}  // namespace
