/*
 * Drives the downbeat estimator through its call order: onset marks first, then the analysis
 * bounds, then audio through Analyse until the window is complete, then Process and GetResults.
 * Calls made too early must answer kTactusNotReady. The remaining tests look at the tatum period,
 * the features stored per mark, the result for silence, and windows with more marks than the
 * buffers hold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/beattracking/CDownbeat.h"
#include "analysis/beattracking/CTactusResult.h"

namespace {

constexpr int kRate = 44100;

// Owns one mono estimator for the length of a test, so a failed ASSERT that leaves the test early
// still destroys it. The constructor uses EXPECT because gtest's ASSERT macros return from the
// function and do not compile in a constructor.
struct Estimator {
    CDownbeat* downbeat = nullptr;
    Estimator() { EXPECT_EQ(CDownbeat::CreateInstance(downbeat, kRate, 1, 0), 0); }
    ~Estimator() { CDownbeat::DestroyInstance(downbeat); }
    CDownbeat* operator->() { return downbeat; }
    int setMarks(const std::vector<int>& positions) {
        std::vector<stBeatInfoEntry> entries;
        // Each mark gets the same strength of 1, so the tests differ in mark positions alone.
        for (int p : positions) entries.push_back({p, 1.0f, 0.0f, 0.0f});
        return downbeat->SetOnsetMarks(entries.data(), static_cast<int>(entries.size()));
    }
};

TEST(CDownbeat, CreationAndStates) {
    CDownbeat* downbeat = nullptr;
    EXPECT_EQ(CDownbeat::CreateInstance(downbeat, 11024, 1, 0), kTactusInvalidSampleRate);
    EXPECT_EQ(CDownbeat::CreateInstance(downbeat, kRate, 0, 0), kTactusInvalidChannels);
    // Both failed creations leave the pointer null, and destroying a null instance is reported as
    // an invalid argument.
    EXPECT_EQ(CDownbeat::DestroyInstance(downbeat), kTactusInvalidArgument);
    Estimator e;
    EXPECT_EQ(e->SetAnalysisBounds(0, kRate), kTactusNotReady);
    EXPECT_EQ(e->SetOnsetMarks(nullptr, 3), kTactusInvalidArgument);
    float samples[16] = {};
    float* channel = samples;
    EXPECT_EQ(e->Analyse(&channel, 16), kTactusNotReady);
    EXPECT_EQ(e->Process(), kTactusNotReady);
    CDownbeat::stDownbeatResult result{};
    EXPECT_EQ(e->GetResults(&result), kTactusNotReady);
    EXPECT_EQ(e->BestMeterMatch(nullptr, 4), -1);
    EXPECT_EQ(e->BestMeterMatch(samples, 0), -1);
}

TEST(CDownbeat, FewerThanTwoMarksInTheWindow) {
    Estimator e;
    ASSERT_EQ(e.setMarks({1000, 90000}), 0);
    // The window ends at 50000, so the mark at 90000 falls outside and a single mark is left,
    // which gives no interval to work with.
    EXPECT_EQ(e->SetAnalysisBounds(0, 50000), kTactusNotReady);
    float samples[64] = {};
    float* channel = samples;
    EXPECT_EQ(e->Analyse(&channel, 64), 0);
    EXPECT_FALSE(e->IsWindowComplete());
    // Without a usable window, Analyse returns 0 whatever it is given: a count of 40000 and a null
    // pointer both pass here, although a prepared window refuses 32769 samples.
    EXPECT_EQ(e->Analyse(&channel, 40000), 0);
    EXPECT_EQ(e->Analyse(nullptr, 64), 0);
}

TEST(CDownbeat, TatumPeriod) {
    const struct {
        std::vector<int> marks;
        float tatum;
    } rows[] = {
        // Intervals under 10 ms are ignored; all others within 1 ms: their maximum, halved
        // until at most rate / 32.
        {{1000, 1100, 23050, 23200, 45150}, 21950.0f / 16.0f},
        {{1000, 2000, 3000, 4000}, 1000.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.marks.size());
        Estimator e;
        ASSERT_EQ(e.setMarks(row.marks), 0);
        // In the first row the gaps are 100, 21950, 150 and 21950 samples. Those of 100 and 150
        // are below 441 (10 ms), and 21950 is halved four times to 1371.875, the first value not
        // above 44100 / 32 = 1378.125. The second row's 1000 already fits.
        ASSERT_EQ(e->SetAnalysisBounds(0, 60000), 0);
        EXPECT_FLOAT_EQ(e->GetTatumPeriod(), row.tatum);
        EXPECT_LE(e->GetTatumPeriod(), 1378.125f);
        EXPECT_GE(e->GetMinLag(), 23);
        EXPECT_GE(e->GetMaxLag(), 127);
    }
}

TEST(CDownbeat, FirstAndLastMarkFeatures) {
    Estimator e;
    std::vector<int> marks;
    // The marks lie 2000 samples after each change of tone, which comes every 11025 samples, so
    // neighbouring marks see different harmony over the same 60 Hz bass.
    for (int i = 0; i < 12; ++i) marks.push_back(2000 + i * 11025);
    ASSERT_EQ(e.setMarks(marks), 0);
    ASSERT_EQ(e->SetAnalysisBounds(0, 11 * 11025 + 5000), 0);
    std::vector<float> audio(11 * 11025 + 5000);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.3f * std::sin(2 * M_PI * (i / 11025 % 2 ? 440.0 : 330.0) * i / kRate) +
                   0.3f * std::sin(2 * M_PI * 60.0 * i / kRate);
    for (size_t at = 0; at < audio.size(); at += 1024) {
        float* piece = audio.data() + at;
        // The audio is not a multiple of 1024 samples long, so the last piece is cut to the 323
        // that remain.
        ASSERT_EQ(e->Analyse(&piece, static_cast<int>(std::min<size_t>(1024, audio.size() - at))),
                  0);
    }
    EXPECT_TRUE(e->IsWindowComplete());
    // The first mark has no mark before it to be compared with, so its harmony change is zero; the
    // second one shows the step between 330 and 440 Hz.
    EXPECT_EQ(e->GetHarmonyFeature()[0], 0.0f);
    EXPECT_GT(e->GetHarmonyFeature()[1], 0.0f);
    EXPECT_GT(e->GetBassFeature()[1], 0.0f);
    EXPECT_NE(e->Process(), kTactusNotReady);
}

TEST(CDownbeat, CombWithoutFeatureStartsAtTheFirstMark) {
    Estimator e;
    std::vector<int> marks;
    for (int i = 0; i < 200; ++i) marks.push_back(5000 + i * 11025);
    ASSERT_EQ(e.setMarks(marks), 0);
    ASSERT_EQ(e->SetAnalysisBounds(0, 200 * 11025), 0);
    // Silence gives no feature to prefer one mark or bar length over another, so the result falls
    // back to the first mark, one beat per bar and zero confidence.
    std::vector<float> silence(1024, 0.0f);
    float* channel = silence.data();
    while (!e->IsWindowComplete()) ASSERT_EQ(e->Analyse(&channel, 1024), 0);
    ASSERT_EQ(e->Process(), 0);
    CDownbeat::stDownbeatResult result{};
    ASSERT_EQ(e->GetResults(&result), 0);
    EXPECT_EQ(result.iDownbeatPosition, 5000);
    EXPECT_EQ(result.iBeatsPerBar, 1);
    EXPECT_EQ(result.fDownbeatConfidence, 0.0f);
    EXPECT_EQ(e->GetResults(nullptr), kTactusInvalidArgument);
}

TEST(CDownbeat, OverfullWindowsKeepWhatFits) {
    // Dense noise: more marks than the feature buffers hold, 20 samples apart.
    Estimator e;
    std::vector<int> marks;
    for (int i = 0; i < 40000; ++i) marks.push_back(100 + i * 20);
    ASSERT_EQ(e.setMarks(marks), 0);
    // The window reaches past the last mark at 800080, so the mark count is limited by
    // kFeatureSize and not by the bounds. Gaps of 20 samples are about 0.45 ms, under the 10 ms
    // that the tatum search ignores, yet the bounds must be accepted.
    ASSERT_EQ(e->SetAnalysisBounds(0, 40000 * 20 + 1000), 0);
    EXPECT_EQ(e->GetLastMarkIdx() - e->GetFirstMarkIdx() + 1, CDownbeat::kFeatureSize);
    EXPECT_LE(e->GetNumTatums(), CDownbeat::kFeatureSize);
    std::vector<float> noise(32768);
    // A fixed integer pattern between -0.5 and 0.499 stands in for noise, which makes each run
    // identical.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = (i * 7919 % 1000) / 1000.0f - 0.5f;
    float* channel = noise.data();
    EXPECT_EQ(e->Analyse(&channel, 32769), kTactusInvalidArgument);
    while (!e->IsWindowComplete()) ASSERT_EQ(e->Analyse(&channel, 32768), 0);
    // The return code is left open: with such a window the call just has to come back.
    e->Process();
}

}  // namespace
