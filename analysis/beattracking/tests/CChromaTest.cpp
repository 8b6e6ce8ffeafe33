/*
 * Checks the ring buffer, the twelve-class pitch profile and the bass level measured at given
 * marks, using synthetic sines. Both analysers take audio in blocks as arrays of channel pointers.
 * The pitch profile is fetched on request and cleared by the fetch, whereas bass levels are
 * written into an array the caller registered beforehand. Instances come from factories, and each
 * test destroys what it made.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/beattracking/CBassIntensity.h"
#include "analysis/beattracking/CChroma.h"
#include "analysis/beattracking/CRingBuffer.h"
#include "analysis/beattracking/CTactusResult.h"

namespace {

std::vector<float> tone(double frequency, int samples, int rate, float gain = 0.5f) {
    std::vector<float> out(samples);
    for (int i = 0; i < samples; ++i)
        out[i] = gain * static_cast<float>(std::sin(2 * M_PI * frequency * i / rate));
    return out;
}

// A size that is already a power of two is kept, and others are rounded up, as 3528 to 4096.
TEST(CRingBuffer, CapacityIsThePowerOfTwoAbove) {
    for (auto [size, capacity] : {std::pair{4096u, 4096}, {3528u, 4096}, {1u, 1}, {5u, 8}}) {
        SCOPED_TRACE(size);
        CRingBuffer<float>* ring = nullptr;
        ASSERT_EQ(CRingBuffer<float>::CreateInstance(ring, size), 0);
        EXPECT_EQ(ring->GetCapacity(), capacity);
        CRingBuffer<float>::DestroyInstance(ring);
    }
    CRingBuffer<float>* ring = nullptr;
    CRingBuffer<float>::CreateInstance(ring, 8);
    const float values[6] = {1, 2, 3, 4, 5, 6};
    ring->Write(values, 6);
    float out[6];
    ring->Read(out, 4);
    // Two values, 5 and 6, are still unread. Five more bring the fill to 7 of 8 and run past the
    // end of the storage, so the next read must give 5, 6, 1, 2, 3, 4.
    ring->Write(values, 5);  // wraps
    EXPECT_EQ(ring->GetFill(), 7);
    ring->Read(out, 6);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[5], 4.0f);
    CRingBuffer<float>::DestroyInstance(ring);
}

// The hop keeps its duration across rates: 1024 * 16000 / 44100 is 371.5, giving 372. The frame
// has to be a power of two, so at 16000 Hz it is 1024 where plain scaling would give 1486.
TEST(CChroma, FrameAndHopFollowTheRate) {
    const struct {
        int rate, frame, hop;
    } rows[] = {{44100, 4096, 1024}, {22050, 2048, 512}, {16000, 1024, 372}, {88200, 8192, 2048}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rate);
        CChroma* chroma = nullptr;
        ASSERT_EQ(CChroma::CreateInstance(chroma, row.rate, 1), 0);
        EXPECT_EQ(chroma->GetFrameSize(), row.frame);
        EXPECT_EQ(chroma->GetHopSize(), row.hop);
        CChroma::DestroyInstance(chroma);
    }
}

TEST(CChroma, SteadyToneGivesItsPitchClass) {
    const int rate = 44100;
    CChroma* chroma = nullptr;
    ASSERT_EQ(CChroma::CreateInstance(chroma, rate, 2), 0);
    float profile[12];
    ASSERT_EQ(chroma->GetResults(profile), 0);
    for (float v : profile) EXPECT_EQ(v, 0.0f);

    std::vector<float> a = tone(440.0, rate, rate);
    float* channels[2] = {a.data(), a.data()};
    // Only whole blocks are fed: 43 of them cover 44032 samples, and the last 68 are left out.
    for (int at = 0; at + 1024 <= rate; at += 1024) {
        float* piece[2] = {channels[0] + at, channels[1] + at};
        ASSERT_EQ(chroma->Analyze(piece, 1024), 0);
    }
    ASSERT_EQ(chroma->GetResults(profile), 0);
    // Classes count from C at 0, so 440 Hz, an A, is class 9; the strongest class reads 1.
    EXPECT_FLOAT_EQ(profile[9], 1.0f);
    // The class windows reach one bin below their quarter tone, so the A# window shares the
    // bin nearest 440 Hz; every other class stays low.
    for (int c = 0; c < 9; ++c) EXPECT_LT(profile[c], 0.5f) << c;
    EXPECT_LT(profile[11], 0.5f);
    // A result clears: nothing analysed since gives zeros.
    ASSERT_EQ(chroma->GetResults(profile), 0);
    EXPECT_EQ(profile[9], 0.0f);
    EXPECT_EQ(chroma->Analyze(nullptr, 10), kTactusInvalidArgument);
    EXPECT_EQ(chroma->Analyze(channels, -1), kTactusInvalidArgument);
    EXPECT_EQ(chroma->GetResults(nullptr), kTactusInvalidArgument);
    CChroma::DestroyInstance(chroma);
}

TEST(CChroma, FirstFrameAfterResetSkipsThePhaseTest) {
    // A lone frame has no previous phase: compared with the zeroed one its peak would fail.
    const int rate = 44100;
    CChroma* chroma = nullptr;
    ASSERT_EQ(CChroma::CreateInstance(chroma, rate, 1), 0);
    std::vector<float> a = tone(440.0, 4096, rate);
    float* channel = a.data();
    // The second round feeds the same samples to the same object, so fetching a result must let
    // the next frame start over as on a new instance.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        chroma->Analyze(&channel, 4096);
        float profile[12];
        chroma->GetResults(profile);
        EXPECT_FLOAT_EQ(profile[9], 1.0f);
    }
    CChroma::DestroyInstance(chroma);
}

TEST(CBassIntensity, WindowAndLowFrequencyWeight) {
    const int rate = 44100;
    CBassIntensity* bass = nullptr;
    ASSERT_EQ(CBassIntensity::CreateInstance(bass, rate, 1, 100.0f, 0.08f), 0);
    // The window is 0.08 s at 44100 Hz, 3528 samples, and its ring takes the next power of two.
    EXPECT_EQ(bass->GetWindowLength(), 3528);
    EXPECT_EQ(bass->GetRingCapacity(), 4096);
    // A 60 Hz burst at the first mark and a 1 kHz burst of equal amplitude at the second.
    std::vector<float> audio(rate, 0.0f);
    int marks[2] = {10000, 30000};
    // Each burst lasts 4000 samples, longer than the 3528-sample window.
    for (int i = 0; i < 4000; ++i) {
        audio[marks[0] + i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 60.0 * i / rate));
        audio[marks[1] + i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * i / rate));
    }
    // Starting at -1 exposes a level that was never written, since the second one must end at 0 or
    // above.
    float levels[2] = {-1.0f, -1.0f};
    // The arrays are registered before the segment starts because FeedInBuffer has no output
    // argument: levels appear in them as the audio passes the marks.
    ASSERT_EQ(bass->SetPointers(marks, levels), 0);
    ASSERT_EQ(bass->SetLimits(2, 2), 0);
    bass->Reset();
    ASSERT_EQ(bass->InitSegment(rate, 0, 0), 0);
    for (int at = 0; at < rate; at += 1024) {
        float* piece = audio.data() + at;
        // The final block is short, 68 samples, so the length is capped to stay inside the audio.
        ASSERT_EQ(bass->FeedInBuffer(&piece, std::min(1024, rate - at)), 0);
    }
    // Both bursts have equal amplitude, so the fourfold margin can come only from the weight given
    // to low frequencies.
    EXPECT_GT(levels[0], 4.0f * levels[1]);
    EXPECT_GE(levels[1], 0.0f);
    EXPECT_EQ(bass->SetPointers(nullptr, levels), kTactusInvalidArgument);
    EXPECT_EQ(bass->InitSegment(-1, 0, 0), kTactusInvalidArgument);
    EXPECT_EQ(bass->FeedInBuffer(nullptr, 5), kTactusInvalidArgument);
    CBassIntensity::DestroyInstance(bass);
}

}  // namespace
