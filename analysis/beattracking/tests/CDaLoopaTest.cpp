/*
 * Checks the loop and tempo finder on its own: its frame and band counts, the folding of a raw
 * tempo, and whole runs over synthetic audio. Each run follows one order: CreateInstance with the
 * signal's length and rate, Process on the full buffer, the getters, then DestroyInstance. Signals
 * are 24 s long where a tempo is expected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BeatTestSignals.h"
#include "analysis/beattracking/CDaLoopa.h"

namespace {

TEST(CDaLoopa, FramesAndBands) {
    CDaLoopa* loopa = nullptr;
    // 24 s at 44100 Hz is 1058400 samples, and (1058400 - 2048) / 256 = 4126.4, so 4126 is the
    // quotient rounded down, with no extra frame added.
    ASSERT_EQ(CDaLoopa::CreateInstance(loopa, 3, 2048, 256, 24 * 44100, 44100), 0);
    EXPECT_EQ(loopa->GetNumFrames(), 4126);
    EXPECT_EQ(loopa->GetNumBands(), 3);
    CDaLoopa::DestroyInstance(loopa);
    // The requested band count is an upper limit that the rate can lower: of three bands, two
    // remain at 22050 Hz, one at 4000 Hz and none at 399 Hz. Creation still succeeds with no
    // bands.
    const struct {
        int requested, rate, bands;
    } rows[] = {{3, 22050, 2}, {3, 4000, 1}, {3, 399, 0}, {2, 4000, 1}, {1, 399, 0}, {0, 44100, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.requested << " bands at " << row.rate);
        ASSERT_EQ(CDaLoopa::CreateInstance(loopa, row.requested, 2048, 256, 24 * 44100, row.rate),
                  0);
        EXPECT_EQ(loopa->GetNumBands(), row.bands);
        CDaLoopa::DestroyInstance(loopa);
    }
}

TEST(CDaLoopa, FoldsTheRawTempo) {
    // Tempos above 180 are halved until they fit, so 960 goes through 480 and 240 to 120, while
    // 180 itself stays. Slow ones are doubled, 45 to 90, but 50 is kept. Zero and negative input
    // give 0.
    const struct {
        float raw, folded;
    } rows[] = {{240, 120}, {30, 60},   {45, 90}, {181, 90.5f}, {180, 180},
                {50, 50},   {960, 120}, {0, 0},   {-5, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_FLOAT_EQ(CDaLoopa::FoldTempo(row.raw), row.folded);
    }
}

TEST(CDaLoopa, OutsideItsBoundsGivesNoTempo) {
    // 2048 + 256 samples make just one hop beyond the first frame, and 300 Hz is below the 399 Hz
    // that already leaves no band.
    const struct {
        int length, rate;
    } rows[] = {{2048 + 256, 44100}, {100, 44100}, {-5, 44100}, {24 * 300, 300}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.length << " samples at " << row.rate);
        CDaLoopa* loopa = nullptr;
        ASSERT_EQ(CDaLoopa::CreateInstance(loopa, 3, 2048, 256, row.length, row.rate), 0);
        // The length may be -5, so the buffer gets at least one element.
        std::vector<float> audio(std::max(row.length, 1), 0.5f);
        loopa->Process(audio.data());
        EXPECT_EQ(loopa->GetBPM(), 0.0f);
        CDaLoopa::DestroyInstance(loopa);
    }
}

TEST(CDaLoopa, DrumLoopTempos) {
    // A loop at 85 BPM is expected an octave up, at 170; the others keep their own tempo.
    const struct {
        double bpm, expected;
    } rows[] = {{85, 170}, {95, 95}, {120, 120}, {128, 128}, {174, 174}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bpm);
        const int rate = 44100;
        const std::vector<float> audio = BeatTestSignals::DrumLoop(row.bpm, 24.0, rate, false);
        CDaLoopa* loopa = nullptr;
        ASSERT_EQ(CDaLoopa::CreateInstance(loopa, 3, 2048, 256, 24 * rate, rate), 0);
        loopa->Process(audio.data());
        EXPECT_NEAR(loopa->GetBPM(), row.expected, row.expected * 0.02);
        EXPECT_GE(loopa->GetLoopStart(), 0);
        EXPECT_GT(loopa->GetLoopLength(), 0);
        EXPECT_LE(loopa->GetLoopLength(), 24 * rate);
        CDaLoopa::DestroyInstance(loopa);
    }
}

// The strongest period of such clicks is often an odd number of beats (6 beats at 122 BPM,
// where the block grid repeats); read as a power of two of beats it gave 2/3, 4/5 or 4/7 of
// the tempo.
TEST(CDaLoopa, BlockGatedClicksGiveTheirTempoUpToAnOctave) {
    for (double bpm : {85.0, 91.0, 100.0, 122.0, 160.0, 174.0}) {
        SCOPED_TRACE(bpm);
        const int rate = 44100;
        const std::vector<float> audio = BeatTestSignals::BlockGatedClicks(bpm, 24.0, rate);
        CDaLoopa* loopa = nullptr;
        ASSERT_EQ(CDaLoopa::CreateInstance(loopa, 3, 2048, 256, 24 * rate, rate), 0);
        loopa->Process(audio.data());
        const double octaves = std::log2(loopa->GetBPM() / bpm);
        // A distance of 0.015 octaves is about 1 percent. A reading at 2/3 of the tempo lies 0.415
        // octaves from the nearest whole octave and fails.
        EXPECT_NEAR(octaves, std::round(octaves), 0.015);
        CDaLoopa::DestroyInstance(loopa);
    }
}

}  // namespace
