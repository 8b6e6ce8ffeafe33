/*
 * Hands PCM blocks to a key feature extractor and copies its features into analysis segments.
 * Blocks go in through analyzeFrames, finishAnalysis stores the whole-input features in
 * m_features, and the readers fill a segment from there or ask the extractor for a time range. The
 * range readers still take their pitch from m_features, so finishAnalysis has to come first. A
 * null m_extractor is the one failure mark: running out of memory while feeding, finishing or
 * reading a range drops the extractor, and later calls then leave segments untouched.
 */
#include "HVXNewKeyAnalyzer.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "KeyFeatureExtractor.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {

constexpr int kSampleRate = 44100;

QList<double> toList(const std::vector<double>& values) {
    return QList<double>(values.begin(), values.end());
}

using FeatureVector = std::vector<double> IKeyFeatureExtractor::Features::*;

// The song's pitch, then the chosen vector of the range's features when `readRange` fills them.
template <class ReadRange>
void setRangeResult(HVXAnalysisSegment& segment, double pitch, FeatureVector vector,
                    ReadRange readRange) {
    segment.setPitch(float(pitch));
    IKeyFeatureExtractor::Features record;
    // The pitch is already set at this point, so a failed read leaves the segment with the pitch
    // and whatever features it had before.
    if (readRange(record)) {
        segment.setFeatures(toList(record.*vector));
    }
}

}  // namespace

HVXNewKeyAnalyzer::HVXNewKeyAnalyzer(long long expectedBlocks) {
    try {
        auto extractor = std::make_unique<KeyFeatureExtractor>(kSampleRate, false);
        try {
            // A negative count would turn into a huge size_t, hence the limit to 0; 100 expected
            // blocks reserve 51200 samples. The inner try keeps a failed reservation from
            // discarding a working extractor.
            extractor->ReserveSamples(size_t(std::max(0LL, expectedBlocks)) * kFramesPerBlock);
        } catch (const std::bad_alloc&) {
            // Without the room the results grow as they come.
        } catch (const std::length_error&) {
        }
        m_extractor = std::move(extractor);
    } catch (const std::bad_alloc&) {
        HVXLog(QStringLiteral("HVXNewKeyAnalyzer: out of memory creating the key extractor"));
    }
}

HVXNewKeyAnalyzer::~HVXNewKeyAnalyzer() = default;

int HVXNewKeyAnalyzer::algorithmVersion() {
    return KeyFeatureExtractor::StaticGetAlgorithmVersion();
}

int HVXNewKeyAnalyzer::analyzeFrames(UInt32 frames, const AudioBufferList* bufferList) {
    if (frames == 0 || bufferList == nullptr || bufferList->mNumberBuffers == 0) {
        return 0;
    }
    const AudioBuffer& first = bufferList->mBuffers[0];
    // Only the first buffer is tested here, as its channel count serves for all; missing data in
    // later buffers shows up as zero frames held in the loop below.
    if (first.mData == nullptr || first.mDataByteSize == 0 || !m_extractor) {
        return 0;
    }
    const UInt32 buffers = bufferList->mNumberBuffers;
    const UInt32 channelsPerBuffer = std::max<UInt32>(1, first.mNumberChannels);
    // Every buffer is read with the first buffer's channel count, so never past what it holds.
    for (UInt32 b = 0; b < buffers; ++b) {
        const AudioBuffer& buffer = bufferList->mBuffers[b];
        // 4096 bytes with 2 channels hold 4096 / 4 / 2 = 512 frames. A buffer without data holds
        // 0, which drops the whole block.
        const UInt32 held =
            buffer.mData ? buffer.mDataByteSize / UInt32(sizeof(float)) / channelsPerBuffer : 0;
        frames = std::min(frames, held);
    }
    if (frames == 0) {
        return 0;
    }
    try {
        // A single buffer is already interleaved and goes to the extractor without a copy.
        if (buffers == 1) {
            m_extractor->AddAudio(static_cast<const float*>(first.mData), int(channelsPerBuffer),
                                  int(frames));
            return 0;
        }
        const size_t channels = size_t(buffers) * channelsPerBuffer;
        m_interleaved.resize(size_t(frames) * channels);
        for (UInt32 b = 0; b < buffers; ++b) {
            const float* samples = static_cast<const float*>(bufferList->mBuffers[b].mData);
            for (size_t i = 0; i < frames; ++i) {
                for (size_t c = 0; c < channelsPerBuffer; ++c) {
                    // Frame i starts at i * channels and buffer b at b * channelsPerBuffer within
                    // it. With two mono buffers, frame 3 of the second one lands at 3 * 2 + 1 = 7.
                    m_interleaved[i * channels + b * channelsPerBuffer + c] =
                        samples[i * channelsPerBuffer + c];
                }
            }
        }
        m_extractor->AddAudio(m_interleaved.data(), int(channels), int(frames));
    } catch (const std::bad_alloc&) {
        HVXLog(QStringLiteral("HVXNewKeyAnalyzer: out of memory analysing a block"));
        // With the extractor gone, finishAnalysis answers false instead of giving features for a
        // stream with a block missing.
        m_extractor.reset();
    } catch (const std::length_error&) {
        HVXLog(QStringLiteral("HVXNewKeyAnalyzer: block too large"));
        m_extractor.reset();
    }
    return 0;
}

// The extractor stays alive after success because the time range readers still query it.
bool HVXNewKeyAnalyzer::finishAnalysis() {
    if (!m_extractor) {
        return false;
    }
    try {
        m_extractor->GetResults(m_features);
    } catch (const std::bad_alloc&) {
        HVXLog(QStringLiteral("HVXNewKeyAnalyzer: out of memory finishing the analysis"));
        m_extractor.reset();
        // GetResults may have filled part of the record before it threw, so the record is emptied
        // for readers of featuresPtr.
        m_features = {};
        return false;
    }
    return true;
}

void HVXNewKeyAnalyzer::getResult(HVXAnalysisSegment& segment) {
    if (!m_extractor) {
        return;
    }
    segment.setPitch(float(m_features.pitch));
    segment.setFeatures(toList(m_features.features));
}

// After a failure the caller still gets a segment, only without pitch or features from here, so
// the answer of finishAnalysis is what tells success.
std::shared_ptr<HVXAnalysisSegment> HVXNewKeyAnalyzer::result() {
    auto segment = HVXAnalysisSegment::segment();
    getResult(*segment);
    return segment;
}

// Uses m_extractor unchecked, so callers test it first. A failure here ends the extractor for
// later ranges too, not just for this one.
bool HVXNewKeyAnalyzer::rangeFeatures(IKeyFeatureExtractor::Features& record, double startTime,
                                      double endTime, bool harmonicityMode) {
    try {
        m_extractor->GetResultsForTimeRange(record, startTime, endTime, harmonicityMode);
    } catch (const std::bad_alloc&) {
        HVXLog(QStringLiteral("HVXNewKeyAnalyzer: out of memory reading a time range"));
        m_extractor.reset();
        return false;
    }
    return true;
}

void HVXNewKeyAnalyzer::getResultForTimeRange(HVXAnalysisSegment& segment, double startTime,
                                              double endTime, bool harmonicityMode) {
    if (!m_extractor) {
        return;
    }
    // Replaces the segment's features with the processed vector; the raw variant below differs
    // only in the member pointer it passes.
    setRangeResult(
        segment, m_features.pitch, &IKeyFeatureExtractor::Features::features,
        [&](auto& record) { return rangeFeatures(record, startTime, endTime, harmonicityMode); });
}

void HVXNewKeyAnalyzer::getRawResultForTimeRange(HVXAnalysisSegment& segment, double startTime,
                                                 double endTime, bool harmonicityMode) {
    if (!m_extractor) {
        return;
    }
    setRangeResult(
        segment, m_features.pitch, &IKeyFeatureExtractor::Features::rawFeatures,
        [&](auto& record) { return rangeFeatures(record, startTime, endTime, harmonicityMode); });
}

void HVXNewKeyAnalyzer::accumulateRawResultForTimeRange(HVXAnalysisSegment& segment, int offset,
                                                        double startTime, double endTime,
                                                        bool harmonicityMode) {
    if (!m_extractor || offset < 0) {
        return;
    }
    segment.setPitch(float(m_features.pitch));
    IKeyFeatureExtractor::Features record;
    // Leaving before the list is touched keeps the sums gathered from earlier ranges.
    if (!rangeFeatures(record, startTime, endTime, harmonicityMode)) {
        return;
    }
    const qsizetype count = qsizetype(record.rawFeatures.size());
    QList<double> target = segment.features().value_or(QList<double>());
    // Only ever grows the list: offset 88 with 88 values on an empty list gives 176 entries, the
    // first 88 zero, while a longer list keeps its tail.
    if (target.size() < offset + count) {
        target.resize(offset + count, 0.0);
    }
    for (qsizetype i = 0; i < count; ++i) {
        target[offset + i] += record.rawFeatures[size_t(i)];
    }
    segment.setFeatures(std::move(target));
}
