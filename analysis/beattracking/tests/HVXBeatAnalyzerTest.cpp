/*
 * Drives the analyzer from AudioBufferList blocks to tempos and packed beat marks, using synthetic
 * songs of known tempo. The helper analyse does a whole run: it sets the engine version, creates a
 * stereo analyzer, feeds and finishes it, and copies the results out. The version is static state
 * that outlives each test, so tests that create an analyzer themselves set it first. Odd input,
 * such as empty, mismatched, oversized or planar blocks, is judged by the tempo or by equality
 * with a plain run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "BeatTestSignals.h"
#include "analysis/HVXBeatAnalyzer.h"

namespace {

// HVXBeatAnalyzer::create takes a channel count but no rate, so the songs have to be made at
// 44100, the rate by which mark positions are turned into seconds.
constexpr int kRate = 44100;

// Feeds interleaved PCM of `channels` channels in blocks of `block` frames.
void feedInterleaved(HVXBeatAnalyzer& analyzer, const std::vector<float>& pcm, int channels,
                     int block = 512) {
    const size_t frames = pcm.size() / channels;
    for (size_t at = 0; at < frames; at += block) {
        // The last block holds only the frames that are left.
        const UInt32 n = static_cast<UInt32>(std::min<size_t>(block, frames - at));
        AudioBufferList list{};
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = channels;
        // The byte size matches the frame count exactly, 512 * 2 * 4 = 4096 for a full stereo
        // block, because the analyzer reads no further than this size allows.
        list.mBuffers[0].mDataByteSize = n * channels * sizeof(float);
        // The buffer's data pointer is not const, so the const of the song has to be cast away;
        // the samples are meant for reading only.
        list.mBuffers[0].mData = const_cast<float*>(pcm.data() + at * channels);
        EXPECT_EQ(analyzer.analyzeFrames(n, &list), 0);
    }
}

std::vector<float> stereo(const std::vector<float>& mono) {
    std::vector<float> out(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) out[2 * i] = out[2 * i + 1] = mono[i];
    return out;
}

// The defaults are what a failed creation leaves: not finished and no beats, which the callers'
// assertions then report.
struct Analysis {
    bool finished = false;
    std::shared_ptr<HVXBeats> beats;
    QList<QByteArray> marks;
    int signature = 0;
};

// Sets the version on each call and leaves it set afterwards. Callers that compare with a directly
// created analyzer must therefore use the same version, 0 by default.
Analysis analyse(const std::vector<float>& mono, int version = 0) {
    HVXBeatAnalyzer::setTactusVersion(version);
    std::unique_ptr<HVXBeatAnalyzer> analyzer = HVXBeatAnalyzer::create(2);
    Analysis result;
    if (!analyzer) return result;
    feedInterleaved(*analyzer, stereo(mono), 2);
    result.finished = analyzer->finishAnalysis();
    result.beats = analyzer->beats();
    result.marks = analyzer->beatmarks();
    result.signature = analyzer->signature();
    return result;
}

// Moves a tempo by octaves into the range above 75 up to 150: 174 gives 87, 70 gives 140, and 75
// itself gives 150. The tempo must be above zero, since doubling 0 would never end the second
// loop.
double foldedTempo(double bpm) {
    while (bpm > 150.0) bpm /= 2;
    while (bpm <= 75.0) bpm *= 2;
    return bpm;
}

TEST(HVXBeatAnalyzer, VersionStartsAtOneAndRefusesOthers) {
    // Expects the starting value, so this test has to run before anything else in the process sets
    // the version; a call of analyse would leave 0 behind.
    EXPECT_EQ(HVXBeatAnalyzer::tactusVersion(), 1);
    for (int version : {2, -1}) {
        SCOPED_TRACE(version);
        // The capture has to begin before the call, because the refusal is reported on stderr and
        // not by a return value.
        testing::internal::CaptureStderr();
        HVXBeatAnalyzer::setTactusVersion(version);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("+[HVXBeatAnalyzer setTactusVersion:] illegal version: " +
                           std::to_string(version)),
                  std::string::npos);
        // A refused version leaves the previous one in force.
        EXPECT_EQ(HVXBeatAnalyzer::tactusVersion(), 1);
    }
    HVXBeatAnalyzer::setTactusVersion(0);
    EXPECT_EQ(HVXBeatAnalyzer::tactusVersion(), 0);
    EXPECT_EQ(HVXBeatAnalyzer::tactusBuild(), "3.2.12+e5a6830");
    EXPECT_EQ(HVXBeatAnalyzer::tactusDate(), "Mar 15 2022");
}

TEST(HVXBeatAnalyzer, AdaptationSpeedIsClamped) {
    // The range is 0 to 50. NaN is not passed on but comes out as the upper limit, and a value
    // within the range is unchanged.
    const struct {
        float speed, passed;
    } rows[] = {{75, 50}, {-3, 0}, {std::numeric_limits<float>::quiet_NaN(), 50}, {1.1f, 1.1f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.speed);
        EXPECT_FLOAT_EQ(HVXBeatAnalyzer::clampedAdaptationSpeed(row.speed), row.passed);
    }
}

// Adds nothing to the base class; it carries the loop's tempo in BPM as the parameter.
class HVXBeatAnalyzerDrumLoop : public testing::TestWithParam<double> {};

// 60 s loops, one case each: the tempo in (75, 150], beats half a beat apart on every kick.
TEST_P(HVXBeatAnalyzerDrumLoop, VersionZeroFollowsTheLoop) {
    {
        const double bpm = GetParam();
        std::vector<int> kicks;
        // DrumLoop also reports the frame of each kick, which serves as the truth for the beat
        // times further down.
        const std::vector<float> loop =
            BeatTestSignals::DrumLoop(bpm, 60.0, kRate, true, 0.0, &kicks);
        const Analysis result = analyse(loop);
        ASSERT_TRUE(result.finished);
        ASSERT_TRUE(result.beats);
        // The tracker reports tempos within one octave, so the 174 BPM loop is expected at 87 and
        // the 70 BPM loop at 140.
        const double expected = foldedTempo(bpm);
        EXPECT_NEAR(result.beats->tempo(), expected, expected * 0.01);
        EXPECT_NEAR(result.beats->beatTempo(), expected, expected * 0.01);
        EXPECT_EQ(result.signature, 8);
        const QList<double>& times = result.beats->beatTimes();
        ASSERT_GT(times.size(), 10);
        ASSERT_EQ(result.marks.size(), times.size());
        for (qsizetype i = 0; i < times.size(); ++i) {
            // A mark is 12 bytes long and begins with its position in frames as a 32-bit integer.
            // It is copied out with memcpy because the byte array promises no alignment for an
            // int32_t. Position 22050 must match a beat time of 0.5 s.
            ASSERT_EQ(result.marks[i].size(), 12);
            int32_t position = 0;
            std::memcpy(&position, result.marks[i].constData(), 4);
            EXPECT_DOUBLE_EQ(times[i], position / 44100.0);
            if (i > 0) {
                // Half a beat lasts 30 / tempo seconds, 0.25 s at 120 BPM, and may be off by 5 ms.
                EXPECT_NEAR(times[i] - times[i - 1], 30.0 / expected, 0.005);
            }
        }
        // Even spacing alone would also pass for a grid that runs beside the drums, so each kick
        // needs a beat within 15 ms.
        int missed = 0;
        for (int kick : kicks) {
            const double at = kick / double(kRate);
            double nearest = 1e9;
            for (double t : times) nearest = std::min(nearest, std::fabs(t - at));
            if (nearest > 0.015) ++missed;
        }
        EXPECT_EQ(missed, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Tempos, HVXBeatAnalyzerDrumLoop,
                         testing::Values(70.0, 85.0, 95.0, 100.0, 120.0, 128.0, 140.0, 174.0,
                                         180.0));

struct ClickTrackCase {
    double bpm, seconds;
};

// Clicks whose onsets wander with a block grid: the tracker starts from the estimated tempo and
// keeps whatever ratio to the clicks that estimate had (3/4 of 122 BPM over six minutes). One
// case a test, so that shards share the long one out.
class HVXBeatAnalyzerBlockGatedClicks : public testing::TestWithParam<ClickTrackCase> {};

TEST_P(HVXBeatAnalyzerBlockGatedClicks, VersionZeroFollowsTheClicks) {
    const ClickTrackCase& row = GetParam();
    const Analysis result = analyse(BeatTestSignals::BlockGatedClicks(row.bpm, row.seconds, kRate));
    ASSERT_TRUE(result.finished);
    ASSERT_TRUE(result.beats);
    // The three tempos in use already lie in the folded range, so folding leaves them as they are.
    const double expected = foldedTempo(row.bpm);
    EXPECT_NEAR(result.beats->tempo(), expected, expected * 0.01);
}

INSTANTIATE_TEST_SUITE_P(TemposAndLengths, HVXBeatAnalyzerBlockGatedClicks,
                         testing::Values(ClickTrackCase{85, 60}, ClickTrackCase{91, 60},
                                         ClickTrackCase{122, 360}),
                         [](const auto& info) {
                             // Googletest allows only letters, digits and underscores in these
                             // names, and each must be unique. The casts to int keep out the
                             // decimal point: 122 BPM over 360 s becomes 122bpm_360s. Two cases
                             // with the same whole numbers would clash.
                             return std::to_string(int(info.param.bpm)) + "bpm_" +
                                    std::to_string(int(info.param.seconds)) + "s";
                         });

}  // namespace

namespace {

// Some tests build this loop twice and compare the resulting marks exactly, so it must come out
// the same on each call.
std::vector<float> loop120(double seconds = 20.0, double offset = 0.0) {
    return BeatTestSignals::DrumLoop(120.0, seconds, kRate, true, offset);
}

TEST(HVXBeatAnalyzer, CollectionStartsAtTheFirstOnset) {
    const Analysis plain = analyse(BeatTestSignals::DrumLoop(128.0, 26.0, kRate));
    // The offset of 30 s is longer than the 24 s of audio that CTactus collects, so a collection
    // that started with the first sample would be full before the drums came in.
    const Analysis late = analyse(BeatTestSignals::DrumLoop(128.0, 26.0, kRate, true, 30.0));
    ASSERT_TRUE(plain.beats && late.beats);
    EXPECT_NEAR(plain.beats->tempo(), 128.0, 1.28);
    EXPECT_NEAR(late.beats->tempo(), plain.beats->tempo(), 0.01 * plain.beats->tempo());
}

TEST(HVXBeatAnalyzer, FewOnsetsGiveNoBeats) {
    // Three kicks in ten seconds are too few to track. Finishing still succeeds and beats is not
    // null, so an empty list and tempo 0 are the signs of no result.
    std::vector<float> song(kRate * 10, 0.0f);
    for (int hit : {1, 3, 6}) BeatTestSignals::AddKick(song, hit * kRate, kRate);
    const Analysis result = analyse(song);
    EXPECT_TRUE(result.finished);
    ASSERT_TRUE(result.beats);
    EXPECT_TRUE(result.beats->beatTimes().isEmpty());
    EXPECT_TRUE(result.marks.isEmpty());
    EXPECT_EQ(result.beats->tempo(), 0.0f);
}

TEST(HVXBeatAnalyzer, ChannelLayouts) {
    // The analyzers created below must use the version that analyse sets by default, or their
    // marks could not be compared with the reference.
    HVXBeatAnalyzer::setTactusVersion(0);
    const std::vector<float> mono = loop120();
    const Analysis reference = analyse(mono);
    ASSERT_TRUE(reference.beats);

    // Mono: one channel.
    std::unique_ptr<HVXBeatAnalyzer> one = HVXBeatAnalyzer::create(1);
    ASSERT_TRUE(one);
    feedInterleaved(*one, mono, 1);
    ASSERT_TRUE(one->finishAnalysis());
    // Two equal channels must give the same as one, down to the bytes of each mark.
    EXPECT_EQ(one->beatmarks(), reference.marks);

    // Six interleaved channels, the loop only in the last: every channel is read.
    std::vector<float> six(mono.size() * 6, 0.0f);
    // Channel 5, counted from 0, is the last of the six; an analyzer that read only the first two
    // would hear silence.
    for (size_t i = 0; i < mono.size(); ++i) six[6 * i + 5] = mono[i];
    std::unique_ptr<HVXBeatAnalyzer> many = HVXBeatAnalyzer::create(6);
    ASSERT_TRUE(many);
    feedInterleaved(*many, six, 6);
    ASSERT_TRUE(many->finishAnalysis());
    EXPECT_NEAR(many->beats()->tempo(), 120.0f, 1.2f);

    // One buffer per channel gives what the interleaved stereo block gives.
    std::unique_ptr<HVXBeatAnalyzer> planar = HVXBeatAnalyzer::create(2);
    ASSERT_TRUE(planar);
    // The list ends in a variable number of buffers, so room for two has to be computed and set
    // aside by hand instead of declaring a plain AudioBufferList.
    std::vector<char> storage(HVXAudioBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
    for (size_t at = 0; at < mono.size(); at += 512) {
        const UInt32 n = static_cast<UInt32>(std::min<size_t>(512, mono.size() - at));
        list->mNumberBuffers = 2;
        // Both buffers point at the same mono samples, one channel each, so a full block has 512 *
        // 4 = 2048 bytes per buffer.
        for (int c = 0; c < 2; ++c)
            list->mBuffers[c] = {1, static_cast<UInt32>(n * sizeof(float)),
                                 const_cast<float*>(mono.data() + at)};
        planar->analyzeFrames(n, list);
    }
    ASSERT_TRUE(planar->finishAnalysis());
    EXPECT_EQ(planar->beatmarks(), reference.marks);
}

TEST(HVXBeatAnalyzer, EmptyAndMismatchedBlocksLeaveTheEngineUntouched) {
    HVXBeatAnalyzer::setTactusVersion(0);
    const std::vector<float> pcm = stereo(loop120());
    const Analysis reference = analyse(loop120());
    std::unique_ptr<HVXBeatAnalyzer> analyzer = HVXBeatAnalyzer::create(2);
    ASSERT_TRUE(analyzer);
    // Loud samples, enough for 512 frames of three channels: if any refused block were read after
    // all, the marks would be likely to change.
    std::vector<float> noise(512 * 3, 0.7f);
    // The three lists differ in what is wrong: a size of 0 with a valid pointer, a size of 4096
    // with a null pointer, and three channels for an analyzer made for two.
    AudioBufferList empty{1, {{2, 0, noise.data()}}};
    AudioBufferList noData{1, {{2, 4096, nullptr}}};
    AudioBufferList wrongChannels{1, {{3, 512 * 3 * 4, noise.data()}}};
    // A block that cannot be used is skipped and still returns 0, so the caller's feeding goes on.
    EXPECT_EQ(analyzer->analyzeFrames(512, &empty), 0);
    EXPECT_EQ(analyzer->analyzeFrames(512, &noData), 0);
    EXPECT_EQ(analyzer->analyzeFrames(0, &wrongChannels), 0);
    EXPECT_EQ(analyzer->analyzeFrames(512, nullptr), 0);
    // The capture starts only here, so the single line counted below belongs to the channel
    // mismatch alone.
    testing::internal::CaptureStderr();
    EXPECT_EQ(analyzer->analyzeFrames(512, &wrongChannels), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    feedInterleaved(*analyzer, pcm, 2);
    ASSERT_TRUE(analyzer->finishAnalysis());
    // The skipped blocks must not move the beats either: had they counted as time, the positions
    // would differ from the reference.
    EXPECT_EQ(analyzer->beatmarks(), reference.marks);

    // Feeding after the end changes no result.
    feedInterleaved(*analyzer, pcm, 2);
    EXPECT_EQ(analyzer->beatmarks(), reference.marks);
}

TEST(HVXBeatAnalyzer, OversizedCountsAreCutAndHugeBlocksTakenInPieces) {
    HVXBeatAnalyzer::setTactusVersion(0);
    const std::vector<float> pcm = stereo(loop120());
    std::unique_ptr<HVXBeatAnalyzer> analyzer = HVXBeatAnalyzer::create(2);
    ASSERT_TRUE(analyzer);
    // A count far beyond the buffer: only what it holds is read (ASan checks the rest).
    std::vector<float> small(512 * 2, 0.0f);
    AudioBufferList shortList{1, {{2, static_cast<UInt32>(small.size() * 4), small.data()}}};
    // Claims 1,000,000 frames where the 4096 bytes hold 512 stereo ones.
    analyzer->analyzeFrames(1000000, &shortList);
    // The whole song as one block.
    AudioBufferList whole{
        1, {{2, static_cast<UInt32>(pcm.size() * 4), const_cast<float*>(pcm.data())}}};
    // Two samples make one frame, so 20 s of stereo come to about 882,000 frames in a single call.
    analyzer->analyzeFrames(static_cast<UInt32>(pcm.size() / 2), &whole);
    ASSERT_TRUE(analyzer->finishAnalysis());
    // The 512 silent frames fed first delay the song, so its tempo is checked and not its marks.
    EXPECT_NEAR(analyzer->beats()->tempo(), 120.0f, 1.2f);
}

TEST(HVXBeatAnalyzer, NonFiniteSamplesGiveFiniteBeats) {
    std::vector<float> song = loop120();
    // What the engine is to see instead: NaN as 0, infinities as +-1.
    std::vector<float> seen = song;
    // The three kinds take turns: index 1000 gets NaN, 8919 minus infinity, 16838 plus infinity,
    // and 24757 NaN again.
    for (size_t i = 1000; i < song.size(); i += 7919) {
        const int kind = static_cast<int>(i / 7919 % 3);
        song[i] = kind == 0   ? std::numeric_limits<float>::quiet_NaN()
                  : kind == 1 ? -std::numeric_limits<float>::infinity()
                              : std::numeric_limits<float>::infinity();
        seen[i] = kind == 0 ? 0.0f : kind == 1 ? -1.0f : 1.0f;
    }
    const Analysis result = analyse(song);
    ASSERT_TRUE(result.finished);
    for (double t : result.beats->beatTimes()) EXPECT_TRUE(std::isfinite(t));
    EXPECT_TRUE(std::isfinite(result.beats->tempo()));
    // Being finite is not enough: the marks must equal those of the song with the replacements
    // already made.
    EXPECT_EQ(result.marks, analyse(seen).marks);
}

TEST(HVXBeatAnalyzer, ParallelAnalysesMatchSerialOnes) {
    // Set once before the threads start, since the setting is shared by the analyzers they create.
    HVXBeatAnalyzer::setTactusVersion(0);
    // Four different tempos, so that state leaking from one analyzer into another would show in
    // the marks.
    const double tempos[4] = {96.0, 110.0, 124.0, 138.0};
    std::vector<std::vector<float>> songs;
    for (double bpm : tempos) songs.push_back(stereo(BeatTestSignals::DrumLoop(bpm, 15.0, kRate)));
    // Touches nothing shared but the songs, which it only reads; each call owns its analyzer.
    auto run = [&](int i) {
        std::unique_ptr<HVXBeatAnalyzer> analyzer = HVXBeatAnalyzer::create(2);
        feedInterleaved(*analyzer, songs[i], 2);
        analyzer->finishAnalysis();
        return analyzer->beatmarks();
    };
    QList<QByteArray> serial[4], parallel[4];
    for (int i = 0; i < 4; ++i) serial[i] = run(i);
    std::vector<std::thread> threads;
    // The index is captured by value, because the loop changes its own while the threads run. Each
    // thread writes its own slot of parallel, so no lock is needed, and the slots are read only
    // after the joins.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { parallel[i] = run(i); });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(tempos[i]);
        // Two empty lists would be equal as well, so the serial run must have found beats.
        EXPECT_FALSE(serial[i].isEmpty());
        EXPECT_EQ(parallel[i], serial[i]);
    }
}

}  // namespace

namespace {

TEST(HVXBeatAnalyzer, EngineThatCannotBeMadeGivesNull) {
    HVXBeatAnalyzer::setTactusVersion(0);
    testing::internal::CaptureStderr();
    // Zero channels make the creation fail. The caller sees only the null pointer; the reason goes
    // to stderr.
    EXPECT_EQ(HVXBeatAnalyzer::create(0), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Could not create CTactus_If instance (1000001)"), std::string::npos);
}

TEST(HVXBeatAnalyzer, VersionOneTracksTheLoop) {
    // Asks for version 1 explicitly, which stays set after the test.
    const Analysis result = analyse(BeatTestSignals::DrumLoop(120.0, 40.0, kRate), 1);
    ASSERT_TRUE(result.finished);
    ASSERT_TRUE(result.beats);
    EXPECT_NEAR(result.beats->tempo(), 120.0f, 1.2f);
    EXPECT_NEAR(result.beats->beatTempo(), 120.0f, 1.2f);
}

}  // namespace
