/*
 * Builds the graph in one fixed order: add the three nodes, open the graph, fetch the two units,
 * connect instrument to limiter to output, initialize, set parameters, start. A nonzero status at
 * a structural step ends the attempt and hands over to the base class, while a failed parameter is
 * only logged. The graph stays local until it has started, so the synthesizer never holds a
 * half-built one.
 */
#include "HVXSynthesizer.h"

#include "platform/foundation/HVXFoundationLog.h"
#include "platform/midi/HVXAudioUnits.h"

namespace {

void logStatus(const char* message, HVXAudioStatus status) {
    HVXLog(QStringLiteral("%1: %2").arg(QLatin1String(message)).arg(status));
}

}  // namespace

bool HVXSynthesizer::setupAUGraphWithError(HVXError* error) {
    auto graph = std::make_unique<HVXAudioGraph>();
    HVXAudioGraph::Node output = 0;
    HVXAudioGraph::Node instrument = 0;
    HVXAudioGraph::Node limiter = 0;
    HVXAudioUnit* instrumentUnit = nullptr;
    HVXAudioUnit* limiterUnit = nullptr;

    // Drops the partial graph before the base class builds its own, so the two never exist side by
    // side. The result and `error` then come from the base class alone; the status from here goes
    // only to the log.
    auto fallBack = [&](const char* message, HVXAudioStatus status) {
        logStatus(message, status);
        graph.reset();
        return HVXMIDISynthesizer::setupAUGraphWithError(error);
    };

    if (HVXAudioStatus status = graph->addNode(HVXAudioUnitType::DefaultOutput, &output))
        return fallBack("Unable to add output node to graph", status);
    if (HVXAudioStatus status = graph->addNode(componentDescription(), &instrument))
        return fallBack("Unable to add instrument node to AU graph", status);
    if (HVXAudioStatus status = graph->addNode(HVXAudioUnitType::PeakLimiter, &limiter))
        return fallBack("Unable to add limiter node to AUGraph", status);
    // The nodes have to be in the graph before it opens, and the units are fetched only once it is
    // open.
    if (HVXAudioStatus status = graph->open()) return fallBack("Unable to open AU graph", status);
    if (HVXAudioStatus status = graph->nodeInfo(instrument, &instrumentUnit))
        return fallBack("Unable to get instrument audio unit", status);
    if (HVXAudioStatus status = graph->nodeInfo(limiter, &limiterUnit))
        return fallBack("Unable to get limiter audio unit", status);
    if (HVXAudioStatus status = graph->connectNodeInput(instrument, limiter))
        return fallBack("Unable to connect instrument to limiter", status);
    if (HVXAudioStatus status = graph->connectNodeInput(limiter, output))
        return fallBack("Unable to connect limiter to output", status);
    if (HVXAudioStatus status = graph->initialize())
        return fallBack("Unable to initialize AU graph", status);

    // These values only tune the sound, so a refused one leaves the graph in use and the loop goes
    // on to the next.
    const struct {
        HVXAudioUnit* unit;
        int parameter;
        float value;
        const char* message;
    } parameters[] = {
        {instrumentUnit, HVXInstrumentUnit::ReverbVolume, -120.0f,
         "Unable to set reverb level to -120"},
        {limiterUnit, HVXPeakLimiterUnit::AttackTime, 0.0005f, "Unable to set limiter attack time"},
        {limiterUnit, HVXPeakLimiterUnit::DecayTime, 0.0035f, "Unable to set limiter decay time"},
        {limiterUnit, HVXPeakLimiterUnit::PreGain, 0.0f, "Unable to set limiter pre-gain"},
    };
    for (const auto& parameter : parameters) {
        if (HVXAudioStatus status =
                parameter.unit->setParameter(parameter.parameter, parameter.value))
            logStatus(parameter.message, status);
    }

    if (HVXAudioStatus status = graph->start()) return fallBack("Unable to start AU graph", status);
    // Moving the pointer leaves the graph object where it is, so `instrumentUnit`, fetched from it
    // earlier, still points to the same unit.
    setGraph(std::move(graph));
    setInstrumentUnit(instrumentUnit);
    return true;
}
