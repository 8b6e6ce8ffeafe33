/*
 * Turns note commands into sound through an audio graph that joins an instrument to an output.
 * Setup assembles and starts the graph in a local variable and hands it over once its steps have
 * succeeded; notes then go to the instrument unit, and sound is pulled from the graph. Without a
 * graph, notes are dropped and offline rendering gives silence.
 */
#include "HVXMIDISynthesizer.h"

#include <algorithm>

#include "HVXAudioUnits.h"

namespace {

// Always returns false, so a setup step can report and leave in one statement. The message names
// the SoundFont path set at that moment.
bool failGraph(HVXError* error, const QString& step, HVXAudioStatus status) {
    HVXError::set(error,
                  HVXMIDIErrorWithCode(
                      HVXMIDIFailedError,
                      {{HVXLocalizedDescriptionKey,
                        QStringLiteral("%1 failed with status %2 (SoundFont %3)")
                            .arg(step)
                            .arg(status)
                            .arg(QString::fromStdString(HVXInstrumentUnit::soundFontPath()))}}));
    return false;
}

}  // namespace

HVXMIDISynthesizer::HVXMIDISynthesizer() = default;

HVXMIDISynthesizer::~HVXMIDISynthesizer() = default;

bool HVXMIDISynthesizer::initWithError(HVXError* error) { return setupAUGraphWithError(error); }

bool HVXMIDISynthesizer::setupAUGraphWithError(HVXError* error) {
    auto graph = std::make_unique<HVXAudioGraph>();
    HVXAudioGraph::Node output = 0;
    HVXAudioGraph::Node instrument = 0;
    HVXAudioUnit* instrumentUnit = nullptr;
    // A status other than 0 is a failure; returning then destroys the local graph and leaves the
    // synthesizer's members untouched.
    if (HVXAudioStatus status = graph->addNode(HVXAudioUnitType::DefaultOutput, &output))
        return failGraph(error, QStringLiteral("Adding the output"), status);
    if (HVXAudioStatus status = graph->addNode(componentDescription(), &instrument))
        return failGraph(error, QStringLiteral("Adding the instrument"), status);
    graph->open();
    graph->nodeInfo(instrument, &instrumentUnit);
    if (HVXAudioStatus status = graph->connectNodeInput(instrument, output))
        return failGraph(error, QStringLiteral("Connecting the instrument"), status);
    if (HVXAudioStatus status = graph->initialize())
        return failGraph(error, QStringLiteral("Loading the instrument"), status);
    if (HVXAudioStatus status = graph->start())
        return failGraph(error, QStringLiteral("Starting the output"), status);
    // This order matters: setGraph() clears the unit pointer, so setting the unit first would lose
    // it.
    setGraph(std::move(graph));
    setInstrumentUnit(instrumentUnit);
    return true;
}

void HVXMIDISynthesizer::setGraph(std::unique_ptr<HVXAudioGraph> graph) {
    m_instrumentUnit = nullptr;
    m_graph = std::move(graph);
}

void HVXMIDISynthesizer::setInstrumentUnit(HVXAudioUnit* instrumentUnit) {
    m_instrumentUnit = instrumentUnit;
}

HVXAudioUnit* HVXMIDISynthesizer::instrumentUnit() const {
    return m_graph ? m_instrumentUnit : nullptr;
}

void HVXMIDISynthesizer::handleMIDIMessages(const std::vector<HVXMIDICommand>& commands) {
    // The cast gives null without a graph and also for a unit of another class; the notes are then
    // ignored.
    auto* instrument = dynamic_cast<HVXInstrumentUnit*>(instrumentUnit());
    if (!instrument) return;
    for (const HVXMIDICommand& command : commands) {
        // A note-on with value 0 releases the note: 60 with 100 starts it, 60 with 0 falls through
        // to noteOff(60).
        if (command.commandType() == HVXMIDINoteOnCommandType && command.value() > 0)
            instrument->noteOn(command.note(), command.value());
        else if (command.commandType() == HVXMIDINoteOnCommandType ||
                 command.commandType() == HVXMIDINoteOffCommandType)
            instrument->noteOff(command.note());
    }
}

void HVXMIDISynthesizer::renderOffline(float* out, unsigned long frames) {
    // A frame is two floats, so 256 frames without a graph clear 512 floats.
    if (m_graph)
        m_graph->render(out, frames);
    else
        std::fill(out, out + frames * 2, 0.0f);
}
