/*
 * Checks how WaveformAnalyzer turns audio into spectrum frames, and those into the four feature
 * arrays of its WaveformData record. The tests feed synthetic audio, run feature passes through
 * CalculateFeatureTracks or Finished, and read the record, which the analyzer keeps filling after
 * GetWaveformData has handed it out. Spectrum frames arrive in pairs, the first once fftLength +
 * hop samples are in. A feature frame needs sixteen spectrum frames after it, so n spectra give n
 * - 16 set frames. Passes also empty spectra below their range, so the order of range calls
 * decides what later ones can still compute.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "engine/waveform/analysis/WaveformAnalyzer.h"
#include "engine/waveform/tests/WaveformTestSongs.h"

namespace {

using HVX::tarvon::WaveformAnalyzer;
using HVX::tarvon::WaveformData;
using namespace HVXWaveformTest;

constexpr int kLen = 4096;
constexpr int kHop = 1024;

// Mono input that yields exactly `frames` spectrum frames at 44.1 kHz (an even count).
std::vector<float> MonoNoise(int frames, uint32_t seed = 3) {
    // The generator is seeded afresh on each call, so equal arguments give identical noise and two
    // analyzers can be compared value by value.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    // The first pair of frames needs kLen + kHop samples and each further pair two more hops: 2
    // frames take 5120 samples, 4 take 7168. An odd count leaves one hop waiting, so asking for 3
    // gives 6144 samples and still 2 frames.
    std::vector<float> samples(static_cast<size_t>((frames - 2) * kHop + kLen + kHop));
    for (float& s : samples) s = value(random);
    return samples;
}

// The standard A-weighting curve as a linear gain, not in decibels and not normalised to 1 at 1
// kHz, where it gives about 0.79. It is written out here so that the expected bins do not come
// from the code under test.
double AWeight(double f) {
    const double f2 = f * f;
    return 1.4884e8 * f2 * f2 /
           ((f2 + 424.36) * std::sqrt((f2 + 11599.29) * (f2 + 544496.41)) * (f2 + 1.4884e8));
}

// An array's size alone does not show how much was computed: a pass sizes it to the spectra and
// leaves the last sixteen entries unset.
int CountSet(const WaveformData& data, int array) {
    const auto& frames = data.featureArrays[static_cast<size_t>(array)].frames;
    int count = 0;
    for (int i = 0; i < frames.GetSize(); ++i) count += frames[i].isSet ? 1 : 0;
    return count;
}

// Converts seconds to frame indices by truncation: at 44.1 kHz there are about 43.07 frames per
// second, so 1 s to 5 s covers indices 43 to 214. The range must lie inside the values and span at
// least one frame, or the division is by zero.
double MeanOver(const std::vector<float>& values, double fromSeconds, double toSeconds) {
    const double perSecond = kRate / static_cast<double>(kHop);
    const auto first = static_cast<size_t>(fromSeconds * perSecond);
    const auto end = static_cast<size_t>(toSeconds * perSecond);
    return std::accumulate(values.begin() + first, values.begin() + end, 0.0) / (end - first);
}

TEST(WaveformAnalyzer, FramingFollowsTheSampleRate) {
    struct Case {
        int rate, len, hop, values;
    };
    // The transform length grows with the rate, and the hop stays a quarter of it. The number of
    // values per frame does not follow the length: it is 183 for the two 1024-sample cases and 223
    // for the longer ones.
    const Case cases[] = {{8000, 1024, 256, 183},    {11025, 1024, 256, 183},
                          {16000, 2048, 512, 223},   {44100, 4096, 1024, 223},
                          {48000, 4096, 1024, 223},  {96000, 8192, 2048, 223},
                          {192000, 16384, 4096, 223}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        WaveformAnalyzer analyzer(c.rate);
        EXPECT_EQ(analyzer.fftLength(), c.len);
        EXPECT_EQ(analyzer.hop(), c.hop);
        const auto data = analyzer.GetWaveformData();
        EXPECT_EQ(data->sampleRate, c.rate);
        EXPECT_EQ(data->hopSize, c.hop);
        EXPECT_EQ(data->analyzerVersion, 2u);
        EXPECT_EQ(data->analyzerMode, 1u);
        // One sample short of length plus hop must give nothing, and the next single sample must
        // give two frames at once. At 44.1 kHz that is 5119 samples, then 5120.
        std::vector<float> noise(static_cast<size_t>(c.len + c.hop - 1), 0.25f);
        analyzer.AddAudio(noise.data(), 1, c.len + c.hop - 1);
        EXPECT_EQ(analyzer.spectrumFrameCount(), 0);
        analyzer.AddAudio(noise.data(), 1, 1);
        ASSERT_EQ(analyzer.spectrumFrameCount(), 2);
        EXPECT_EQ(static_cast<int>(analyzer.spectrumFrame(0).size()), c.values);
        EXPECT_EQ(analyzer.spectrumFrame(1).size(), analyzer.spectrumFrame(0).size());
    }
}

TEST(WaveformAnalyzer, SineAtABinGivesTheWeightedHannBins) {
    const int k = 10;
    // Exactly ten periods fit into one window, about 107.67 Hz, so a Hann window spreads the tone
    // over bin 10 and its two neighbours alone. Any other frequency would leak into further bins
    // and break the check on the rest.
    const double frequency = k * static_cast<double>(kRate) / kLen;
    const int frames = kLen + kHop;
    std::vector<float> sine(static_cast<size_t>(frames));
    std::vector<int16_t> sine16(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double s = std::sin(2.0 * M_PI * frequency * i / kRate);
        sine[static_cast<size_t>(i)] = static_cast<float>(s);
        sine16[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(32767.0 * s));
    }
    // The neighbours of the peak get half its height before weighting, hence 0.75 against 1.5, and
    // each bin is weighted at its own frequency. The ASSERT leaves just this lambda, which is
    // enough to keep a short vector from being indexed.
    auto expectBins = [&](const std::vector<float>& v, double scale) {
        ASSERT_EQ(v.size(), 223u);
        const double peak = scale * 1.5 * kLen * 32768.0 * AWeight(k * frequency / k);
        EXPECT_NEAR(v[k], peak, 1e-3 * peak);
        for (int d : {-1, 1}) {
            const double side = scale * 0.75 * kLen * 32768.0 * AWeight((k + d) * frequency / k);
            EXPECT_NEAR(v[static_cast<size_t>(k + d)], side, 1e-3 * side) << d;
        }
        for (size_t i = 0; i < v.size(); ++i)
            if (i + 1 < k || i > k + 1) {
                EXPECT_LT(v[i], 1e-3 * peak) << i;
            }
    };

    {
        SCOPED_TRACE("float, two frames per transform");
        WaveformAnalyzer analyzer(kRate);
        analyzer.AddAudio(sine.data(), 1, frames);
        ASSERT_EQ(analyzer.spectrumFrameCount(), 2);
        expectBins(analyzer.spectrumFrame(0), 1.0);
        // The second frame starts 1024 samples later, which is 2.5 periods into the tone. Its
        // phase differs, but the magnitudes must not.
        expectBins(analyzer.spectrumFrame(1), 1.0);
    }
    {
        SCOPED_TRACE("16-bit");
        WaveformAnalyzer analyzer(kRate);
        analyzer.AddAudio(sine16.data(), 1, frames);
        ASSERT_EQ(analyzer.spectrumFrameCount(), 2);
        // Full scale is 32768 while the samples were rounded from 32767 times the sine, so the
        // result is lower by that ratio.
        expectBins(analyzer.spectrumFrame(1), 32767.0 / 32768.0);
    }
    {
        SCOPED_TRACE("single-frame path");
        WaveformAnalyzer analyzer(kRate);
        // With 5119 samples no pair is complete, so Process has to transform one frame alone. The
        // values on this path are half as large as those of a paired frame.
        analyzer.AddAudio(sine.data(), 1, frames - 1);
        ASSERT_EQ(analyzer.spectrumFrameCount(), 0);
        analyzer.Process();
        ASSERT_EQ(analyzer.spectrumFrameCount(), 1);
        expectBins(analyzer.spectrumFrame(0), 0.5);
    }
}

TEST(WaveformAnalyzer, InputEdgeCases) {
    const int frames = kLen + kHop;
    const std::vector<float> stereo(2 * static_cast<size_t>(frames), 0.25f);
    struct Case {
        const char* name;
        std::vector<float> samples;
        int channels;
        bool silent;
    };
    std::vector<Case> cases;
    {
        std::vector<float> s = MonoNoise(2);
        std::vector<float> interleaved(2 * s.size());
        for (size_t i = 0; i < s.size(); ++i) interleaved[2 * i] = interleaved[2 * i + 1] = s[i];
        // Index 777 is the right sample of frame 388. The whole song enters in one AddAudio call,
        // so this one value silences the block and with it both spectrum frames.
        interleaved[777] = std::numeric_limits<float>::quiet_NaN();
        cases.push_back({"stereo block with one NaN", interleaved, 2, true});
        // The case above holds its own copy, so the buffer can be reused. The sum is 10240 values
        // of 1e6, about 1.02e10, against a limit of about 2.15e9.
        std::fill(interleaved.begin(), interleaved.end(), 1.0e6f);
        cases.push_back({"stereo block summing beyond 2^31", interleaved, 2, true});
        std::vector<float> mono = s;
        mono[100] = std::numeric_limits<float>::quiet_NaN();
        mono[2000] = std::numeric_limits<float>::infinity();
        mono[3000] = -std::numeric_limits<float>::infinity();
        // Mono input is not silenced as a block: the bad samples must not reach the spectrum, yet
        // the remaining noise still has to show.
        cases.push_back({"mono block with NaN and infinities", mono, 1, false});
        std::vector<float> three(3 * s.size(), 0.1f);
        cases.push_back({"three channels", three, 3, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveformAnalyzer analyzer(kRate);
        analyzer.AddAudio(c.samples.data(), c.channels,
                          static_cast<int>(c.samples.size()) / c.channels);
        ASSERT_EQ(analyzer.spectrumFrameCount(), 2);
        float largest = 0.0f;
        for (int f = 0; f < 2; ++f)
            for (float v : analyzer.spectrumFrame(f)) {
                ASSERT_TRUE(std::isfinite(v));
                largest = std::max(largest, v);
            }
        if (c.silent) {
            EXPECT_EQ(largest, 0.0f);
        } else {
            EXPECT_GT(largest, 0.0f);
        }
        analyzer.Finished();
        // Silenced blocks count towards the length too, so the record keeps the true duration.
        EXPECT_EQ(analyzer.GetWaveformData()->totalFrames, static_cast<uint64_t>(frames));
    }

    // Ignored calls, and a song too short for one spectrum frame.
    WaveformAnalyzer analyzer(kRate);
    const int16_t sample16[2] = {1, 1};
    analyzer.AddAudio(stereo.data(), 0, 10);
    analyzer.AddAudio(stereo.data(), -2, 10);
    analyzer.AddAudio(stereo.data(), 2, 0);
    analyzer.AddAudio(stereo.data(), 2, -7);
    // The cast picks the float overload, since a bare nullptr would fit the 16-bit one equally
    // well.
    analyzer.AddAudio(static_cast<const float*>(nullptr), 2, 10);
    analyzer.AddAudio(sample16, 0, 1);
    analyzer.AddAudio(stereo.data(), 2, frames - 1);
    EXPECT_EQ(analyzer.spectrumFrameCount(), 0);
    // Finished does not turn the 5119 waiting samples into a frame, unlike a direct Process call.
    // It also closes the input: the two AddAudio calls after it must not add to totalFrames, and a
    // second Finished changes nothing.
    analyzer.Finished();
    analyzer.AddAudio(stereo.data(), 2, frames);
    analyzer.AddAudio(sample16, 2, 1);
    analyzer.Finished();
    const auto data = analyzer.GetWaveformData();
    EXPECT_TRUE(data->valid);
    EXPECT_EQ(data->totalFrames, static_cast<uint64_t>(frames - 1));
    EXPECT_EQ(analyzer.spectrumFrameCount(), 0);
    for (const auto& array : data->featureArrays) EXPECT_EQ(array.frames.GetSize(), 0);
}

TEST(WaveformAnalyzer, OddSampleRatesStayFinite) {
    // Zero, negative and extreme rates must still lead to a usable framing. INT_MAX as the end of
    // the range asks for everything there is.
    for (int rate : {0, 1, -44100, INT_MIN, 1000, INT_MAX}) {
        SCOPED_TRACE(rate);
        WaveformAnalyzer analyzer(rate);
        const std::vector<float> noise = MonoNoise(40);
        analyzer.AddAudio(noise.data(), 1, static_cast<int>(noise.size()));
        analyzer.CalculateFeatureTracks(analyzer.renderArgs(), 0, INT_MAX);
        analyzer.Finished();
        const auto data = analyzer.GetWaveformData();
        EXPECT_TRUE(data->valid);
        for (int a = 0; a < 4; ++a)
            for (float v : Values(*data, a)) ASSERT_TRUE(std::isfinite(v)) << a;
    }
}

TEST(WaveformAnalyzer, RangeSelectionKeepsSixteenFramesOfContext) {
    const std::vector<float> noise = MonoNoise(100);
    WaveformAnalyzer whole(kRate);
    whole.AddAudio(noise.data(), 1, static_cast<int>(noise.size()));
    ASSERT_EQ(whole.spectrumFrameCount(), 100);
    const auto& args = whole.renderArgs();
    const auto data = whole.GetWaveformData();

    // A reversed range computes nothing and returns false, while bounds outside the song are cut
    // to it.
    EXPECT_FALSE(whole.CalculateFeatureTracks(args, 12, 5));
    EXPECT_TRUE(whole.CalculateFeatureTracks(args, -20, 100000));
    for (int a = 0; a < 4; ++a) {
        SCOPED_TRACE(a);
        const auto& frames = data->featureArrays[static_cast<size_t>(a)].frames;
        ASSERT_EQ(frames.GetSize(), 100);
        // Frame 83 is the last with sixteen spectra after it, 84 to 99.
        for (int f = 0; f < 100; ++f) EXPECT_EQ(frames[f].isSet, f <= 83) << f;
    }
    const std::vector<float> before = Values(*data, 1);
    // Frames that are set are not computed again, so a repeated call finds no work, returns false
    // and leaves the values alone.
    EXPECT_FALSE(whole.CalculateFeatureTracks(args, 0, 100000));
    EXPECT_EQ(Values(*data, 1), before);

    // Computed in two ranges, every frame sees the same context as in one pass.
    WaveformAnalyzer inTwoRanges(kRate);
    inTwoRanges.AddAudio(noise.data(), 1, static_cast<int>(noise.size()));
    // The end is exclusive: 0 to 40 sets exactly forty frames. The next call covers them again but
    // adds just the rest, and the results must match the single pass bit for bit.
    EXPECT_TRUE(inTwoRanges.CalculateFeatureTracks(args, 0, 40));
    EXPECT_EQ(CountSet(*inTwoRanges.GetWaveformData(), 0), 40);
    EXPECT_TRUE(inTwoRanges.CalculateFeatureTracks(args, 0, 100000));
    for (int a = 0; a < 4; ++a) {
        SCOPED_TRACE(a);
        EXPECT_EQ(Values(*inTwoRanges.GetWaveformData(), a), Values(*data, a));
    }

    WaveformAnalyzer tiny(kRate);
    // Sixteen spectra leave no frame with full context, so neither the explicit call nor Finished
    // sets one.
    const std::vector<float> short16 = MonoNoise(16);
    tiny.AddAudio(short16.data(), 1, static_cast<int>(short16.size()));
    ASSERT_EQ(tiny.spectrumFrameCount(), 16);
    EXPECT_FALSE(tiny.CalculateFeatureTracks(args, 0, 100000));
    tiny.Finished();
    EXPECT_EQ(CountSet(*tiny.GetWaveformData(), 0), 0);
}

TEST(WaveformAnalyzer, SilenceGivesTheFlooredBackground) {
    WaveformAnalyzer analyzer(kRate);
    EXPECT_DOUBLE_EQ(analyzer.renderArgs().beatDetectParam1, 0.89);
    // Three seconds of stereo zeros, which at 44.1 kHz make 126 spectrum frames.
    const std::vector<float> silence(3 * kRate * 2, 0.0f);
    Feed(analyzer, silence, 2);
    analyzer.Finished();
    const auto data = analyzer.GetWaveformData();
    const int n = analyzer.spectrumFrameCount();
    ASSERT_GT(n, 100);
    const double expected[4] = {0.0, 0.00077, 0.00016, 0.0};
    for (int a = 0; a < 4; ++a) {
        SCOPED_TRACE(a);
        const auto& frames = data->featureArrays[static_cast<size_t>(a)].frames;
        ASSERT_EQ(frames.GetSize(), n);
        for (int f = 0; f < n; ++f) {
            ASSERT_EQ(frames[f].isSet, f < n - 16) << f;
            if (f < n - 16) {
                // The tolerance is three percent of the expected value, so arrays 0 and 3 must be
                // exactly zero.
                ASSERT_NEAR(frames[f].value, expected[a], 0.03 * expected[a]) << f;
            }
        }
    }
}

TEST(WaveformAnalyzer, PassesRunEvery441000FramesAndAtFinished) {
    const std::vector<float> song = MakeSong(12.0, 0.0, 6.0, 12.0);
    WaveformAnalyzer analyzer(kRate);
    const auto data = analyzer.GetWaveformData();
    const int block = 512;
    int fed = 0;
    const int total = static_cast<int>(song.size() / 2);
    while (fed < total) {
        const int n = std::min(block, total - fed);
        // Read ahead of the call, so that each round checks what the earlier blocks left behind.
        const int before = data->featureArrays[0].frames.GetSize();
        analyzer.AddAudio(song.data() + 2 * static_cast<size_t>(fed), 2, n);
        fed += n;
        if (fed < 441000) {
            // The block that takes the count past 441000 is the 862nd, ending at 441344. By then
            // 428 spectra exist, and the pass run inside that AddAudio call sets 412 frames.
            ASSERT_EQ(before, 0);
        } else if (fed - n < 441000) {
            EXPECT_EQ(before, 0);
            const int spectra = analyzer.spectrumFrameCount();
            EXPECT_EQ(data->featureArrays[0].frames.GetSize(), spectra);
            EXPECT_EQ(CountSet(*data, 0), spectra - 16);
        }
    }
    const int n = analyzer.spectrumFrameCount();
    EXPECT_GT(CountSet(*data, 0), 0);
    // The song ends before a second 441000 samples are in, so the frames after the first pass wait
    // for Finished.
    EXPECT_LT(CountSet(*data, 0), n - 16);
    EXPECT_FALSE(data->valid);
    analyzer.Finished();
    EXPECT_TRUE(data->valid);
    EXPECT_EQ(data->totalFrames, static_cast<uint64_t>(total));
    for (int a = 0; a < 4; ++a) EXPECT_EQ(CountSet(*data, a), n - 16) << a;
    // Emptied frames still count: spectrumFrameCount stays at n after their values are gone.
    for (int f = 0; f < n; ++f) ASSERT_TRUE(analyzer.spectrumFrame(f).empty()) << f;

    // Drums throughout, the pad in the second half: the sustained array rises with the pad.
    const std::vector<float> sustained = Values(*data, 2);
    // Both windows keep a second away from the pad's entry at 6 s, so the transition does not blur
    // the comparison.
    EXPECT_GT(MeanOver(sustained, 7.0, 11.0), 2.0 * MeanOver(sustained, 1.0, 5.0));
    EXPECT_GT(MeanOver(Values(*data, 1), 1.0, 5.0), 0.01);
}

TEST(WaveformAnalyzer, OwnPassesStopAt14400Seconds) {
    // At 1 Hz a hop is 16 samples, so 14400 s are 900 spectrum frames.
    WaveformAnalyzer analyzer(1);
    ASSERT_EQ(analyzer.hop(), 16);
    // Length 64 plus hop 16 gives the first two frames, and 998 more hops bring the total to 1000.
    const std::vector<float> noise(998 * 16 + 64 + 16, 0.5f);
    analyzer.AddAudio(noise.data(), 1, static_cast<int>(noise.size()));
    ASSERT_EQ(analyzer.spectrumFrameCount(), 1000);
    analyzer.Finished();
    const auto& frames = analyzer.GetWaveformData()->featureArrays[0].frames;
    // The array covers the 900 frames inside the limit plus the sixteen spectra used as their
    // context, and those sixteen stay unset.
    ASSERT_EQ(frames.GetSize(), 916);
    for (int f = 0; f < frames.GetSize(); ++f) ASSERT_EQ(frames[f].isSet, f < 900) << f;
}

TEST(WaveformAnalyzer, FftViewFillsTrackZeroAndTheLinkedTransients) {
    const std::vector<float> song = MakeSong(5.0, 0.0, 10.0, 10.0);
    for (bool fftView : {false, true}) {
        SCOPED_TRACE(fftView);
        WaveformAnalyzer analyzer(kRate);
        analyzer.renderArgs().fftView = fftView;
        const auto data = analyzer.GetWaveformData();
        // The linked record is attached before any audio, so that the analyzer's own passes fill
        // it along with the main one.
        data->linkedData = std::make_shared<WaveformData>();
        const auto linked = data->linkedData;
        Feed(analyzer, song, 2);
        analyzer.Finished();
        const int n = analyzer.spectrumFrameCount();
        // Finished completes the linked record even without the view, but then its arrays stay
        // empty.
        EXPECT_TRUE(linked->valid);
        EXPECT_EQ(linked->totalFrames, data->totalFrames);
        if (!fftView) {
            EXPECT_EQ(data->featureTracks[0].GetSize(), 0);
            for (const auto& array : linked->featureArrays) EXPECT_EQ(array.frames.GetSize(), 0);
            continue;
        }
        for (const WaveformData* record : {data.get(), linked.get()}) {
            ASSERT_EQ(record->featureTracks[0].GetSize(), n);
            for (int f = 0; f < n; ++f) ASSERT_EQ(record->featureTracks[0][f].size(), 223u) << f;
        }
        for (int a = 0; a < 4; ++a) EXPECT_EQ(CountSet(*linked, a), n - 16) << a;
        // Of the linked arrays just number 1 carries a signal. The others get as many set frames,
        // all zero, so the four stay equal in length.
        for (int a : {0, 2, 3})
            for (float v : Values(*linked, a)) ASSERT_EQ(v, 0.0f) << a;
        const std::vector<float> transients = Values(*linked, 1);
        EXPECT_GT(*std::max_element(transients.begin(), transients.end()), 0.0f);
        for (float v : transients) ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(WaveformAnalyzer, OutsidePassesOverEmptiedFramesReadZeros) {
    const std::vector<float> noise = MonoNoise(300);
    WaveformAnalyzer analyzer(kRate);
    analyzer.AddAudio(noise.data(), 1, static_cast<int>(noise.size()));
    const auto data = analyzer.GetWaveformData();
    // A later start empties the frames below it, which the own pass at Finished then needs.
    ASSERT_TRUE(analyzer.CalculateFeatureTracks(analyzer.renderArgs(), 200, 250));
    EXPECT_TRUE(analyzer.spectrumFrame(183).empty());
    EXPECT_FALSE(analyzer.spectrumFrame(184).empty());
    analyzer.Finished();
    EXPECT_EQ(CountSet(*data, 0), 284);
    // Frame 100 lost its spectrum before it was computed, so it is set but reads zero. Frame 220
    // was computed by the call above and keeps its value.
    EXPECT_EQ(data->featureArrays[0].frames[100].value, 0.0f);
    EXPECT_GT(data->featureArrays[0].frames[220].value, 0.0f);

    // After Finished every frame is emptied; calls from outside change nothing in the data and
    // a fresh linked record gets zero columns.
    HVX::tarvon::WaveformRenderArgs args(1);
    args.fftView = true;
    data->linkedData = std::make_shared<WaveformData>();
    struct Range {
        int start, end;
    };
    // Reversed, negative, oversized and partly outside ranges. Taking sixteen frames of context
    // off an unclamped INT_MIN would overflow int.
    const Range ranges[] = {{250, 10}, {-50, 40}, {0, 100000}, {INT_MIN, INT_MAX}, {290, 400}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(testing::Message() << r.start << ".." << r.end);
        const std::vector<float> before = Values(*data, 0);
        analyzer.CalculateFeatureTracks(args, r.start, r.end);
        EXPECT_EQ(Values(*data, 0), before);
    }
    EXPECT_EQ(CountSet(*data->linkedData, 1), 284);
    for (float v : Values(*data->linkedData, 1)) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(data->linkedData->featureTracks[0].GetSize(), 300);
}

}  // namespace
