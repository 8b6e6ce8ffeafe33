/*
 * Runs the beat adjustment from tracker beats to finished marks, on synthetic pulse records and on
 * drums passed through the fast analyzer. A waveform wraps the onset record, the adjustment reads
 * it together with the beats, tempo and duration, and the marks, tempo and downbeat come back
 * through pointers. The first tests check that jittered beats become an even grid on the pulses
 * that fills the song. The later ones cover refused calls, null pointers, and damaged beats,
 * numbers or records, where the result must stay limited in size and hold no NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "engine/beatgrid/FixBeatGrid.h"
#include "engine/beatgrid/HVXEnergeticEngineUtils.h"
#include "engine/waveform/HVXNewWaveform.h"
#include "engine/waveform/analysis/WaveformAnalyzerFast.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXWaveformRecordBuilder.h"

using HVX::AudioFileBeats;

namespace {

// Offset of the pulses in seconds. Tests that build pulses with it also start their tracker beats
// there, so the jitter is the whole error to be removed.
constexpr double kPulsePhase = 0.37;

std::vector<double> Steps(double first, double step, int count) {
    std::vector<double> beats;
    for (int i = 0; i < count; ++i) beats.push_back(first + i * step);
    return beats;
}

// Moves each beat by up to 15 ms either way. The generator is seeded anew on every call, so a
// failing case can be repeated with the same offsets.
std::vector<double> Jittered(double first, double step, int count) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> jitter(-0.015, 0.015);
    std::vector<double> beats = Steps(first, step, count);
    for (double& b : beats) b += jitter(random);
    return beats;
}

struct Adjusted {
    bool result;
    std::vector<double> beats;
    double tempo;
    double downbeat;
};

// Carries the tempo in and out through one field, as the adjustment does. The downbeat starts at
// -1, a value no test here expects, so a call that leaves it unwritten shows up.
Adjusted Adjust(const std::vector<double>& beats, double tempo, HVXNewWaveform& waveform,
                double duration) {
    Adjusted out{false, {}, tempo, -1.0};
    out.result = HVXEnergeticAdjustBeatmarks(beats, &out.beats, &out.tempo, &out.downbeat,
                                             &waveform, duration);
    return out;
}

}  // namespace

TEST(HVXEnergeticEngineUtilsTest, CorrectsAJitteredGridOntoThePulses) {
    const double duration = 60.0;
    HVXWaveformRecordBuilder builder(duration);
    builder.onsetFloor(0.01f).onsetPulses(120, kPulsePhase);
    const double frame = builder.frameTime();
    HVXNewWaveform waveform(builder.record());
    const std::vector<double> tracker = Jittered(kPulsePhase, 0.5, 100);

    const Adjusted out = Adjust(tracker, 120, waveform, duration);
    ASSERT_TRUE(out.result);
    EXPECT_NEAR(out.tempo, 120.0, 0.01);
    // The tracker stops near 49.9 s with 100 beats, so a larger count means the grid was carried
    // on toward the end of the 60 s song.
    ASSERT_GT(out.beats.size(), 100u);
    for (size_t i = 1; i < out.beats.size(); ++i) {
        EXPECT_NEAR(out.beats[i] - out.beats[i - 1], 60.0 / out.tempo, 1e-9) << i;
    }
    for (double beat : out.beats) {
        // Marks are expected 1.55 analysis frames after the pulse. With that delay taken off, each
        // must lie within half a frame of the nearest pulse: 0.872 s gives (0.872 - 0.37) / 0.5 =
        // 1.004, which rounds to 1 and so to the pulse at 0.87 s.
        const double delayed = beat - 1.55 * frame;
        const double pulse = kPulsePhase + 0.5 * std::round((delayed - kPulsePhase) / 0.5);
        EXPECT_NEAR(delayed, pulse, 0.5 * frame) << beat;
    }
    EXPECT_LT(out.beats.front(), 0.5);
    // One more beat of 0.5 s would reach or pass the end, so the grid is full, while the last mark
    // itself stays inside the song.
    EXPECT_GE(out.beats.back() + 0.5, duration);
    EXPECT_LT(out.beats.back(), duration);

    // The downbeat is the first beat of the fixed grid before the later steps of the adjustment.
    // Running that stage alone on the same beats and record must give the identical number, so the
    // comparison is exact.
    AudioFileBeats fixed;
    HVX::tarvon::FixBeatGrid(AudioFileBeats(tracker, 120, duration), fixed,
                             *waveform.waveformData());
    EXPECT_EQ(out.downbeat, fixed.GetBeats().front());
}

TEST(HVXEnergeticEngineUtilsTest, DrumsThroughTheFastAnalyzerGiveASteadyGrid) {
    HVXSignal drums;
    drums.kind = HVXSignal::Kind::Drums;
    drums.channels = 1;
    drums.seconds = 240.0;
    drums.tempo = 120.0;
    const std::vector<float> samples = HVXSynthesize(drums);
    HVX::tarvon::WaveformAnalyzerFast analyzer(44100);
    // The analyzer is fed in blocks of 512 samples, the last one cut to what remains. Finished
    // comes after the last block and before the result is fetched.
    for (size_t at = 0; at < samples.size(); at += 512) {
        analyzer.AddAudio(samples.data() + at, 1,
                          static_cast<int>(std::min<size_t>(512, samples.size() - at)));
    }
    analyzer.Finished();
    HVXNewWaveform waveform(analyzer.GetWaveformData());

    const Adjusted out = Adjust(Jittered(0.0, 0.5, 470), 120, waveform, drums.seconds);
    ASSERT_TRUE(out.result);
    EXPECT_NEAR(out.tempo, 120.0, 0.005);
    // Offsets from the nearest half second lie within 0.25 s, so the first beat replaces both
    // starting values. Just the spread is limited, which lets a constant delay pass but not a
    // drift or jitter of 5 ms.
    double lowest = 1.0;
    double highest = -1.0;
    for (double beat : out.beats) {
        const double offset = beat - 0.5 * std::round(beat / 0.5);  // kicks on every beat from 0
        lowest = std::min(lowest, offset);
        highest = std::max(highest, offset);
    }
    EXPECT_LT(highest - lowest, 0.005);
}

TEST(HVXEnergeticEngineUtilsTest, HalfBeatsFollowTheCorrectedTempo) {
    // 90 BPM stays 90 and gets a midpoint between its beats; the correction folds 72 BPM into its
    // range as 144, a grid that already has a mark every 60 / 144 s and gets no midpoints on top.
    const struct {
        double trackerTempo;
        double correctedTempo;
        double spacing;
    } rows[] = {{90, 90, 60.0 / 90 / 2}, {72, 144, 60.0 / 144}};
    const double duration = 70.0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.trackerTempo);
        const double period = 60.0 / row.trackerTempo;
        HVXWaveformRecordBuilder builder(duration);
        builder.onsetFloor(0.01f).onsetPulses(row.trackerTempo, kPulsePhase);
        HVXNewWaveform waveform(builder.record());

        const Adjusted out =
            Adjust(Jittered(kPulsePhase, period, 80), row.trackerTempo, waveform, duration);
        ASSERT_TRUE(out.result);
        EXPECT_NEAR(out.tempo, row.correctedTempo, 0.02);
        // Over 70 s, marks every 0.333 s come to about 210 and marks every 0.417 s to about 168.
        // Without midpoints the 90 BPM grid would hold about 105 and fail here.
        ASSERT_GT(out.beats.size(), 150u);
        for (size_t i = 1; i < out.beats.size(); ++i) {
            EXPECT_NEAR(out.beats[i] - out.beats[i - 1], row.spacing, 1e-3) << i;
        }
    }
}

TEST(HVXEnergeticEngineUtilsTest, EdgeCases) {
    HVXWaveformRecordBuilder builder(30.0);
    auto record = builder.record();
    record->sampleRate = 0.0;  // the grid is only extended and start-aligned
    HVXNewWaveform waveform(record);
    const std::vector<double> grid = Steps(0.2, 0.5, 10);  // last beat 4.7 s

    // With no beats the call reports failure, sets the downbeat to 0 and leaves the tempo as
    // passed in.
    Adjusted out = Adjust({}, 120, waveform, 30);
    EXPECT_FALSE(out.result);
    EXPECT_TRUE(out.beats.empty());
    EXPECT_EQ(out.downbeat, 0.0);
    EXPECT_EQ(out.tempo, 120);

    // A tempo of 0 also reports failure, but the beats are still handed back, with the first one
    // as downbeat.
    out = Adjust(grid, 0, waveform, 30);
    EXPECT_FALSE(out.result);
    EXPECT_EQ(out.beats, grid);
    EXPECT_EQ(out.downbeat, 0.2);
    EXPECT_EQ(out.tempo, 0);

    // The beat after 4.7 s would fall at 5.2 s, past the 5 s end, so nothing is appended. With 5.9
    // s there is room for 5.2 and 5.7 but not for 6.2, which makes 12 beats.
    out = Adjust(grid, 120, waveform, 5.0);
    EXPECT_TRUE(out.result);
    EXPECT_EQ(out.beats, grid);
    EXPECT_EQ(out.downbeat, 0.2);

    out = Adjust(grid, 120, waveform, 5.9);
    ASSERT_EQ(out.beats.size(), 12u);
    EXPECT_NEAR(out.beats[10], 5.2, 1e-12);
    EXPECT_NEAR(out.beats[11], 5.7, 1e-12);

    EXPECT_EQ(HVXEnergeticDownbeatTime({1.5, 2.0, 2.5}, 120, 10), 1.5);
    EXPECT_EQ(HVXEnergeticDownbeatTime({1.5, 2.0, 2.5}, 0, 0), 1.5);
    EXPECT_EQ(HVXEnergeticDownbeatTime({}, 120, 10), 0.0);
}

// Each statement runs in a child process, so the variables here keep their values between checks.
// The pattern is matched against the child's error output, which must name the missing argument;
// the suffix DeathTest makes googletest run this suite before the others.
TEST(HVXEnergeticEngineUtilsDeathTest, MissingPointersStopTheProgram) {
    HVXNewWaveform waveform;
    std::vector<double> beats;
    double tempo = 120;
    double downbeat = 0;
    EXPECT_DEATH(HVXEnergeticAdjustBeatmarks({1.0}, &beats, &tempo, &downbeat, nullptr, 10),
                 "HVXEnergeticEngineUtils.*HVXEnergeticAdjustBeatmarks.*waveform");
    EXPECT_DEATH(HVXEnergeticAdjustBeatmarks({1.0}, nullptr, &tempo, &downbeat, &waveform, 10),
                 "outBeats");
    EXPECT_DEATH(HVXEnergeticAdjustBeatmarks({1.0}, &beats, nullptr, &downbeat, &waveform, 10),
                 "inOutTempo");
    EXPECT_DEATH(HVXEnergeticAdjustBeatmarks({1.0}, &beats, &tempo, nullptr, &waveform, 10),
                 "outDownbeatTime");
}

TEST(HVXEnergeticEngineUtilsTest, DegenerateInputReturnsBoundedFiniteGrids) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    HVXWaveformRecordBuilder pulses(40.0);
    pulses.onsetFloor(0.01f).onsetPulses(120, 0.3);
    const std::vector<double> steady = Steps(0.3, 0.5, 70);

    struct Row {
        const char* name;
        std::vector<double> beats;
        double tempo;
        double duration;
        std::function<void(HVX::tarvon::WaveformData&)> damage;
    };
    auto none = [](HVX::tarvon::WaveformData&) {};
    // Replaces the record by one that holds 2000 equal frames in array 1 and keeps just the rate
    // and hop size of the old one.
    auto fillArray1 = [](float value) {
        return [value](HVX::tarvon::WaveformData& data) {
            std::vector<HVX::tarvon::WaveformData::FeatureFrame> frames(2000, {value, true});
            HVX::tarvon::WaveformData fresh;
            fresh.sampleRate = data.sampleRate;
            fresh.hopSize = data.hopSize;
            fresh.featureArrays[1].frames.Add(frames.data(), 2000);
            data = fresh;
        };
    };
    // These lists end in an interval of zero or of 1e-9 s and are paired with a song of 1e6 s.
    // Stepping on by the last interval would never end with the first and would take about 1e15
    // beats with the second.
    std::vector<double> equalLast = steady;
    equalLast.back() = equalLast[equalLast.size() - 2];
    std::vector<double> tinyLast = steady;
    tinyLast.back() = tinyLast[tinyLast.size() - 2] + 1e-9;
    std::vector<double> reversed(steady.rbegin(), steady.rend());

    const Row rows[] = {
        {"first equals last", {2.0, 2.0}, 120, 40, none},
        {"coincident list", {2.0, 2.0, 2.0, 2.0, 2.0, 2.0}, 120, 40, none},
        {"huge tempo", steady, 1e9, 40, none},
        {"tiny tempo", steady, 1e-9, 40, none},
        {"nan beat", {0.3, nan, 1.3, 1.8, 2.3, 2.8}, 120, 40, none},
        {"infinite beat", {0.3, 0.8, 1.3, inf}, 120, 40, none},
        {"nan first beat", {nan, 0.8, 1.3}, 120, 40, none},
        {"nan tempo", steady, nan, 40, none},
        {"infinite tempo", steady, inf, 40, none},
        {"nan duration", steady, 120, nan, none},
        {"infinite duration", steady, 120, inf, none},
        {"huge duration", steady, 120, 1e300, none},
        {"out of order", reversed, 120, 40, none},
        {"equal last beats, long song", equalLast, 120, 1e6, none},
        {"last interval 1e-9", tinyLast, 120, 1e6, none},
        {"array 1 zero", steady, 120, 40, fillArray1(0.0f)},
        {"array 1 nan", steady, 120, 40, fillArray1(nan)},
        {"hop 0", steady, 120, 40, [](auto& d) { d.hopSize = 0; }},
        {"hop negative", steady, 120, 40, [](auto& d) { d.hopSize = -1024; }},
        {"hop 1", steady, 120, 40, [](auto& d) { d.hopSize = 1; }},
        {"nan rate", steady, 120, 40, [](auto& d) { d.sampleRate = nan; }},
        {"tiny rate", steady, 120, 0, [](auto& d) { d.sampleRate = 1e-300; }},
        {"huge rate", steady, 120, 0, [](auto& d) { d.sampleRate = 1e300; }},
        {"short arrays", steady, 120, 0,
         [](auto& d) {
             // Array 0 holds 5000 frames and array 1 just 10, so a length taken from one must not
             // be used to index the other.
             HVX::tarvon::WaveformData fresh;
             std::vector<HVX::tarvon::WaveformData::FeatureFrame> frames(5000);
             fresh.featureArrays[0].frames.Add(frames.data(), 5000);
             fresh.featureArrays[1].frames.Add(frames.data(), 10);
             d = fresh;
         }},
        {"empty arrays, huge total", steady, 120, 0,
         [](auto& d) {
             // The total claims 2^64 - 1 frames while the arrays are empty, so sizing anything by
             // that total would fail.
             d = HVX::tarvon::WaveformData();
             d.totalFrames = std::numeric_limits<uint64_t>::max();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto record = pulses.record();
        row.damage(*record);
        HVXNewWaveform waveform(record);
        const Adjusted out = Adjust(row.beats, row.tempo, waveform, row.duration);
        // A duration that is NaN, infinite or negative adds nothing to the allowance below.
        const double span = std::isfinite(row.duration) ? std::max(0.0, row.duration) : 0.0;
        // Refusing such input is a valid outcome; for those rows the test asks no more than that
        // the call returns.
        if (!out.result) continue;
        // Allows a midpoint for every input beat plus one mark per 10 ms of song, with the song
        // counted up to 1e6 s. For 70 beats and 40 s that is 140 + 4000 + 2 = 4142.
        EXPECT_LE(out.beats.size(), 2 * row.beats.size() + std::min(span, 1e6) / 0.01 + 2);
        for (double beat : out.beats) ASSERT_FALSE(std::isnan(beat));
    }
}
