/*
 * Runs the onset tracker on clicks, drum loops, silence and non-finite samples, and checks the
 * marks it leaves behind. Audio goes in through Process in blocks of free size, FinishProcessing
 * ends the song and clusters the marks, and only then do the helpers read them. Some tests reach
 * through the public interface to the internal class for derived constants and band edges. Others
 * compare two trackers that get the same song in different ways and must agree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "BeatTestSignals.h"
#include "analysis/beattracking/COnsetTrackingIntern.h"
#include "analysis/beattracking/CTactusResult.h"

namespace {

// Ties a tracker to the scope of a test, so it is destroyed even when an ASSERT returns early. A
// band count of 0 asks for automatic bands, while the default of 1 fixes a single one.
struct Tracker {
    COnsetTracking* tracker = nullptr;
    explicit Tracker(int rate, int channels = 1, int mode = 0, int bands = 1) {
        EXPECT_EQ(
            COnsetTrackingIntern::CreateInstance(tracker, rate, channels, mode, bands, nullptr, 0),
            0);
    }
    ~Tracker() { COnsetTrackingIntern::DestroyInstance(tracker); }
    // The downcast is valid because the object was made by COnsetTrackingIntern::CreateInstance.
    COnsetTrackingIntern& intern() { return *static_cast<COnsetTrackingIntern*>(tracker); }
};

// Sends a mono song block by block, with a shorter last block when the length is not a multiple of
// the block size. Process takes an array of channel pointers, so the address of one pointer is
// enough for mono. The caller still has to call FinishProcessing.
void feed(COnsetTracking& tracker, const std::vector<float>& mono, int block) {
    for (size_t at = 0; at < mono.size(); at += block) {
        const float* channel = mono.data() + at;
        const int n = static_cast<int>(std::min<size_t>(block, mono.size() - at));
        tracker.Process(&channel, n);
    }
}

std::vector<stBeatInfoEntry> marksOf(COnsetTracking& tracker) {
    const stBeatInfoEntry* entries = tracker.GetMarkBuffer();
    // The marks are copied into a vector, so the result does not depend on the tracker's buffer
    // afterwards.
    return {entries, entries + tracker.GetNumOfOnsetMarks()};
}

TEST(COnsetTracking, CreationRefusesBadFormats) {
    // The pointer starts out non-null to show that a refused creation resets it; the last check
    // then passes that null to DestroyInstance.
    COnsetTracking* tracker = reinterpret_cast<COnsetTracking*>(1);
    EXPECT_EQ(COnsetTrackingIntern::CreateInstance(tracker, 11024, 2, 0, 1, nullptr, 0),
              kTactusInvalidSampleRate);
    EXPECT_EQ(tracker, nullptr);
    EXPECT_EQ(COnsetTrackingIntern::CreateInstance(tracker, 44100, 0, 0, 1, nullptr, 0),
              kTactusInvalidChannels);
    EXPECT_EQ(tracker, nullptr);
    EXPECT_EQ(COnsetTrackingIntern::DestroyInstance(tracker), kTactusInvalidArgument);
}

TEST(COnsetTracking, DerivedConstantsFollowTheRate) {
    // Frame and hop double with the rate class and keep a ratio of 8, so a frame lasts about 43 to
    // 46 ms in these rows. The merge distance is 50 ms in samples, rounded down: 22050 * 0.05 =
    // 1102.5 gives 1102.
    const struct {
        int rate, frame, hop, merge;
    } rows[] = {{22050, 1024, 128, 1102}, {44100, 2048, 256, 2205}, {96000, 4096, 512, 4800}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rate);
        Tracker t(row.rate);
        EXPECT_EQ(t.intern().GetFrameSize(), row.frame);
        EXPECT_EQ(t.intern().GetHopSize(), row.hop);
        EXPECT_EQ(t.intern().GetMergeDistance(), row.merge);
    }
}

TEST(COnsetTracking, EachClickGetsExactlyOneMark) {
    for (int rate : {44100, 22050, 96000}) {
        SCOPED_TRACE(rate);
        std::vector<int> clicks;
        // The step is taken after the push, so the gaps run 0.42, 0.47, 0.37 s and repeat. They
        // are uneven, yet far longer than the 50 ms merge distance, so no two clicks can merge.
        for (double t = 0.5; t < 7.5; t += 0.37 + 0.05 * (clicks.size() % 3))
            clicks.push_back(static_cast<int>(t * rate));
        const std::vector<float> audio = BeatTestSignals::ClickTrack(rate, 8.0, clicks);
        Tracker t(rate);
        feed(*t.tracker, audio, 512);
        t.tracker->FinishProcessing();
        const int hop = t.intern().GetHopSize();
        const std::vector<stBeatInfoEntry> marks = marksOf(*t.tracker);
        float weakestClick = std::numeric_limits<float>::max();
        std::vector<bool> isClickMark(marks.size(), false);
        for (int click : clicks) {
            int near = 0;
            for (size_t m = 0; m < marks.size(); ++m) {
                // A mark belongs to a click when it lies within one hop of it, the step at which
                // frames advance.
                if (std::abs(marks[m].iPosition - click) <= hop) {
                    ++near;
                    isClickMark[m] = true;
                    weakestClick = std::min(weakestClick, marks[m].fTransitionEnergy);
                }
            }
            EXPECT_EQ(near, 1) << "click at " << click;
        }
        // This needs a second pass because weakestClick is final only after every click has been
        // matched. Extra marks are tolerated as long as each stays below a tenth of the weakest
        // click's energy.
        for (size_t m = 0; m < marks.size(); ++m) {
            if (!isClickMark[m]) {
                EXPECT_LT(marks[m].fTransitionEnergy, 0.1f * weakestClick)
                    << "stray mark at " << marks[m].iPosition;
            }
        }
    }
}

TEST(COnsetTracking, SilenceGivesNoMarks) {
    Tracker t(44100, 2);
    std::vector<float> zeros(44100 * 3, 0.0f);
    // Both channels point to the same zeros, which is enough for a stereo run.
    const float* channels[2] = {zeros.data(), zeros.data()};
    t.tracker->Process(channels, 44100);
    t.tracker->Process(channels, 44100);
    t.tracker->FinishProcessing();
    EXPECT_EQ(t.tracker->GetNumOfOnsetMarks(), 0);
}

TEST(COnsetTracking, LargeBlocksAndNullChannelsAreSafe) {
    const int rate = 44100;
    std::vector<int> clicks = {20000, 60000, 100000, 140000};
    const std::vector<float> audio = BeatTestSignals::ClickTrack(rate, 4.0, clicks);
    Tracker whole(rate);
    const float* channel = audio.data();
    // A null channel array must not move the song position. If its 1000 samples counted, the marks
    // of this tracker would come out later than those of the one fed in blocks.
    whole.tracker->Process(nullptr, 1000);
    // The whole song of 176400 samples goes in with one call, far more than one frame, so the
    // tracker has to split it by itself.
    whole.tracker->Process(&channel, static_cast<int>(audio.size()));
    whole.tracker->FinishProcessing();
    Tracker blocks(rate);
    feed(*blocks.tracker, audio, 512);
    blocks.tracker->FinishProcessing();
    const auto a = marksOf(*whole.tracker);
    const auto b = marksOf(*blocks.tracker);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].iPosition, b[i].iPosition);
}

TEST(COnsetTracking, BlocksMeasuredAheadGiveTheSameMarks) {
    const int rate = 44100;
    std::vector<float> music = BeatTestSignals::DrumLoop(126.0, 16.0, rate);
    for (size_t i = 0; i < music.size(); ++i)
        music[i] += 0.2f * std::sin(2 * M_PI * 98.0 * i / rate);
    // The batch is the number of 512-sample blocks measured before they are processed: 64 blocks
    // look 32768 samples ahead, and 1 measures each block just before its use. The rows also cover
    // the other mode and automatic bands.
    const struct {
        int mode, bands, batch;
    } rows[] = {{0, 1, 64}, {0, 1, 1}, {1, 1, 7}, {0, 0, 64}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << row.mode << ", bands " << row.bands << ", batch " << row.batch);
        Tracker plain(rate, 1, row.mode, row.bands);
        feed(*plain.tracker, music, 512);
        plain.tracker->FinishProcessing();
        Tracker ahead(rate, 1, row.mode, row.bands);
        const size_t batch = size_t(row.batch) * 512;
        for (size_t at = 0; at < music.size(); at += batch) {
            const size_t end = std::min(music.size(), at + batch);
            // Both loops cut the batch at the same places and in the same order, so each Process
            // call finds the block that was measured for it. The song's last block has just 64
            // samples.
            for (size_t block = at; block < end; block += 512) {
                const float* channel = music.data() + block;
                ahead.tracker->MeasureAhead(&channel, int(std::min<size_t>(512, end - block)));
            }
            for (size_t block = at; block < end; block += 512) {
                const float* channel = music.data() + block;
                ahead.tracker->Process(&channel, int(std::min<size_t>(512, end - block)));
            }
        }
        ahead.tracker->FinishProcessing();
        const auto a = marksOf(*plain.tracker);
        const auto b = marksOf(*ahead.tracker);
        // Two empty lists would also be equal, so a minimum number of marks makes the comparison
        // count.
        ASSERT_GT(a.size(), 10u);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].iPosition, b[i].iPosition);
            // Energies are compared exactly, without a tolerance, because measuring ahead may
            // change when the work is done but not its result.
            EXPECT_EQ(a[i].fTransitionEnergy, b[i].fTransitionEnergy);
        }
    }
}

TEST(COnsetTracking, NonFiniteSamplesRunClean) {
    std::vector<float> audio = BeatTestSignals::ClickTrack(44100, 3.0, {10000, 50000, 90000});
    audio[30000] = std::numeric_limits<float>::quiet_NaN();
    // The two infinities are neighbours of opposite sign, so a sum that spans both becomes NaN
    // even without the NaN sample above.
    audio[70000] = std::numeric_limits<float>::infinity();
    audio[70001] = -std::numeric_limits<float>::infinity();
    for (int bands : {1, 0}) {
        Tracker t(44100, 1, 0, bands);
        feed(*t.tracker, audio, 512);
        EXPECT_EQ(t.tracker->FinishProcessing(), 0);
        for (const stBeatInfoEntry& mark : marksOf(*t.tracker)) EXPECT_GE(mark.iPosition, 0);
    }
}

// Clustering runs on the marks present when the song ends.
std::vector<stBeatInfoEntry> cluster(const std::vector<std::pair<int, float>>& raw) {
    Tracker t(44100);
    // The marks are entered directly and no audio is processed, so FinishProcessing works on
    // exactly these positions and strengths.
    for (const auto& [position, strength] : raw) t.tracker->GetMarks()->AddMark(position, strength);
    t.tracker->FinishProcessing();
    return marksOf(*t.tracker);
}

TEST(COnsetTracking, ClusteringExamples) {
    // An energy is 1 - exp(-3 * s / max), where s is the summed strength of a cluster and max the
    // largest such sum. The strongest cluster therefore gets about 0.950 whatever its absolute
    // strength, as the lone mark of 0.4 shows.
    const float top = 1.0f - std::exp(-3.0f);
    auto one = cluster({{5000, 0.4f}});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].iPosition, 5000);
    EXPECT_NEAR(one[0].fTransitionEnergy, top, 1e-6);

    // The marks are 1000 samples apart, within the merge distance of 2205, so they form one
    // cluster placed at its stronger member.
    auto two = cluster({{5000, 0.4f}, {6000, 0.9f}});
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].iPosition, 6000);
    EXPECT_NEAR(two[0].fTransitionEnergy, top, 1e-6);

    const int ms = 441 / 10;
    // With 44 samples per ms the positions are 0, 1760, 2640 and 8800. The second joins the first
    // for a sum of 1.2. The third is 2640 from the first, more than 2205, and opens its own
    // cluster although the second is just 880 away. Its 0.5 gives 1 - exp(-1.25), about 0.713. The
    // mark at 200 ms gets no entry of its own.
    auto four = cluster({{0 * ms, 1.0f}, {40 * ms, 0.2f}, {60 * ms, 0.5f}, {200 * ms, 0.3f}});
    ASSERT_EQ(four.size(), 2u);
    EXPECT_EQ(four[0].iPosition, 0);
    EXPECT_EQ(four[1].iPosition, 60 * ms);
    EXPECT_NEAR(four[0].fTransitionEnergy, top, 1e-6);
    EXPECT_NEAR(four[1].fTransitionEnergy, 1.0f - std::exp(-3.0f * 0.5f / 1.2f), 1e-6);

    EXPECT_TRUE(cluster({}).empty());
}

TEST(COnsetTracking, AutomaticBandsAscendInsideTheSpectrum) {
    const int rate = 44100;
    std::vector<float> music = BeatTestSignals::DrumLoop(118.0, 20.0, rate);
    // A bass line and a tone give the spectrum some shape.
    for (size_t i = 0; i < music.size(); ++i)
        music[i] += 0.2f * std::sin(2 * M_PI * 110.0 * i / rate) +
                    0.1f * std::sin(2 * M_PI * 1760.0 * i / rate);
    Tracker t(rate, 1, 0, 0);
    feed(*t.tracker, music, 512);
    t.tracker->FinishProcessing();
    COnsetTrackingIntern& intern = t.intern();
    const int bands = intern.GetNumBands();
    ASSERT_GE(bands, 1);
    ASSERT_LE(bands, COnsetTrackingIntern::kMaxBands);
    // A count of n bands has n + 1 edges, from bin 0 to half the frame size. Strictly rising edges
    // mean that no band is empty.
    EXPECT_EQ(intern.GetBandEdge(0), 0);
    EXPECT_EQ(intern.GetBandEdge(bands), intern.GetFrameSize() / 2);
    for (int b = 0; b < bands; ++b) EXPECT_LT(intern.GetBandEdge(b), intern.GetBandEdge(b + 1));
    EXPECT_GT(t.tracker->GetNumOfOnsetMarks(), 20);
}

}  // namespace
