/*
 * Exercises the beat tracker at two levels: static tempo decisions on hand-made marks, and whole
 * engines fed with drum loops. A full run keeps a fixed order: create, PreAnalysis block by block,
 * FinishPreAnalysis, Process, the getters, then destroy. The last test repeats such a run with
 * MeasureAhead and MeasureTempoAhead mixed in and demands the same beats as without them.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "BeatTestSignals.h"
#include "analysis/beattracking/CTactus.h"
#include "analysis/beattracking/CTactusResult.h"

namespace {

// The marks differ in their third field alone, so a result can depend only on the tempos and their
// number.
std::vector<stBeatInfoEntry> marksWithTempos(std::initializer_list<float> tempos) {
    std::vector<stBeatInfoEntry> marks;
    for (float t : tempos) marks.push_back({0, 1.0f, t, 1.0f});
    return marks;
}

TEST(CTactus, BeatHistogramTempo) {
    // The two marks at 120.2 outvote the one at 90, and the winner comes back as the whole number
    // 120.
    auto peak = marksWithTempos({120.2f, 120.2f, 90.0f});
    int occupied = -1;
    EXPECT_EQ(CTactus::BeatHistogramTempo(peak.data(), 3, 44100, &occupied), 120);
    EXPECT_EQ(occupied, 2);
    // With nothing to count the answer is 240, not 0; the count of 0 is what tells the caller that
    // no mark stood behind it.
    EXPECT_EQ(CTactus::BeatHistogramTempo(nullptr, 0, 44100, &occupied), 240);
    EXPECT_EQ(occupied, 0);
    // Tempos outside 50 to 240 are not counted.
    auto outside = marksWithTempos({50.0f, 240.0f, 300.0f});
    EXPECT_EQ(CTactus::BeatHistogramTempo(outside.data(), 3, 44100, &occupied), 240);
}

TEST(CTactus, TempoDecisions) {
    // A loop tempo moves by whole octaves only: 52 is doubled, 170 is halved and 120 stays.
    EXPECT_FLOAT_EQ(CTactus::LoopTempoToEstimate(52.0f), 104.0f);
    EXPECT_FLOAT_EQ(CTactus::LoopTempoToEstimate(170.0f), 85.0f);
    EXPECT_FLOAT_EQ(CTactus::LoopTempoToEstimate(120.0f), 120.0f);
    // An estimate near the histogram tempo is kept (100 against 104), a distant one gives way to
    // it (100 against 120). The result is also brought into range by octaves: 240 comes out as
    // 120, and 50, kept against 52, as 100. An estimate of 0 stays 0.
    const struct {
        float estimate, histogram, result;
    } rows[] = {{100, 104, 100}, {100, 120, 120}, {100, 240, 120}, {50, 52, 100}, {0, 120, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.estimate << " against " << row.histogram);
        EXPECT_FLOAT_EQ(CTactus::CheckAgainstHistogram(row.estimate, row.histogram), row.result);
    }
}

TEST(CTactus, OverallTempo) {
    auto marks = marksWithTempos({119, 120, 120, 121, 125, 140});
    // The mark at 140 lies too far from the others for the 5.0 tolerance; the remaining five
    // average 605 / 5 = 121.
    EXPECT_FLOAT_EQ(CTactus_If::OverallTempo(marks.data(), 6, 5.0f), 121.0f);
    EXPECT_FLOAT_EQ(CTactus_If::OverallTempo(marks.data(), 0, 5.0f), 0.0f);
}

TEST(CTactus, FactoryAndStatesBeforeFinishing) {
    // Starts as a non-null dummy, so the null check below shows that CreateInstance itself clears
    // the pointer.
    CTactus_If* engine = reinterpret_cast<CTactus_If*>(1);
    // A version outside the known ones returns 0 and still yields no engine, so callers must test
    // the pointer as well as the code.
    EXPECT_EQ(CTactus_If::CreateInstance(engine, 44100, 2,
                                         static_cast<CTactus_If::eTactusVersion_t>(2), 30.0f),
              0);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(CTactus_If::DestroyInstance(engine), kTactusInvalidArgument);
    EXPECT_EQ(CTactus_If::CreateInstance(engine, 11024, 2, CTactus_If::kTactusVersion0, 30.0f),
              kTactusAllocationFailed);
    EXPECT_EQ(engine, nullptr);
    ASSERT_EQ(CTactus_If::CreateInstance(engine, 44100, 2, CTactus_If::kTactusVersion0, 30.0f), 0);
    ASSERT_NE(engine, nullptr);
    const auto mode = CTactus_If::kTempoModeTracked;
    // An engine that has heard no audio answers with neutral values instead of an error: no marks,
    // -1 for the downbeat, tempo 0 and index 8.
    EXPECT_EQ(engine->GetNumBeatMarks(mode), 0);
    EXPECT_EQ(engine->GetFirstDownBeatEstimate(4, mode), -1);
    EXPECT_EQ(engine->GetOverallTempo(mode), 0.0f);
    EXPECT_EQ(engine->GetTimeSignatureIdx(mode), 8);
    stBeatInfoEntry* onsets = nullptr;
    stBeatGrid* grid = nullptr;
    int count = 0, gridCount = 0;
    float exponent = 0.0f;
    EXPECT_EQ(
        engine->GetPreAnalysisResult(onsets, count, grid, gridCount, exponent, nullptr, nullptr),
        kTactusNotReady);
    stBeatInfo info{};
    // There are no marks yet, so even index 0 is out of range.
    EXPECT_EQ(engine->GetBeatMark(&info, 0, mode), kTactusInvalidArgument);
    EXPECT_EQ(CTactus_If::DestroyInstance(engine), 0);
    EXPECT_EQ(engine, nullptr);
}

TEST(CTactus, CollectionBufferIsFreedOnceTheTempoIsKnown) {
    const int rate = 44100;
    const std::vector<float> loop = BeatTestSignals::DrumLoop(100.0, 30.0, rate);
    CTactus* engine = nullptr;
    ASSERT_EQ(CTactus::CreateInstance(engine, rate, 1), 0);
    EXPECT_TRUE(engine->HoldsCollectionBuffer());
    for (size_t at = 0; at < loop.size(); at += 4096) {
        const float* channel = loop.data() + at;
        engine->PreAnalysis(&channel, static_cast<int>(std::min<size_t>(4096, loop.size() - at)));
    }
    // The 30 s loop has 1,323,000 samples, but collecting stops at 24 * 44100 = 1,058,400.
    EXPECT_EQ(engine->GetCollectedSamples(), 24 * rate);
    EXPECT_TRUE(engine->IsBPMEstimateReady());
    ASSERT_EQ(engine->FinishPreAnalysis(true), 0);
    EXPECT_FALSE(engine->HoldsCollectionBuffer());
    EXPECT_NEAR(engine->GetInitialBPMEstimate(), 100.0f, 2.0f);
    EXPECT_EQ(engine->Process(0.0f, 0, false, false), 0);
    EXPECT_GT(engine->GetNumBeatMarks(CTactus_If::kTempoModeTracked), 0);
    // The downbeat is an index within a bar of four, 0 to 3; the -1 of an engine without beats
    // would fail here.
    const int downbeat = engine->GetFirstDownBeatEstimate(4, CTactus_If::kTempoModeTracked);
    EXPECT_GE(downbeat, 0);
    EXPECT_LT(downbeat, 4);
    CTactus::DestroyInstance(engine);
}

// Results copied out before the engine is destroyed, so that separate runs can be compared.
struct Engineered {
    int collected = 0;  // samples kept for the loop tempo, from the first onset on
    float initialTempo = 0.0f;
    std::vector<stBeatInfo> beats;
};

// A song fed in 512-frame blocks, batch blocks measured ahead at a time (0: none); measuring
// ahead, the tempo too is measured ahead once: after the last batch, or 5 s in (to be discarded).
Engineered engineered(const std::vector<float>& song, size_t batch, bool tempoAheadAtEnd) {
    CTactus* engine = nullptr;
    EXPECT_EQ(CTactus::CreateInstance(engine, 44100, 1), 0);
    // Cuts the range from, to into 512-frame blocks, the last one shorter. The channel pointer
    // lives for one turn only, so feed must use it during the call.
    const auto blocks = [&](size_t from, size_t to, auto&& feed) {
        for (size_t at = from; at < to; at += 512) {
            const float* channel = song.data() + at;
            feed(&channel, static_cast<int>(std::min<size_t>(512, to - at)));
        }
    };
    // Without measuring ahead the whole song is a single step, and the loop below runs once.
    const size_t step = batch == 0 ? song.size() : batch * 512;
    for (size_t at = 0; at < song.size(); at += step) {
        const size_t end = std::min(song.size(), at + step);
        // The same samples are then passed to PreAnalysis, in the same block cuts.
        if (batch > 0) blocks(at, end, [&](auto c, int n) { engine->MeasureAhead(c, n); });
        blocks(at, end, [&](auto c, int n) { engine->PreAnalysis(c, n); });
        const size_t tempoAt = tempoAheadAtEnd ? song.size() : 5 * 44100;
        // Holds for exactly one step. With batch 1 and 5 s = 220,500 frames, it is the step from
        // 220,160 to 220,672.
        if (batch > 0 && at < tempoAt && end >= tempoAt) engine->MeasureTempoAhead();
    }
    Engineered result;
    result.collected = engine->GetCollectedSamples();
    engine->FinishPreAnalysis(true);
    result.initialTempo = engine->GetInitialBPMEstimate();
    engine->Process(10.0f, 0, false, false);
    const auto mode = CTactus_If::kTempoModeTracked;
    result.beats.resize(static_cast<size_t>(engine->GetNumBeatMarks(mode)));
    for (size_t i = 0; i < result.beats.size(); ++i)
        engine->GetBeatMark(&result.beats[i], int(i), mode);
    CTactus::DestroyInstance(engine);
    return result;
}

TEST(CTactus, BlocksMeasuredAheadGiveTheSameBeats) {
    // Silence first: the first onset comes inside a batch, and the kept samples start there. The
    // tempo changes after 4 s, so a tempo measured before the end is not the song's.
    std::vector<float> song(44100 * 3 + 1000, 0.0f);
    // The loops begin at frame 133,300, which is 180 frames into a 512-frame block and 2,228
    // frames into a batch of 64 blocks.
    for (const auto& [tempo, seconds] : {std::pair{96.0, 4.0}, std::pair{140.0, 15.0}}) {
        const std::vector<float> loop = BeatTestSignals::DrumLoop(tempo, seconds, 44100);
        song.insert(song.end(), loop.begin(), loop.end());
    }
    const Engineered plainRun = engineered(song, 0, false);
    const std::vector<stBeatInfo>& plain = plainRun.beats;
    // Guards the comparisons below, which would pass on two empty lists.
    ASSERT_GT(plain.size(), 20u);
    const struct {
        size_t batch;
        bool tempoAheadAtEnd;
    } rows[] = {{1, false}, {64, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.batch);
        const Engineered aheadRun = engineered(song, row.batch, row.tempoAheadAtEnd);
        EXPECT_EQ(aheadRun.collected, plainRun.collected);
        EXPECT_EQ(aheadRun.initialTempo, plainRun.initialTempo);
        const std::vector<stBeatInfo>& ahead = aheadRun.beats;
        ASSERT_EQ(ahead.size(), plain.size());
        for (size_t i = 0; i < plain.size(); ++i) {
            // Floats are compared exactly too: measuring ahead may save time but not change a
            // single bit.
            EXPECT_EQ(ahead[i].iPosition, plain[i].iPosition);
            EXPECT_EQ(ahead[i].fTempo, plain[i].fTempo);
            EXPECT_EQ(ahead[i].fMatchConfidence, plain[i].fMatchConfidence);
        }
    }
}

}  // namespace
