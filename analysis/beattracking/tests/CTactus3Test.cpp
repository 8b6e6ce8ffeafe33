/*
 * Tests the whole beat tracking engine on synthetic songs. Audio enters through PreAnalysis in
 * blocks, FinishPreAnalysis closes the last window and settles bar and downbeat, and Process then
 * produces beat marks in two modes, tracked and static. Smaller tests check the tempo and
 * signature arithmetic and the answers of an engine that has not got that far. The last ones
 * compare engines run in threads with serial runs and feed in non-finite samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "BeatTestSignals.h"
#include "analysis/beattracking/CTactus3.h"
#include "analysis/beattracking/CTactusResult.h"

namespace {

constexpr int kRate = 44100;

// 4/4 at `bpm`: kick every beat, a bass note and a chord change on each bar's first beat,
// hi-hats on the eighths.
std::vector<float> barLoop(double bpm, double seconds) {
    std::vector<float> out = BeatTestSignals::DrumLoop(bpm, seconds, kRate, false);
    BeatTestSignals::Noise noise(5);
    const double beat = 60.0 / bpm;
    const double chords[4][3] = {
        {261.6, 329.6, 392.0}, {220.0, 261.6, 329.6}, {174.6, 220.0, 261.6}, {196.0, 246.9, 293.7}};
    const double bassNotes[4] = {65.4, 55.0, 43.7, 49.0};
    int bar = 0;
    // Only whole bars get bass and chords; at 120 BPM a bar is 2 s or 88200 samples. The drums
    // laid down before cover any remainder.
    for (double t = 0.0; t + 4 * beat <= seconds; t += 4 * beat, ++bar) {
        const int start = static_cast<int>(t * kRate);
        const int length = static_cast<int>(4 * beat * kRate);
        for (int i = 0; i < length && start + i < static_cast<int>(out.size()); ++i) {
            const double s = static_cast<double>(i) / kRate;
            // The bass note dies away with a time constant of 0.4 s while the chord holds its
            // level for the whole bar, so both features change most clearly at the bar line.
            float v = static_cast<float>(0.5 * std::sin(2 * M_PI * bassNotes[bar % 4] * s) *
                                         std::exp(-s / 0.4));
            for (double f : chords[bar % 4])
                v += static_cast<float>(0.08 * std::sin(2 * M_PI * f * s));
            out[start + i] += v;
        }
    }
    // The hits stop a quarter of a second before the end of the song.
    for (double t = 0.0; t < seconds - 0.25; t += beat / 2)
        BeatTestSignals::AddNoiseHit(out, static_cast<int>(t * kRate), kRate, 0.005, 0.1f, noise);
    return out;
}

void feed(CTactus_If& engine, const std::vector<float>& mono, int block = 512) {
    for (size_t at = 0; at < mono.size(); at += block) {
        const float* channel = mono.data() + at;
        engine.PreAnalysis(&channel, static_cast<int>(std::min<size_t>(block, mono.size() - at)));
    }
}

TEST(CTactus3, InitialTempoFromTheBar) {
    // The tempo is beats * 60 * rate / bar length: 4 * 60 * 44100 / 88200 = 120. Three beats in
    // 132300 samples are 60 BPM, which is doubled to 120. An empty bar gives 0 instead of a
    // division by zero.
    EXPECT_FLOAT_EQ(CTactus3::InitialTempoFromBar(4, 88200, kRate), 120.0f);
    EXPECT_FLOAT_EQ(CTactus3::InitialTempoFromBar(3, 132300, kRate), 120.0f);
    EXPECT_FLOAT_EQ(CTactus3::InitialTempoFromBar(4, 0, kRate), 0.0f);
}

TEST(CTactus3, BeatMusicOptionFavoursFourBeatBars) {
    CTactus3* engine = nullptr;
    ASSERT_EQ(CTactus3::CreateInstance(engine, kRate, 2, 30.0f), 0);
    engine->SetBeatMusicOpt(true);
    engine->TakeDownbeatResult({132300, 0.6f, 1000, 0.6f, 3});
    // The later result wins with lower scores, 0.5 against 0.6, because the option prefers four
    // beats. Both bars come to 120 BPM, so iBeatsPerBar is what shows which one was kept.
    engine->TakeDownbeatResult({88200, 0.5f, 2000, 0.5f, 4});
    EXPECT_EQ(engine->GetBestDownbeatResult().iBeatsPerBar, 4);
    EXPECT_FLOAT_EQ(engine->GetInitialBPMEstimate(), 120.0f);
    CTactus3::DestroyInstance(engine);
}

TEST(CTactus3, SignatureFromMarksPerBar) {
    // Counts of 24 and 12 are divided by three to 8 and 4, and 22 and 16 by two to 11 and 8, while
    // 6 and 8 are kept. No marks give 0.
    const int rows[][2] = {{8, 8}, {24, 8}, {12, 4}, {22, 11}, {0, 0}, {6, 6}, {16, 8}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(CTactus3::SignatureFromMarksPerBar(row[0]), row[1]);
    }
}

TEST(CTactus3, StatesBeforeFinishingAndBadCreation) {
    CTactus3* engine = nullptr;
    EXPECT_EQ(CTactus3::CreateInstance(engine, 11024, 2, 30.0f), kTactusInvalidSampleRate);
    EXPECT_EQ(CTactus3::CreateInstance(engine, kRate, 0, 30.0f), kTactusInvalidChannels);
    EXPECT_EQ(CTactus3::DestroyInstance(engine), kTactusInvalidArgument);
    ASSERT_EQ(CTactus3::CreateInstance(engine, kRate, 1, 30.0f), 0);
    const auto mode = CTactus_If::kTempoModeTracked;
    // Before the analysis is finished these getters answer with zero or false, not with an error
    // code.
    EXPECT_EQ(engine->GetFirstDownBeatEstimate(4, mode), 0);
    EXPECT_EQ(engine->GetTimeSignatureIdx(mode), 0);
    EXPECT_EQ(engine->GetNumBeatMarks(mode), 0);
    EXPECT_FALSE(engine->IsBPMEstimateReady());
    CTactus3::DestroyInstance(engine);
}

TEST(CTactus3, FewOnsetsLeaveThePreAnalysisUnfinished) {
    std::vector<float> song(kRate * 8, 0.0f);
    // Two kicks, at 1 s and 4 s, are too few onsets for a bar estimate. The calls still return 0,
    // so an empty mark list is the sign that nothing was found.
    for (int hit : {1, 4}) BeatTestSignals::AddKick(song, hit * kRate, kRate);
    CTactus3* engine = nullptr;
    ASSERT_EQ(CTactus3::CreateInstance(engine, kRate, 1, 30.0f), 0);
    feed(*engine, song);
    EXPECT_EQ(engine->FinishPreAnalysis(true), 0);
    EXPECT_EQ(engine->Process(0.0f, 0, false, false), 0);
    for (auto mode : {CTactus_If::kTempoModeTracked, CTactus_If::kTempoModeStatic})
        EXPECT_EQ(engine->GetNumBeatMarks(mode), 0);
    CTactus3::DestroyInstance(engine);
}

TEST(CTactus3, WindowsEveryTwentyNinePointSevenSeconds) {
    const std::vector<float> song = barLoop(120.0, 100.0);
    CTactus3* engine = nullptr;
    ASSERT_EQ(CTactus3::CreateInstance(engine, kRate, 1, 30.0f), 0);
    feed(*engine, song);
    // The offset moves 29.7 s, about 1309770 samples, per window, so after two windows it is at
    // 59.4 s. FinishPreAnalysis has to analyse what is left, which makes the third.
    EXPECT_EQ(engine->GetNumAnalysedWindows(), 2);
    EXPECT_EQ(engine->GetAnalysisOffset(), 2 * static_cast<int>(kRate * 29.7f));
    EXPECT_EQ(engine->FinishPreAnalysis(true), 0);
    EXPECT_EQ(engine->GetNumAnalysedWindows(), 3);

    const auto tracked = CTactus_If::kTempoModeTracked;
    const auto fixed = CTactus_If::kTempoModeStatic;
    stBeatInfoEntry* onsets = nullptr;
    stBeatGrid* grid = nullptr;
    int count = 0, gridCount = 0, downbeat = -1, bar = 0;
    float exponent = 0.0f;
    ASSERT_EQ(
        engine->GetPreAnalysisResult(onsets, count, grid, gridCount, exponent, &downbeat, &bar), 0);
    // The tatum is at most rate / 32, about 1378 samples, so the bar length and downbeat are held
    // to that grid and no finer.
    const float tatum = kRate / 32.0f;
    EXPECT_NEAR(bar, 88200, tatum);
    // The downbeat may lie in a later bar or just ahead of a bar line, so the distance is taken to
    // the nearer line: 87900 is 300 samples off, not 87900.
    const double intoBar = std::fmod(downbeat, 88200.0);
    EXPECT_LE(std::min(intoBar, 88200.0 - intoBar), tatum);

    ASSERT_EQ(engine->Process(0.0f, 0, false, false), 0);
    // The marks are eighths, so a 4/4 bar holds eight of them.
    EXPECT_EQ(engine->GetTimeSignatureIdx(tracked), 8);
    EXPECT_NEAR(engine->GetOverallTempo(tracked), 120.0f, 1.2f);
    EXPECT_NEAR(engine->GetOverallTempo(fixed), 120.0f, 0.1f);
    const int statics = engine->GetNumBeatMarks(fixed);
    ASSERT_GT(statics, 100);
    stBeatInfo previous{}, current{};
    ASSERT_EQ(engine->GetBeatMark(&previous, 0, fixed), 0);
    for (int i = 1; i < statics; ++i) {
        ASSERT_EQ(engine->GetBeatMark(&current, i, fixed), 0);
        // 88200 / 8 = 11025 samples per mark; the tolerance of 1 leaves room for rounding to whole
        // samples.
        EXPECT_NEAR(current.iPosition - previous.iPosition, 11025, 1) << i;
        previous = current;
    }
    stBeatInfo lastTracked{};
    ASSERT_EQ(engine->GetBeatMark(&lastTracked, engine->GetNumBeatMarks(tracked) - 1, tracked), 0);
    // After the loop, previous holds the last static mark, and the static grid must reach at least
    // as far as the tracked marks.
    EXPECT_GE(previous.iPosition, lastTracked.iPosition);
    CTactus3::DestroyInstance(engine);
}

// The tracked marks, then the static marks.
std::vector<stBeatInfo> analyse(const std::vector<float>& song) {
    CTactus3* engine = nullptr;
    EXPECT_EQ(CTactus3::CreateInstance(engine, kRate, 1, 30.0f), 0);
    feed(*engine, song);
    engine->FinishPreAnalysis(true);
    engine->Process(0.0f, 0, false, false);
    std::vector<stBeatInfo> marks;
    for (auto mode : {CTactus_If::kTempoModeTracked, CTactus_If::kTempoModeStatic}) {
        for (int i = 0; i < engine->GetNumBeatMarks(mode); ++i) {
            // Each entry starts zeroed, since the marks are later compared byte by byte.
            stBeatInfo info{};
            engine->GetBeatMark(&info, i, mode);
            marks.push_back(info);
        }
    }
    CTactus3::DestroyInstance(engine);
    return marks;
}

bool same(const std::vector<stBeatInfo>& a, const std::vector<stBeatInfo>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(stBeatInfo)) == 0);
}

TEST(CTactus3, ParallelEnginesMatchSerialOnes) {
    const double tempos[4] = {100.0, 118.0, 126.0, 140.0};
    std::vector<std::vector<float>> songs;
    for (double bpm : tempos) songs.push_back(barLoop(bpm, 12.0));
    std::vector<stBeatInfo> serial[4], parallel[4];
    // The serial runs come first and serve as the reference, with one new engine per song.
    for (int i = 0; i < 4; ++i) serial[i] = analyse(songs[i]);
    std::vector<std::thread> threads;
    // Each thread reads its own song and writes its own slot of parallel, so no lock is needed.
    // The index is captured by value because the loop changes it while threads are running.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { parallel[i] = analyse(songs[i]); });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < 4; ++i) {
        // Without this check two empty results would pass as a match.
        EXPECT_FALSE(serial[i].empty()) << tempos[i];
        EXPECT_TRUE(same(parallel[i], serial[i])) << tempos[i];
    }
}

TEST(CTactus3, NonFiniteSamplesRunClean) {
    std::vector<float> song = barLoop(120.0, 12.0);
    // Starting at sample 500, every 6007th sample is replaced, by infinity and NaN in turn. As
    // 6007 is not a multiple of the 512-sample block, the bad values fall at varying places within
    // the blocks.
    for (size_t i = 500; i < song.size(); i += 6007)
        song[i] = (i / 6007) % 2 ? std::numeric_limits<float>::quiet_NaN()
                                 : std::numeric_limits<float>::infinity();
    for (const stBeatInfo& mark : analyse(song)) EXPECT_GE(mark.iPosition, 0);
}

}  // namespace
