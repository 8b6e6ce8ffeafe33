/*
 * Feeds generated audio to HVXNewKeyAnalyzer through AudioBufferList blocks and checks the
 * features that come out. The usual path is analyzeFrames block by block, then finishAnalysis,
 * then result or one of the time range calls. A whole-song result is 88 numbers, and the tests
 * hold it steady across buffer layouts, odd block sizes and threads. One test swaps in an
 * extractor that fails, to see that the analyzer then reports no result instead of throwing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <thread>
#include <vector>

#include "KeyTestSignals.h"
#include "analysis/HVXNewKeyAnalyzer.h"
#include "analysis/KeyFeatureExtractor.h"

namespace {

// A buffer list of up to two buffers on the stack.
struct TwoBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[2];
};

// AudioBufferList declares room for one buffer and is read beyond that by mNumberBuffers.
// TwoBufferList repeats its fields in the same order, which is what makes the cast work, so the
// two must keep the same layout.
const AudioBufferList* asList(const TwoBufferList& list) {
    return reinterpret_cast<const AudioBufferList*>(&list);
}

void feedInterleaved(HVXNewKeyAnalyzer& analyzer, const std::vector<float>& samples,
                     UInt32 channels) {
    const size_t frames = samples.size() / channels;
    for (size_t i = 0; i < frames; i += 512) {
        // The last block is cut to what is left: 4000 mono samples go in as seven blocks of 512
        // and one of 416.
        const UInt32 count = UInt32(std::min<size_t>(512, frames - i));
        TwoBufferList list{1,
                           {{channels, UInt32(count * channels * sizeof(float)),
                             const_cast<float*>(samples.data() + i * channels)}}};
        analyzer.analyzeFrames(count, asList(list));
    }
}

std::vector<double> wholeFeatures(HVXNewKeyAnalyzer& analyzer) {
    // finishAnalysis has to come before result. This is EXPECT and not ASSERT because the fatal
    // form cannot be used in a function that returns a value.
    EXPECT_TRUE(analyzer.finishAnalysis());
    const auto segment = analyzer.result();
    // Missing features become an empty list, so the caller's size check reports them.
    const QList<double> features = segment->features().value_or(QList<double>());
    return std::vector<double>(features.begin(), features.end());
}

TEST(HVXNewKeyAnalyzer, BufferLayoutsGiveTheSameFeatures) {
    const std::vector<float> mono = keysignals::chordProgression(14);
    std::vector<float> half(mono.size());
    std::vector<float> stereo(2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i) {
        // Two channels at half level add up to the mono signal again, 0.4 becoming 0.2 + 0.2, so
        // the three analyzers receive the same sum in different layouts.
        half[i] = mono[i] / 2;
        stereo[2 * i] = stereo[2 * i + 1] = half[i];
    }
    HVXNewKeyAnalyzer monoAnalyzer;
    feedInterleaved(monoAnalyzer, mono, 1);
    HVXNewKeyAnalyzer stereoAnalyzer;
    feedInterleaved(stereoAnalyzer, stereo, 2);
    HVXNewKeyAnalyzer planarAnalyzer;
    for (size_t i = 0; i < half.size(); i += 512) {
        const UInt32 count = UInt32(std::min<size_t>(512, half.size() - i));
        float* data = half.data() + i;
        const UInt32 bytes = count * sizeof(float);
        // Both buffers point at the same samples, giving the planar form of the interleaved stereo
        // above.
        TwoBufferList list{2, {{1, bytes, data}, {1, bytes, data}}};
        planarAnalyzer.analyzeFrames(count, asList(list));
    }
    const std::vector<double> expected = wholeFeatures(monoAnalyzer);
    ASSERT_EQ(expected.size(), 88u);
    for (HVXNewKeyAnalyzer* analyzer : {&stereoAnalyzer, &planarAnalyzer}) {
        const std::vector<double> features = wholeFeatures(*analyzer);
        ASSERT_EQ(features.size(), 88u);
        for (size_t k = 0; k < 88; ++k) {
            // The tolerance leaves room for rounding in the mixing; a layout read wrongly would be
            // far outside it.
            EXPECT_NEAR(features[k], expected[k], 1e-6) << k;
        }
    }
}

TEST(HVXNewKeyAnalyzer, EmptyAndOversizedBlocks) {
    std::vector<float> samples = keysignals::sine(440.0, 0.5);
    HVXNewKeyAnalyzer analyzer;
    const UInt32 bytes = 512 * sizeof(float);
    TwoBufferList noData{1, {{1, bytes, nullptr}}};
    TwoBufferList noBytes{1, {{1, 0, samples.data()}}};
    // One good buffer is not enough: if the second has no data, the block as a whole counts as
    // empty.
    TwoBufferList secondMissing{2, {{1, bytes, samples.data()}, {1, bytes, nullptr}}};
    for (const TwoBufferList* list : {&noData, &noBytes, &secondMissing}) {
        EXPECT_EQ(analyzer.analyzeFrames(512, asList(*list)), 0);
    }
    EXPECT_EQ(analyzer.analyzeFrames(0, asList(noBytes)), 0);
    EXPECT_EQ(analyzer.analyzeFrames(512, nullptr), 0);
    // The extractor's clock still at zero shows that none of the refused blocks reached it.
    EXPECT_EQ(analyzer.extractorPtr()->GetRealtimeBufferEnd(), 0.0);

    // A count far beyond what the buffers hold reads only what they hold (ASan checks the rest).
    std::vector<float> small(3000, 0.1f);
    // The shorter buffer sets the limit, here 2000 frames of the 3000. The frame count is chosen
    // large enough that a byte count for it, 2^30 × 4, would wrap to 0 in 32 bits.
    TwoBufferList oversized{
        2, {{1, 3000 * sizeof(float), small.data()}, {1, 2000 * sizeof(float), small.data()}}};
    for (int i = 0; i < 4; ++i) {
        analyzer.analyzeFrames(1u << 30, asList(oversized));
    }
    // With two interleaved channels the same 3000 floats hold 1500 frames, so the channel count
    // must enter the limit too.
    TwoBufferList interleaved{1, {{2, 3000 * sizeof(float), small.data()}}};
    analyzer.analyzeFrames(1u << 30, asList(interleaved));
    EXPECT_GT(analyzer.extractorPtr()->GetRealtimeBufferEnd(), 0.0);
}

TEST(HVXNewKeyAnalyzer, ShortInputAndVersion) {
    EXPECT_EQ(HVXNewKeyAnalyzer::algorithmVersion(), 94);
    HVXNewKeyAnalyzer analyzer;
    feedInterleaved(analyzer, std::vector<float>(4000, 0.25f), 1);
    EXPECT_TRUE(analyzer.finishAnalysis());
    const auto segment = analyzer.result();
    // This asks whether features are present, the next line whether the list has entries. Input
    // too short to analyse still finishes well and gives a list, an empty one, with the pitch at
    // 440.
    ASSERT_TRUE(segment->features());
    EXPECT_TRUE(segment->features()->isEmpty());
    EXPECT_EQ(segment->pitch(), 440.0f);
}

TEST(HVXNewKeyAnalyzer, AccumulatedRanges) {
    HVXNewKeyAnalyzer analyzer;
    feedInterleaved(analyzer, keysignals::chordProgression(7), 1);
    ASSERT_TRUE(analyzer.finishAnalysis());

    HVXAnalysisSegment offsetSegment;
    // The offset counts list entries: 176 is two blocks of 88, so the list grows to 176 + 88 = 264
    // and the entries skipped over are filled with zeros.
    analyzer.accumulateRawResultForTimeRange(offsetSegment, 176, 1.0, 2.0, true);
    const QList<double> blocks = offsetSegment.features().value();
    ASSERT_EQ(blocks.size(), 264);
    for (int i = 0; i < 176; ++i) {
        EXPECT_EQ(blocks[i], 0.0) << i;
    }
    HVXAnalysisSegment first;
    HVXAnalysisSegment second;
    analyzer.getRawResultForTimeRange(first, 0.5, 1.5, true);
    analyzer.getRawResultForTimeRange(second, 2.0, 3.0, true);
    // Accumulating twice at offset 0 must add to what the segment holds, where the get calls above
    // fill one segment per range.
    HVXAnalysisSegment summed;
    analyzer.accumulateRawResultForTimeRange(summed, 0, 0.5, 1.5, true);
    analyzer.accumulateRawResultForTimeRange(summed, 0, 2.0, 3.0, true);
    ASSERT_EQ(summed.features()->size(), 88);
    for (int k = 0; k < 88; ++k) {
        EXPECT_DOUBLE_EQ((*summed.features())[k], (*first.features())[k] + (*second.features())[k]);
    }

    // A range past the end of the audio gives 88 zeros, not the empty list that short input gives.
    HVXAnalysisSegment empty;
    analyzer.getResultForTimeRange(empty, 100.0, 101.0, true);
    EXPECT_EQ(empty.features(), QList<double>(88, 0.0));
}

// Stands in for running out of memory, which is hard to bring about on demand, by throwing as soon
// as audio arrives.
class FailingExtractor : public KeyFeatureExtractor {
public:
    FailingExtractor() : KeyFeatureExtractor(44100, false) {}
    void AddAudio(const float*, int, int) override { throw std::bad_alloc(); }
};

TEST(HVXNewKeyAnalyzer, AllocationFailureAnswersNo) {
    HVXNewKeyAnalyzer analyzer;
    analyzer.setExtractorPtr(std::make_unique<FailingExtractor>());
    feedInterleaved(analyzer, std::vector<float>(2048, 0.1f), 1);
    // The exception must not leave analyzeFrames. The analyzer drops its extractor instead, and a
    // null extractor is what the later calls answer with false and with no features.
    EXPECT_EQ(analyzer.extractorPtr(), nullptr);
    EXPECT_FALSE(analyzer.finishAnalysis());
    HVXAnalysisSegment segment;
    analyzer.getResult(segment);
    EXPECT_FALSE(segment.features());
}

TEST(HVXNewKeyAnalyzer, ConcurrentAnalyzersMatchSequentialOnes) {
    const int rows[] = {0, 9, 15, 22};
    auto analyse = [](int row, std::vector<double>& out, std::vector<double>& range) {
        HVXNewKeyAnalyzer analyzer;
        feedInterleaved(analyzer, keysignals::chordProgression(row), 1);
        analyzer.finishAnalysis();
        const QList<double> features = analyzer.result()->features().value();
        out.assign(features.begin(), features.end());
        HVXAnalysisSegment segment;
        // Offset 88 leaves a zero block in front, so the lists compared below have 176 entries.
        analyzer.accumulateRawResultForTimeRange(segment, 88, 0.0, 4.0, true);
        range.assign(segment.features()->begin(), segment.features()->end());
    };
    std::vector<double> sequential[4], sequentialRange[4], parallel[4], parallelRange[4];
    for (int i = 0; i < 4; ++i) {
        analyse(rows[i], sequential[i], sequentialRange[i]);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // std::thread copies its arguments, so std::ref is needed to let the lambda write into
        // these vectors. No lock is needed, as the threads have separate vectors and these are
        // read after the joins.
        threads.emplace_back(analyse, rows[i], std::ref(parallel[i]), std::ref(parallelRange[i]));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i]);
        // Exact equality is intended: the same input must give the same bits, and state shared
        // between analyzers would show up as a small difference.
        EXPECT_EQ(parallel[i], sequential[i]);
        EXPECT_EQ(parallelRange[i], sequentialRange[i]);
    }
}

}  // namespace
