#pragma once
/*
 * HVXAnalyzerAdapter: the one way the analysis drivers feed an analyzer. The analyzers share no
 * base class; each answers analyzeFrames and (except the volume analyzer) finishAnalysis, and an
 * HVXAnalyzerAdapterFor<T> forwards both to a T it holds. Tests slot in recording or failing
 * adapters, or subclass HVXAnalyzerAdapterFor<T> to watch a real analyzer.
 */
#include <memory>

#include "platform/coreaudio/HVXCoreAudioTypes.h"

class HVXAnalyzerAdapter {
public:
    virtual ~HVXAnalyzerAdapter() = default;

    // One block of 32-bit float PCM at 44100 Hz; frames is the count actually read.
    virtual void analyzeFrames(UInt32 frames, const AudioBufferList* bufferList) = 0;
    virtual bool finishAnalysis() = 0;
};

template <class Analyzer>
class HVXAnalyzerAdapterFor : public HVXAnalyzerAdapter {
public:
    explicit HVXAnalyzerAdapterFor(std::shared_ptr<Analyzer> analyzer)
        : m_analyzer(std::move(analyzer)) {}

    void analyzeFrames(UInt32 frames, const AudioBufferList* bufferList) override {
        m_analyzer->analyzeFrames(frames, bufferList);
    }
    // An analyzer without a finishing step (the volume analyzer) has nothing left to do.
    bool finishAnalysis() override {
        if constexpr (requires(Analyzer & analyzer) { analyzer.finishAnalysis(); }) {
            return m_analyzer->finishAnalysis();
        } else {
            return true;
        }
    }

    const std::shared_ptr<Analyzer>& analyzer() const { return m_analyzer; }

private:
    std::shared_ptr<Analyzer> m_analyzer;
};

// The analyzer behind an adapter, or null when the adapter is absent or wraps something else.
template <class Analyzer>
std::shared_ptr<Analyzer> HVXAdaptedAnalyzer(const HVXAnalyzerAdapter* adapter) {
    const auto* typed = dynamic_cast<const HVXAnalyzerAdapterFor<Analyzer>*>(adapter);
    return typed ? typed->analyzer() : nullptr;
}
