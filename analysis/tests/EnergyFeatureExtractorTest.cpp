/*
 * Checks the path from PCM to per-segment feature vectors. AddAudio cuts the input into
 * overlapping blocks and extends several series of levels; Finished derives a tempo from them and
 * divides the song into segments of 32 beats, whose results are then read by index. Segments can
 * also be handed in ready-made through AddSegmentDescription, which bypasses the audio. The static
 * and free helpers behind these steps are tested on numbers that can be worked out by hand.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "analysis/EnergyFeatureExtractor.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

namespace {

constexpr int kRate = 44100;
// The impulse rows and the segment length of 969.95 blocks are written out for a hop of 682 frames
// and must be worked out again if the hop changes.
constexpr int kHop = EnergyFeatureExtractor::kHopSize;
constexpr int kBlock = EnergyFeatureExtractor::kBlockSize;

// Frames that give exactly `blocks` analysed blocks.
int FramesForBlocks(int blocks) { return kBlock + kHop * (blocks - 1); }

// Drums at a tempo with a bass note on every beat, stereo.
std::vector<float> DrumsAndBass(double tempo, double seconds) {
    HVXSignal drums;
    drums.kind = HVXSignal::Kind::Drums;
    drums.tempo = tempo;
    drums.seconds = seconds;
    drums.amplitude = 0.8;
    std::vector<float> pcm = HVXSynthesize(drums);
    const double beat = 60.0 / tempo;
    // Takes two interleaved channels for granted, so the default channel count of HVXSignal has to
    // stay at two.
    for (size_t frame = 0; frame < pcm.size() / 2; ++frame) {
        const double t = static_cast<double>(frame) / kRate;
        // Time since the last beat: with beats of 0.5 s, t = 1.2 gives 0.2.
        const double inBeat = std::fmod(t, beat);
        // A 55 Hz tone that starts loud on each beat and dies away: at 100 BPM its envelope falls
        // from 1 to e^-3.6, about 0.03, before the next beat lifts it again.
        const float bass =
            static_cast<float>(0.25 * std::sin(2 * M_PI * 55.0 * t) * std::exp(-inBeat * 6.0));
        pcm[2 * frame] += bass;
        pcm[2 * frame + 1] += bass;
    }
    return pcm;
}

void Feed(EnergyFeatureExtractor& extractor, const std::vector<float>& interleaved, int channels,
          int blockFrames = 512) {
    const int frames = static_cast<int>(interleaved.size() / channels);
    for (int start = 0; start < frames; start += blockFrames) {
        // The offset is widened to size_t before the multiplication, so a long input cannot
        // overflow int. The last piece is cut to the frames that remain.
        extractor.AddAudio(interleaved.data() + static_cast<size_t>(start) * channels, channels,
                           std::min(blockFrames, frames - start));
    }
}

std::vector<EnergyFeatureExtractor::SegmentFeatures> Results(
    const EnergyFeatureExtractor& extractor) {
    std::vector<EnergyFeatureExtractor::SegmentFeatures> results(extractor.GetSegmentCount());
    for (int i = 0; i < extractor.GetSegmentCount(); ++i) {
        // A refused index is reported as a failure but does not stop the loop, so the vector
        // returned has one entry for each segment.
        EXPECT_TRUE(extractor.GetSegmentResults(i, results[i]));
    }
    return results;
}

// True for an empty vector as well, which is why callers also check for 183 features.
bool AllFinite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

TEST(EnergyFeatureExtractor, LookupValueInterpolatesAscendingValues) {
    const std::vector<double> four = {1, 2, 3, 4};
    const float floats[] = {1.0f, 2.0f, 3.0f, 4.0f};
    // The position looked up is fraction * (count - 1). For 0.3 of four values that is 0.9,
    // between 1 and 2, so the result is 1.9; for 0.95 of the pair 0 and 10 it is 9.5. Fractions
    // outside 0 to 1 are held at the ends, and an empty list gives 0.
    struct Row {
        const char* name;
        std::vector<double> values;
        double fraction;
        double expected;
    } rows[] = {
        {"0.3 of four", four, 0.3, 1.9},     {"above 1 is the top", four, 1.5, 4.0},
        {"0 is the first", four, 0.0, 1.0},  {"negative is the first", four, -2.0, 1.0},
        {"one value", {7}, 0.8, 7.0},        {"no values", {}, 0.5, 0.0},
        {"0.95 of two", {0, 10}, 0.95, 9.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(LookupValue(row.values, row.fraction), row.expected, 1e-12);
    }
    EXPECT_NEAR(LookupValue(floats, 4, 0.3), 1.9, 1e-6);
}

TEST(EnergyFeatureExtractor, BlocksStartEvery682FramesAndNeedAWholeBlock) {
    // An impulse shows up in the time level of the one block whose first 682 frames hold it.
    struct Row {
        int impulseFrame;
        int expectedBlock;
    } rows[] = {{0, 0}, {681, 0}, {682, 1}, {1364, 2}, {2046, 3}, {4095, -1}};
    // Block t owns the frames from 682 * t to 682 * t + 681, so frame 681 still belongs to block 0
    // and 682 opens block 1. Frame 4095 lies past the 2727 where block 3's share ends, so no block
    // may show it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.impulseFrame);
        std::vector<float> pcm(2 * 4096, 0.0f);
        pcm[2 * row.impulseFrame] = 1.0f;
        EnergyFeatureExtractor extractor(kRate, 4096.0 / kRate, 0, 0, 2);
        Feed(extractor, pcm, 2);
        ASSERT_EQ(extractor.timeLevels().size(), 4u);
        for (int t = 0; t < 4; ++t) {
            // Checks the silent blocks too: an impulse counted in two overlapping blocks would
            // fail.
            EXPECT_EQ(extractor.timeLevels()[t] > 0.0f, t == row.expectedBlock) << "block " << t;
        }
    }

    EnergyFeatureExtractor tooShort(kRate, 1.0, 0, 0, 2);
    // One frame short of a block leaves the series empty, and Finished then makes no segment at
    // all.
    Feed(tooShort, std::vector<float>(2 * (kBlock - 1), 0.25f), 2);
    EXPECT_TRUE(tooShort.timeLevels().empty());
    EXPECT_TRUE(tooShort.bandLevels().empty());
    tooShort.Finished();
    EXPECT_EQ(tooShort.GetSegmentCount(), 0);
}

TEST(EnergyFeatureExtractor, FeedingInAnyPiecesGivesTheSameSeries) {
    // Long enough for the input buffer to be compacted several times.
    HVXSignal noise;
    noise.kind = HVXSignal::Kind::Noise;
    noise.seconds = 2.0;
    const std::vector<float> pcm = HVXSynthesize(noise);
    EnergyFeatureExtractor whole(kRate, 2.0, 0, 0, 2);
    Feed(whole, pcm, 2, static_cast<int>(pcm.size() / 2));
    // Pieces of 1 and 37 frames are far shorter than a hop, while 5000 frames span several blocks
    // at once.
    for (int piece : {1, 37, 512, 5000}) {
        SCOPED_TRACE(piece);
        EnergyFeatureExtractor pieces(kRate, 2.0, 0, 0, 2);
        Feed(pieces, pcm, 2, piece);
        // The series are compared exactly: where the input happens to be cut must not influence
        // even the rounding.
        EXPECT_EQ(pieces.timeLevels(), whole.timeLevels());
        EXPECT_EQ(pieces.spectralLevels(), whole.spectralLevels());
        EXPECT_EQ(pieces.bandFlux(), whole.bandFlux());
        EXPECT_EQ(pieces.bandLevels(), whole.bandLevels());
    }
}

TEST(EnergyFeatureExtractor, ChannelsAreTakenFromTheFirstTwo) {
    HVXSignal noise;
    noise.kind = HVXSignal::Kind::Noise;
    noise.seconds = 0.3;
    noise.channels = 1;
    const std::vector<float> mono = HVXSynthesize(noise);
    std::vector<float> stereo;
    std::vector<float> three;
    for (float v : mono) {
        stereo.insert(stereo.end(), {v, v});
        // The third channel is a constant 0.9, which would show in the levels if it were mixed in.
        three.insert(three.end(), {v, v, 0.9f});
    }
    EnergyFeatureExtractor fromMono(kRate, 0.3, 0, 0, 2);
    EnergyFeatureExtractor fromStereo(kRate, 0.3, 0, 0, 2);
    EnergyFeatureExtractor fromThree(kRate, 0.3, 0, 0, 2);
    Feed(fromMono, mono, 1);
    Feed(fromStereo, stereo, 2);
    Feed(fromThree, three, 3);
    // Two empty series would be equal as well, so there must be at least one block.
    ASSERT_FALSE(fromMono.spectralLevels().empty());
    EXPECT_EQ(fromMono.spectralLevels(), fromStereo.spectralLevels());
    EXPECT_EQ(fromThree.spectralLevels(), fromStereo.spectralLevels());
    EXPECT_EQ(fromThree.bandFlux(), fromStereo.bandFlux());
}

TEST(EnergyFeatureExtractor, IncrementalFloorEqualsSortedPercentile) {
    // The fixed seed gives the same spectra on each run, so a failing round and bin can be
    // reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    const int size = EnergyFeatureExtractor::kSpectrumSize;
    std::vector<float> spectrum(size);
    std::vector<float> floor(size);
    std::vector<float> scratch;
    for (int round = 0; round < 5; ++round) {
        // Some repeated values, as quantised spectra have.
        for (float& v : spectrum) v = round % 2 ? std::round(value(random) * 8) : value(random);
        EnergyFeatureExtractor::ComputeFloor(spectrum.data(), floor.data(), scratch);
        for (int k = 0; k < size; ++k) {
            // The window is centred on the bin and shrinks towards both ends, so it never leaves
            // the spectrum. Bin 0 has half = 0 and sees only itself, bin 5 has (6 - 1) / 2 = 2 and
            // sees five bins, and in the middle (20 - 1) / 2 = 9 gives nineteen.
            const int half = (std::min({k + 1, 20, size - k}) - 1) / 2;
            std::vector<float> window(spectrum.begin() + k - half, spectrum.begin() + k + half + 1);
            std::sort(window.begin(), window.end());
            // The floor is the 30 % point of the sorted window. Equality is exact, so the faster
            // method must pick the same values and interpolate them in the same way.
            ASSERT_EQ(floor[k], static_cast<float>(LookupValue(window.data(), 2 * half + 1, 0.3)))
                << "round " << round << " bin " << k;
        }
    }
}

TEST(EnergyFeatureExtractor, ReadAutoCorrelationIsSymmetricAboutZero) {
    const std::vector<float> r = {10, 4, 2, 1, 0.5f};
    // At -0.5 the points are r[2], r[1], r[0], r[1].
    const double p0 = 2, p1 = 4, p2 = 10, p3 = 4, t = 0.5;
    // A Catmull-Rom cubic halfway between p1 and p2: 0.5 * (8 + 4 + 5 - 2) = 7.5, where a straight
    // line would give 7.
    const double expected =
        0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
               (3 * p1 - p0 - 3 * p2 + p3) * t * t * t);
    EXPECT_DOUBLE_EQ(ReadAutoCorrelation(r, -0.5), expected);
    // On a whole lag the curve passes through the stored value, here r[1].
    EXPECT_DOUBLE_EQ(ReadAutoCorrelation(r, 1.0), 4.0);
    EXPECT_DOUBLE_EQ(ReadAutoCorrelation(r, 2.999), ReadAutoCorrelation(r, 2.999));
    // Four points are needed, one before the lag and two after it. At 3.0 they would be r[2] to
    // r[5], one past the five values, so 3.0 is already outside. The value 1e300 and NaN have to
    // be turned away before they are converted to an index, as no int can hold them.
    for (double outside : {-1.01, 3.0, 1e300, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(ReadAutoCorrelation(r, outside), 0.0);
    }
    // Three values cannot supply the four points, so any lag gives 0.
    EXPECT_EQ(ReadAutoCorrelation(std::vector<float>{1, 2, 3}, 0.5), 0.0);
}

TEST(EnergyFeatureExtractor, CountBeatsOfAConstantSeries) {
    double threshold = -1;
    // Start 0 and step 2 visit 128 of the 256 points, and each of them reaches the threshold.
    EXPECT_EQ(EnergyFeatureExtractor::CountBeats(std::vector<double>(256, 2.0), 0, 2, threshold,
                                                 0.9, 0.5, 4),
              128.0);
    EXPECT_DOUBLE_EQ(threshold, 2.0);
    // Sixteen loud points on the quarter grid among 112 quiet ones: the 90 % threshold is a loud
    // point, and only the loud points reach half of it.
    std::vector<double> pulses(256, 0.1);
    // Multiples of 16 are even, so all sixteen pulses lie on the points visited from start 0.
    for (int k = 0; k < 256; k += 16) pulses[k] = 1.0;
    // Of the 128 sorted points, 0 to 111 are quiet and 112 to 127 loud. The 90 % position is 0.9 *
    // 127 = 114.3, so the threshold is 1.0, and half of it keeps out the 0.1 points.
    EXPECT_EQ(EnergyFeatureExtractor::CountBeats(pulses, 0, 2, threshold, 0.9, 0.5, 0), 16.0);
    EXPECT_DOUBLE_EQ(threshold, 1.0);
    // From start 1 only odd points are visited, and no pulse lies there. The threshold drops to
    // 0.1 and all 128 points pass, so a high count means little without its threshold.
    EXPECT_EQ(EnergyFeatureExtractor::CountBeats(pulses, 1, 2, threshold, 0.9, 0.5, 0), 128.0);
    EXPECT_DOUBLE_EQ(threshold, 0.1);
}

TEST(EnergyFeatureExtractor, TwoBlocksGiveTheDefaultTempoAndOneSegment) {
    HVXSignal noise;
    noise.kind = HVXSignal::Kind::Noise;
    noise.seconds = static_cast<double>(FramesForBlocks(2)) / kRate;
    EnergyFeatureExtractor extractor(kRate, noise.seconds, 0, 0, 2);
    Feed(extractor, HVXSynthesize(noise), 2);
    ASSERT_EQ(extractor.spectralLevels().size(), 2u);
    extractor.Finished();
    EXPECT_EQ(extractor.tempo(), 128.0);
    // Two blocks are a tiny part of a segment, yet the count never falls below one once there are
    // blocks.
    ASSERT_EQ(extractor.GetSegmentCount(), 1);
    EnergyFeatureExtractor::SegmentFeatures result;
    ASSERT_TRUE(extractor.GetSegmentResults(0, result));
    EXPECT_EQ(result.features.size(), 183u);
    EXPECT_TRUE(AllFinite(result.features));
}

TEST(EnergyFeatureExtractor, SegmentCountRoundsFromSevenTenths) {
    // Silence has no tempo peak, so the tempo is 128 and a segment is 969.95 blocks.
    struct Row {
        int blocks;  // 2.69 and 2.75 segments
        int segments;
    } rows[] = {{2609, 2}, {2667, 3}};
    // The count is floor(length + 0.3): 2.69 gives 2.99 and so 2 segments, 2.75 gives 3.05 and so
    // 3.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.blocks);
        // The duration passed is 0, so the segment count has to come from the blocks actually fed.
        EnergyFeatureExtractor extractor(kRate, 0, 0, 0, 2);
        Feed(extractor, std::vector<float>(2 * static_cast<size_t>(FramesForBlocks(row.blocks))), 2,
             44100);
        extractor.Finished();
        EXPECT_EQ(extractor.tempo(), 128.0);
        ASSERT_EQ(extractor.GetSegmentCount(), row.segments);
        EnergyFeatureExtractor::SegmentDescription description;
        extractor.GetSegmentDescription(description, 0);
        // 32 beats at 128 BPM last 15 s, and 15 * 44100 / 682 is about 969.94 blocks.
        EXPECT_NEAR(row.blocks / description.songLengthInSegments, 969.95, 0.01);
        for (const auto& result : Results(extractor)) {
            // Silence has a finite volume of -1000 instead of the minus infinity that a logarithm
            // of 0 would give.
            EXPECT_EQ(result.volume, -1000.0);
            EXPECT_FALSE(result.skipped);
            EXPECT_EQ(result.features.size(), 183u);
            EXPECT_TRUE(AllFinite(result.features));
        }
        EnergyFeatureExtractor::SegmentFeatures last;
        ASSERT_TRUE(extractor.GetSegmentResults(row.segments - 1, last));
        EXPECT_DOUBLE_EQ(last.startTime, (row.segments - 1) * 15.0);
        // Times follow the segment grid and not the audio: with 2667 blocks the third segment ends
        // at 45 s, though only about 41 s were fed.
        EXPECT_DOUBLE_EQ(last.endTime, row.segments * 15.0);
    }
}

TEST(EnergyFeatureExtractor, SkipStartSkipsTheFirstSegment) {
    const int blocks = 2910;  // three segments of 969.95 blocks
    const double duration = static_cast<double>(FramesForBlocks(blocks)) / kRate;
    EnergyFeatureExtractor extractor(kRate, duration, 0.1, 0, 2);
    Feed(extractor, std::vector<float>(2 * static_cast<size_t>(FramesForBlocks(blocks))), 2, 44100);
    extractor.Finished();
    const auto results = Results(extractor);
    ASSERT_EQ(results.size(), 3u);
    // A skipped segment keeps its place in the count but has no features, so indices still match
    // the positions in the song.
    EXPECT_TRUE(results[0].skipped);
    EXPECT_TRUE(results[0].features.empty());
    for (int i = 1; i < 3; ++i) {
        EXPECT_FALSE(results[i].skipped);
        EXPECT_EQ(results[i].features.size(), 183u);
    }
    // A second Finished adds nothing.
    extractor.Finished();
    EXPECT_EQ(extractor.GetSegmentCount(), 3);

    EnergyFeatureExtractor::SegmentFeatures result;
    // Filled beforehand to show that a refused index also resets the output.
    result.volume = 5;
    EXPECT_FALSE(extractor.GetSegmentResults(-1, result));
    EXPECT_EQ(result.volume, 0.0);
    // Index 3 is one past the last of the three segments.
    EXPECT_FALSE(extractor.GetSegmentResults(3, result));
}

TEST(EnergyFeatureExtractor, SegmentTimesFollowTheTempoAlone) {
    EnergyFeatureExtractor extractor(kRate, 100, 0, 0, 2);
    EnergyFeatureExtractor::SegmentDescription description;
    description.tempo = 120;
    description.rms = 0.5;
    // No audio is fed here; the segments come from these descriptions alone.
    for (int i = 0; i < 3; ++i) extractor.AddSegmentDescription(description);
    extractor.Finished();
    const auto results = Results(extractor);
    ASSERT_EQ(results.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // At 120 BPM 32 beats last 32 * 60 / 120 = 16 s.
        EXPECT_DOUBLE_EQ(results[i].startTime, 16.0 * i);
        EXPECT_DOUBLE_EQ(results[i].endTime, 16.0 * (i + 1));
        // The volume is in decibels: 20 * log10(0.5) is about -6.02.
        EXPECT_NEAR(results[i].volume, -6.0206, 1e-4);
        // A description without grids still gives a full, finite vector.
        EXPECT_EQ(results[i].features.size(), 183u);
        // The first feature is the tempo multiplied by a fixed factor, here 1.5984.
        EXPECT_DOUBLE_EQ(results[i].features[0], 0.01332 * 120);
    }
    EnergyFeatureExtractor::SegmentDescription outside;
    // A leftover value, which must be cleared when the index is out of range.
    outside.tempo = 7;
    extractor.GetSegmentDescription(outside, -1);
    EXPECT_EQ(outside.tempo, 0.0);
    EXPECT_TRUE(outside.bandLevels.empty());
}

TEST(EnergyFeatureExtractor, NonFiniteSamplesEndWithFiniteFeatures) {
    HVXSignal nans;
    nans.kind = HVXSignal::Kind::NaNs;
    nans.seconds = 20;
    EnergyFeatureExtractor extractor(kRate, 20, 0, 0, 2);
    // A single NaN kept in a sum would spread to whatever is computed from it, so the samples have
    // to be dealt with before the features are formed.
    Feed(extractor, HVXSynthesize(nans), 2);
    extractor.Finished();
    const auto results = Results(extractor);
    ASSERT_FALSE(results.empty());
    for (const auto& result : results) {
        EXPECT_TRUE(std::isfinite(result.volume));
        EXPECT_EQ(result.features.size(), 183u);
        EXPECT_TRUE(AllFinite(result.features));
    }
}

// The parameter is the loop's tempo in BPM.
class EnergyFeatureExtractorLoop : public ::testing::TestWithParam<double> {};

// One minute holds the loudest 31.7 s chunk the tempo is taken from, and three or more segments.
TEST_P(EnergyFeatureExtractorLoop, GivesItsTempoAnd32BeatSegments) {
    const double tempo = GetParam();
    const double seconds = 60;
    EnergyFeatureExtractor extractor(kRate, seconds, 0, 0, 2);
    Feed(extractor, DrumsAndBass(tempo, seconds), 2);
    extractor.Finished();
    EXPECT_NEAR(extractor.tempo(), tempo, 0.5);
    const int n = static_cast<int>(extractor.spectralLevels().size());
    // Segment length in blocks, taken from the measured tempo, because that is what the extractor
    // divides by. At 128 BPM it is about 969.94, and roughly 3877 blocks give 3.997 + 0.3, so 4
    // segments.
    const double sigma = 32 * 60.0 / extractor.tempo() * kRate / kHop;
    const auto results = Results(extractor);
    ASSERT_EQ(static_cast<int>(results.size()),
              std::max(1, static_cast<int>(std::floor(n / sigma + 0.3))));
    ASSERT_GE(results.size(), 3u);
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(results[i].startTime, i * 32 * 60.0 / extractor.tempo());
        // Compared with the nominal tempo, hence the tolerance: at 100 BPM an error of 0.5 BPM
        // changes the 19.2 s by just under 0.1 s.
        EXPECT_NEAR(results[i].endTime - results[i].startTime, 32 * 60.0 / tempo, 0.1);
        EXPECT_EQ(results[i].features.size(), 183u);
        EXPECT_TRUE(AllFinite(results[i].features));
    }
}

INSTANTIATE_TEST_SUITE_P(Tempos, EnergyFeatureExtractorLoop,
                         ::testing::Values(100.0, 128.0, 140.0));

TEST(EnergyFeatureExtractor, ScaleTablesGrowAsTheClassifierExpects) {
    std::vector<double> bands(14, 2.0);
    // Each of the 14 values is followed by eleven ones, which makes 14 * 12 = 168 entries and puts
    // the second value at index 12.
    ModifyBandScales(bands);
    ASSERT_EQ(bands.size(), 168u);
    EXPECT_EQ(bands[0], 2.0);
    EXPECT_EQ(bands[1], 1.0);
    EXPECT_EQ(bands[12], 2.0);
    std::vector<double> features(183, 3.0);
    // From index 13 on, fourteen entries are each followed by 143 ones, so 183 + 14 * 143 = 2185.
    // The second of them lands at 13 + 144 = 157, which is the index 14 + 143 checked below.
    ModifyFeatureScales(features);
    ASSERT_EQ(features.size(), 2185u);
    EXPECT_EQ(features[13], 3.0);
    EXPECT_EQ(features[14], 1.0);
    EXPECT_EQ(features[14 + 143], 3.0);
    ResetScales(features);
    EXPECT_TRUE(std::all_of(features.begin(), features.end(), [](double v) { return v == 1.0; }));
}
