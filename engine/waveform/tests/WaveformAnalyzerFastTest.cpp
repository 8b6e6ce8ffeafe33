/*
 * Tests the fast analyzer on generated songs, silence, damaged samples and ignored input. Audio is
 * fed in, Finished() completes the record, and the four feature arrays are read from it: array 0
 * stays unset, and arrays 1 to 3 carry the features. Results are checked against known beats and
 * pad times, against golden files, or against a second run whose input was prepared by hand to
 * have the same effect. Frame length and hop are checked for a range of sample rates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numeric>
#include <sstream>

#include "engine/waveform/analysis/WaveformAnalyzerFast.h"
#include "engine/waveform/tests/WaveformTestSongs.h"

namespace {

using HVX::tarvon::WaveformAnalyzerFast;
using HVX::tarvon::WaveformData;
using namespace HVXWaveformTest;

// Uses a fresh analyzer for each call, so nothing carries over between songs. The arrays are
// complete only after Finished(), and the shared record outlives the local analyzer.
std::shared_ptr<WaveformData> Analyze(const std::vector<float>& samples, int channels,
                                      int rate = kRate) {
    WaveformAnalyzerFast analyzer(rate);
    Feed(analyzer, samples, channels);
    analyzer.Finished();
    return analyzer.GetWaveformData();
}

// Turns seconds into frame indexes for a hop of 1024, rounding down: 10 s at 44100 Hz is frame 430
// and 50 s is frame 2153. The range is not checked, so it must lie inside the array and span at
// least one frame, or the division is by zero.
double Mean(const std::vector<float>& values, double fromSeconds, double toSeconds) {
    const double framesPerSecond = kRate / 1024.0;
    const auto first = static_cast<size_t>(fromSeconds * framesPerSecond);
    const auto end = static_cast<size_t>(toSeconds * framesPerSecond);
    return std::accumulate(values.begin() + first, values.begin() + end, 0.0) / (end - first);
}

TEST(WaveformAnalyzerFast, ThreeMinuteSongEndToEnd) {
    // Drums alone for the first minute, then drums over a chord pad.
    const std::vector<float> song = MakeSong(180.0, 0.0, 60.0, 180.0);
    const auto data = Analyze(song, 2);
    ASSERT_TRUE(data->valid);
    EXPECT_EQ(data->totalFrames, 7938000u);
    EXPECT_EQ(data->hopSize, 1024);
    EXPECT_EQ(data->analyzerMode, 1u);
    for (int a = 0; a < 4; ++a) {
        SCOPED_TRACE(a);
        const auto& frames = data->featureArrays[static_cast<size_t>(a)].frames;
        // One window of 4096 samples and 7747 further hops of 1024 fit into 7938000 samples, which
        // makes 7748 frames.
        ASSERT_EQ(frames.GetSize(), 7748);
        for (int i = 0; i < frames.GetSize(); ++i) {
            ASSERT_EQ(frames[i].isSet, a != 0) << i;
            if (a == 0) {
                ASSERT_EQ(frames[i].value, 0.0f);
            }
            ASSERT_TRUE(std::isfinite(frames[i].value));
        }
    }

    // The strongest array-1 frames (local maxima above half the 95th percentile) come one
    // per beat.
    const std::vector<float> transient = Values(*data, 1);
    // Sorting works on a copy because the peak search below needs the values in time order. With
    // 7748 frames the 95th percentile is at index 7360.
    std::vector<float> sorted = transient;
    std::sort(sorted.begin(), sorted.end());
    const float threshold = 0.5f * sorted[sorted.size() * 95 / 100];
    std::vector<int> peaks;
    // The first and last frames are skipped because they lack a neighbour. Being greater than the
    // left neighbour but only at least equal to the right one counts two equal top frames once, at
    // the first of them.
    for (size_t i = 1; i + 1 < transient.size(); ++i) {
        if (transient[i] > threshold && transient[i] > transient[i - 1] &&
            transient[i] >= transient[i + 1])
            peaks.push_back(static_cast<int>(i));
    }
    const double framesPerBeat = 60.0 / kTempo * kRate / 1024.0;
    // Also keeps peaks.size() - 1 from wrapping around in the lines below, which it would do for
    // an empty list.
    ASSERT_GT(peaks.size(), 300u);
    int onBeat = 0;
    // Compares the gap between neighbouring peaks with the beat length and allows one frame either
    // way, since peaks fall on whole frames. One stray peak spoils two gaps, which the 95 % limit
    // leaves room for.
    for (size_t i = 1; i < peaks.size(); ++i)
        if (std::fabs(peaks[i] - peaks[i - 1] - framesPerBeat) <= 1.0) ++onBeat;
    EXPECT_GE(onBeat, static_cast<int>(0.95 * (peaks.size() - 1)));

    const std::vector<float> melody = Values(*data, 2);
    // Both ranges stay at least 10 s away from the pad's entry at 60 s and from the ends of the
    // song.
    EXPECT_GT(Mean(melody, 80.0, 170.0), 2.0 * Mean(melody, 10.0, 50.0));

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(data->Save(bytes));
    // Comes to 124036 bytes: each of the four arrays takes 8 bytes and 4 more per frame, or 31000,
    // and 36 bytes lie outside them.
    EXPECT_EQ(bytes.size(), 32 + 4 * (8 + 4 * 7748u) + 4);
    WaveformData loaded;
    ASSERT_TRUE(loaded.Load(bytes));
    // Saving the loaded record again must give identical bytes, so loading loses nothing that
    // saving writes.
    std::vector<uint8_t> again;
    ASSERT_TRUE(loaded.Save(again));
    EXPECT_EQ(again, bytes);
}

// Arrays 1 to 3 of `data` against a golden file of hexadecimal floats, one array a line.
void ExpectGolden(const std::string& name, const WaveformData& data, double relative,
                  double floor) {
    const std::string path = GoldenPath(name);
    // The new values go to a temporary file that replaces the golden only when complete, so an
    // interrupted run does not leave half a file. The comparison below still runs afterwards and
    // reads back what was just written.
    if (RewriteGoldens()) {
        std::ofstream out(path + ".tmp");
        for (int a = 1; a <= 3; ++a) {
            // Hexadecimal floats keep every bit of the value, which a short decimal form would
            // not.
            for (float value : Values(data, a)) out << std::hexfloat << value << ' ';
            out << '\n';
        }
        // Closing flushes the remaining text, which has to be in the file before it is renamed.
        out.close();
        ASSERT_EQ(std::rename((path + ".tmp").c_str(), path.c_str()), 0);
    }
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    for (int a = 1; a <= 3; ++a) {
        SCOPED_TRACE(a);
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        std::istringstream values(line);
        std::vector<float> expected;
        // The tokens are read as text and converted by strtof because stream extraction does not
        // handle hexadecimal floats reliably in every standard library.
        std::string token;
        while (values >> token) expected.push_back(std::strtof(token.c_str(), nullptr));
        ExpectNear(expected, Values(data, a), relative, floor);
    }
}

std::vector<float> Scaled(std::vector<float> samples, float scale) {
    for (float& sample : samples) sample *= scale;
    return samples;
}

TEST(WaveformAnalyzerFast, TwentySecondExcerptMatchesGolden) {
    const auto data = Analyze(MakeSong(20.0, 2.0, 8.0, 20.0), 2);
    ExpectGolden("fast_features_20s.txt", *data, 1e-4, 1e-5);
}

// Far below hearing the weighted products of the feature step leave the double range: the
// features are still those of the products formed in double precision, which round to 0
// there, not those of exact geometric means.
TEST(WaveformAnalyzerFast, InaudibleSongsKeepTheProductsUnderflow) {
    // The scaled songs are not silent as input: a sample of 0.5 times 1e-26 is 5e-27, far above
    // the smallest normal float of about 1.2e-38. Any zeros therefore arise inside the analysis.
    const std::vector<float> song = MakeSong(20.0, 2.0, 8.0, 20.0);
    // Some products underflow, most do not.
    ExpectGolden("fast_features_quiet_20s.txt", *Analyze(Scaled(song, 1e-22f), 2), 1e-5, 0.0);
    // Every product underflows.
    const auto silent = Analyze(Scaled(song, 1e-26f), 2);
    for (int a = 1; a <= 3; ++a) {
        SCOPED_TRACE(a);
        for (float value : Values(*silent, a)) ASSERT_EQ(value, 0.0f);
    }
}

TEST(WaveformAnalyzerFast, SixteenBitInputMatchesScaledFloat) {
    const std::vector<float> song = MakeSong(6.0, 0.0, 2.0, 6.0);
    std::vector<int16_t> pcm(song.size());
    std::vector<float> scaled(song.size());
    for (size_t i = 0; i < song.size(); ++i) {
        // Clamping keeps the result inside the 16-bit range: -1 becomes -32767 and 0.99 becomes
        // 32439.
        pcm[i] = static_cast<int16_t>(std::lround(std::clamp(song[i], -1.0f, 0.99f) * 32767.0f));
        // The float input is derived from the rounded integer, not from the song, so both runs see
        // the same rounding. A sample of 0.5 becomes 16384 and then exactly 0.5 again.
        scaled[i] = pcm[i] / 32768.0f;
    }
    WaveformAnalyzerFast fromInt(kRate);
    Feed(fromInt, pcm, 2);
    fromInt.Finished();
    const auto expected = Analyze(scaled, 2);
    for (int a = 1; a <= 3; ++a) {
        SCOPED_TRACE(a);
        ExpectNear(Values(*expected, a), Values(*fromInt.GetWaveformData(), a), 1e-4, 1e-5);
    }
}

TEST(WaveformAnalyzerFast, SilenceGivesZeroEverywhere) {
    const auto data = Analyze(std::vector<float>(2 * 3 * kRate, 0.0f), 2);
    // Makes sure that the loops below have frames to look at.
    ASSERT_GT(data->featureArrays[0].frames.GetSize(), 100);
    for (int a = 0; a < 4; ++a)
        for (float value : Values(*data, a)) ASSERT_EQ(value, 0.0f);
}

TEST(WaveformAnalyzerFast, BadSamplesEnterAsThePartSays) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> stereo = MakeSong(4.0, 0.0, 0.0, 4.0);
    std::vector<float> mono(stereo.size() / 2);
    // Takes the first channel of each stereo frame.
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = stereo[2 * i];
    // Frame 20480, a multiple of 512, so the block of 512 frames that is silenced below starts
    // exactly there.
    const size_t blockStart = 512 * 40;

    struct Case {
        const char* name;
        int channels;
        float bad;
        // In stereo one bad sample silences both channels of its whole block of 512 frames; in
        // mono only the sample itself becomes 0.
        bool wholeBlockSilent;
    };
    for (const Case& c : {Case{"stereo NaN", 2, nan, true}, Case{"stereo inf", 2, inf, true},
                          Case{"mono NaN", 1, nan, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<float> bad = c.channels == 2 ? stereo : mono;
        std::vector<float> expected = bad;
        // Frame 20580, inside the block. For stereo the index is doubled and hits the first
        // channel.
        bad[static_cast<size_t>(c.channels) * (blockStart + 100)] = c.bad;
        if (c.wholeBlockSilent) {
            std::fill_n(expected.begin() + static_cast<long>(2 * blockStart), 2 * 512, 0.0f);
        } else {
            expected[blockStart + 100] = 0.0f;
        }
        const auto got = Analyze(bad, c.channels);
        // The expected features come from the same analyzer, fed the song with the zeros already
        // in place.
        const auto want = Analyze(expected, c.channels);
        EXPECT_EQ(got->totalFrames, want->totalFrames);
        for (int a = 1; a <= 3; ++a) ExpectNear(Values(*want, a), Values(*got, a), 1e-6, 1e-9);
    }

    // Infinite mono samples are clamped; the features stay finite.
    std::vector<float> loud = mono;
    // 997 is odd, so the indexes alternate between even and odd and the infinities alternate in
    // sign.
    for (size_t i = 0; i < loud.size(); i += 997) loud[i] = i % 2 ? inf : -inf;
    // Half a second of nothing but infinity, starting at 3 s, fills whole windows as well as
    // single samples.
    std::fill_n(loud.begin() + 3 * kRate, kRate / 2, inf);
    const auto data = Analyze(loud, 1);
    for (int a = 1; a <= 3; ++a)
        for (float value : Values(*data, a)) ASSERT_TRUE(std::isfinite(value));
}

TEST(WaveformAnalyzerFast, IgnoredInputAndShortSongs) {
    const std::vector<float> song = MakeSong(2.0, 0.0, 0.0, 2.0);
    WaveformAnalyzerFast analyzer(kRate);
    // Zero or negative channel and frame counts are ignored. They must not disturb the song fed
    // afterwards, whose frame count is checked exactly.
    analyzer.AddAudio(song.data(), 0, 512);
    analyzer.AddAudio(song.data(), 2, 0);
    analyzer.AddAudio(song.data(), -1, 512);
    analyzer.AddAudio(song.data(), 2, -5);
    Feed(analyzer, song, 2);
    analyzer.Finished();
    const auto data = analyzer.GetWaveformData();
    const int frames = data->featureArrays[1].frames.GetSize();
    EXPECT_EQ(data->totalFrames, song.size() / 2);
    // A copy of the values, since the record itself is what a late change would alter. Audio and a
    // second Finished() after the first must leave the record as it is.
    const std::vector<float> before = Values(*data, 2);
    analyzer.AddAudio(song.data(), 2, 512 * 20);
    analyzer.Finished();
    EXPECT_EQ(data->totalFrames, song.size() / 2);
    EXPECT_EQ(data->featureArrays[1].frames.GetSize(), frames);
    EXPECT_EQ(Values(*data, 2), before);

    // Fewer than len + hop samples: valid, every array empty.
    WaveformAnalyzerFast tiny(kRate);
    // 5119 frames, one short of the 5120 needed. They still count towards totalFrames.
    tiny.AddAudio(song.data(), 2, 4096 + 1023);
    tiny.Finished();
    EXPECT_TRUE(tiny.GetWaveformData()->valid);
    EXPECT_EQ(tiny.GetWaveformData()->totalFrames, 5119u);
    for (const auto& array : tiny.GetWaveformData()->featureArrays)
        EXPECT_EQ(array.frames.GetSize(), 0);
}

TEST(WaveformAnalyzerFast, FrameGeometryBySampleRate) {
    struct Case {
        int rate;
        int len;
    };
    // The pairs sit on both sides of each step: the length doubles at 30000, at 60001 and at
    // 120002. It stays at 16384 even for 384000 and goes down to 64 for a rate of 100. The hop is
    // a quarter of the length, such as 1024 for 4096.
    for (const Case& c : {Case{29999, 2048}, Case{30000, 4096}, Case{60000, 4096},
                          Case{60001, 8192}, Case{120001, 8192}, Case{120002, 16384}, Case{100, 64},
                          Case{384000, 16384}, Case{8000, 1024}, Case{44100, 4096}}) {
        SCOPED_TRACE(c.rate);
        WaveformAnalyzerFast analyzer(c.rate);
        EXPECT_EQ(analyzer.fftLength(), c.len);
        EXPECT_EQ(analyzer.hop(), c.len / 4);
        EXPECT_EQ(analyzer.GetWaveformData()->hopSize, c.len / 4);
        EXPECT_EQ(analyzer.GetWaveformData()->sampleRate, c.rate);
    }
    for (const auto& [rate, n] : {std::pair{44100, 207}, std::pair{8000, 183}}) {
        SCOPED_TRACE(rate);
        WaveformAnalyzerFast analyzer(rate);
        // Two window lengths of mono audio are fed before the spectrum size is read.
        const std::vector<float> noise(static_cast<size_t>(analyzer.fftLength()) * 2, 0.25f);
        analyzer.AddAudio(noise.data(), 1, static_cast<int>(noise.size()));
        EXPECT_EQ(analyzer.spectrumFrameSize(), n);
    }
}

TEST(WaveformAnalyzerFast, MelodyEdgesAreZeroBeforeSmoothing) {
    // After smoothing, frame 0 of array 2 sees only its zero neighbours' halves.
    const auto data = Analyze(MakeSong(5.0, 0.0, 0.0, 5.0), 2);
    const std::vector<float> melody = Values(*data, 2);
    ASSERT_GT(melody.size(), 20u);
    // The first four frames and the last one must be exactly 0.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(melody[i], 0.0f) << i;
    EXPECT_EQ(melody.back(), 0.0f);
    // A value in the middle shows that the zeros belong to the edges and not to an empty melody.
    EXPECT_GT(melody[melody.size() / 2], 0.0f);
}

}  // namespace
