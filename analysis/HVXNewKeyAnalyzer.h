#pragma once
/*
 * HVXNewKeyAnalyzer: the object front of the key feature extractor (44100 Hz, no loudness). The
 * pipeline feeds every block of PCM, calls finishAnalysis and reads the whole-input features into
 * a segment; it also accumulates raw harmonicity features per stretch of beats into a segment's
 * features at an offset.
 *
 * Allocation failures inside the extractor are caught here: the extractor is dropped, later
 * blocks are ignored and finishAnalysis answers false. The platform's media-sample-buffer intake
 * is not offered; the application feeds buffer lists only.
 */
#include <memory>
#include <vector>

#include "HVXAnalysisSegment.h"
#include "IKeyFeatureExtractor.h"
#include "platform/coreaudio/HVXCoreAudioTypes.h"

class HVXNewKeyAnalyzer {
public:
    // Frames in one block of the analysis driver.
    static constexpr long long kFramesPerBlock = 512;

    // expectedBlocks: the blocks of kFramesPerBlock frames the stream should hold, when known;
    // the extractor reserves room for their results (a reservation that fails costs only growth
    // later).
    explicit HVXNewKeyAnalyzer(long long expectedBlocks = 0);
    HVXNewKeyAnalyzer(const HVXNewKeyAnalyzer&) = delete;
    HVXNewKeyAnalyzer& operator=(const HVXNewKeyAnalyzer&) = delete;
    ~HVXNewKeyAnalyzer();

    // 94, without an analyzer.
    static int algorithmVersion();

    // One interleaved buffer with the file's channels, or one buffer per channel. Blocks with no
    // frames, no data or no bytes are ignored; the frame count is cut to what every buffer holds.
    // Returns 0.
    int analyzeFrames(UInt32 frames, const AudioBufferList* bufferList);
    // Ends the stream and fixes the whole-input features; false without an extractor.
    bool finishAnalysis();

    // Pitch (440) and the whole-input features (empty for input shorter than one frame).
    void getResult(HVXAnalysisSegment& segment);
    std::shared_ptr<HVXAnalysisSegment> result();
    // The processed (or raw) features of a time range in seconds: 88 values, zeros for a range
    // outside the analysed frames.
    void getResultForTimeRange(HVXAnalysisSegment& segment, double startTime, double endTime,
                               bool harmonicityMode);
    void getRawResultForTimeRange(HVXAnalysisSegment& segment, double startTime, double endTime,
                                  bool harmonicityMode);
    // Adds the range's 88 raw values to the segment's features at offset (a negative offset does
    // nothing), growing them with zeros as needed; other entries are left as they are.
    void accumulateRawResultForTimeRange(HVXAnalysisSegment& segment, int offset, double startTime,
                                         double endTime, bool harmonicityMode);

    IKeyFeatureExtractor* extractorPtr() const { return m_extractor.get(); }
    void setExtractorPtr(std::unique_ptr<IKeyFeatureExtractor> extractor) {
        m_extractor = std::move(extractor);
    }
    const IKeyFeatureExtractor::Features& featuresPtr() const { return m_features; }

private:
    // The range's record, or nothing when the extractor failed.
    bool rangeFeatures(IKeyFeatureExtractor::Features& record, double startTime, double endTime,
                       bool harmonicityMode);

    std::unique_ptr<IKeyFeatureExtractor> m_extractor;
    IKeyFeatureExtractor::Features m_features;
    // Interleaving scratch for buffer lists of several buffers, reused between blocks.
    std::vector<float> m_interleaved;
};
