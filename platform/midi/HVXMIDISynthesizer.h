#pragma once
/*
 * HVXMIDISynthesizer: a software instrument that renders MIDI note commands into an audio graph.
 * initWithError() builds the graph through the virtual setupAUGraphWithError(), so a subclass
 * may build its own; the base's graph is instrument → output. Once a graph is handed over with
 * setGraph() and setInstrumentUnit() the synthesizer owns it, keeps it running and stops it when
 * it goes. Main thread; the graph renders on the output's thread.
 */
#include <memory>
#include <vector>

#include "HVXAudioGraph.h"
#include "HVXMIDICommand.h"
#include "HVXMIDIError.h"

class HVXMIDISynthesizer {
public:
    HVXMIDISynthesizer();
    virtual ~HVXMIDISynthesizer();

    // Builds and starts the graph; false with the error when no graph could be built, the
    // synthesizer then being silent.
    bool initWithError(HVXError* error);

    HVXAudioUnitType componentDescription() const { return HVXAudioUnitType::Instrument; }

    void setGraph(std::unique_ptr<HVXAudioGraph> graph);
    void setInstrumentUnit(HVXAudioUnit* instrumentUnit);
    HVXAudioUnit* instrumentUnit() const;
    HVXAudioGraph* graph() const { return m_graph.get(); }

    // Starts and stops the commands' notes at once, in array order.
    virtual void handleMIDIMessages(const std::vector<HVXMIDICommand>& commands);

    // Offline rendering: interleaved stereo frames pulled from the graph.
    void renderOffline(float* out, unsigned long frames);

protected:
    virtual bool setupAUGraphWithError(HVXError* error);

private:
    std::unique_ptr<HVXAudioGraph> m_graph;
    HVXAudioUnit* m_instrumentUnit = nullptr;
};
