#pragma once
/*
 * HVXEnergyAnalyzer: the object front of the energy feature extractor. The pipeline makes one per
 * song with the song's duration and skip fractions 0, feeds every block of PCM, calls
 * finishAnalysis and reads energySegments (the segments that are not skipped, in order).
 *
 * Allocation failures of the extractor are caught here: the extractor is dropped and
 * finishAnalysis answers false. The platform's media-sample-buffer intake is not offered; the
 * application feeds buffer lists only.
 */
#include <QList>
#include <memory>

#include "EnergyFeatureExtractor.h"
#include "HVXEnergySegment.h"
#include "platform/coreaudio/HVXCoreAudioTypes.h"

class HVXEnergyAnalyzer {
public:
    // initWithDuriation:skipStart:skipEnd: — each fraction below 0 is used as 0, and their sum
    // must be below 1 (an always-on assertion; a NaN fraction fails it). A duration below 0 (or
    // NaN) is used as 0.
    HVXEnergyAnalyzer(double duration, double startFraction, double endFraction);
    HVXEnergyAnalyzer(const HVXEnergyAnalyzer&) = delete;
    HVXEnergyAnalyzer& operator=(const HVXEnergyAnalyzer&) = delete;

    // One interleaved buffer with the file's channels, or one buffer per channel. The frame count
    // is cut to what the buffers hold. Returns 0.
    int analyzeFrames(UInt32 frames, const AudioBufferList* bufferList);
    // Finishes the song and sets energySegments; false without an extractor.
    bool finishAnalysis();

    const QList<std::shared_ptr<HVXEnergySegment>>& energySegments() const { return m_segments; }
    void setEnergySegments(QList<std::shared_ptr<HVXEnergySegment>> segments) {
        m_segments = std::move(segments);
    }
    EnergyFeatureExtractor* extractorPtr() const { return m_extractor.get(); }

private:
    std::unique_ptr<EnergyFeatureExtractor> m_extractor;
    std::vector<float> m_interleaved;
    QList<std::shared_ptr<HVXEnergySegment>> m_segments;
};
