/*
 * Builds a chain of audio units and lets an audio output pull stereo frames through it. The calls
 * go in order: addNode() records types, open() makes the units, connectNodeInput() links them,
 * initialize() prepares them and start() gives the output a callback into render(). A Node is an
 * index into both m_types and m_units, which match because nodes are refused once units exist.
 */
#include "HVXAudioGraph.h"

#include <algorithm>
#include <atomic>

#include "HVXAudioUnits.h"
#include "platform/audiooutput/NullAudioOutput.h"
#include "platform/audiooutput/PortAudioOutput.h"

namespace {

std::atomic<bool> offlineRendering{false};

std::unique_ptr<HVXAudioUnit> makeUnit(HVXAudioUnitType type) {
    switch (type) {
        case HVXAudioUnitType::DefaultOutput:
            return std::make_unique<HVXOutputUnit>();
        case HVXAudioUnitType::Instrument:
            return std::make_unique<HVXInstrumentUnit>();
        case HVXAudioUnitType::PeakLimiter:
            return std::make_unique<HVXPeakLimiterUnit>();
    }
    return nullptr;
}

std::unique_ptr<AudioOutput> makeDeviceOutput() {
    if (!offlineRendering.load() && PortAudioOutput::hasDevice())
        return std::make_unique<PortAudioOutput>();
    return std::make_unique<NullAudioOutput>();
}

}  // namespace

HVXAudioGraph::HVXAudioGraph() = default;

// The output's callback holds this graph's pointer, so the output goes before the units are
// destroyed.
HVXAudioGraph::~HVXAudioGraph() { stop(); }

void HVXAudioGraph::setOfflineRendering(bool offline) { offlineRendering.store(offline); }

bool HVXAudioGraph::isOfflineRendering() { return offlineRendering.load(); }

HVXAudioStatus HVXAudioGraph::addNode(HVXAudioUnitType type, Node* node) {
    if (!m_units.empty())
        return HVXAudioInvalidNodeError;  // nodes are added before the graph opens
    // One output is allowed. The size before push_back() is the new node's index: with two nodes
    // present, the third becomes node 2.
    if (type == HVXAudioUnitType::DefaultOutput) {
        if (m_outputNode >= 0) return HVXAudioInvalidNodeError;
        m_outputNode = static_cast<Node>(m_types.size());
    }
    m_types.push_back(type);
    *node = static_cast<Node>(m_types.size()) - 1;
    return HVXAudioNoError;
}

HVXAudioStatus HVXAudioGraph::open() {
    // Opening again keeps the existing units, so pointers handed out by nodeInfo() stay valid.
    if (!m_units.empty()) return HVXAudioNoError;
    for (HVXAudioUnitType type : m_types) m_units.push_back(makeUnit(type));
    return HVXAudioNoError;
}

// Before open() there are no units, so every node is invalid. The graph keeps ownership of the
// unit it returns.
HVXAudioStatus HVXAudioGraph::nodeInfo(Node node, HVXAudioUnit** unit) {
    if (node < 0 || node >= static_cast<Node>(m_units.size())) return HVXAudioInvalidNodeError;
    *unit = m_units[node].get();
    return HVXAudioNoError;
}

// The destination will pull from the source. It holds one input, so a later connection to the same
// destination replaces the earlier one.
HVXAudioStatus HVXAudioGraph::connectNodeInput(Node source, Node destination) {
    HVXAudioUnit* from = nullptr;
    HVXAudioUnit* to = nullptr;
    if (nodeInfo(source, &from) != HVXAudioNoError ||
        nodeInfo(destination, &to) != HVXAudioNoError || source == destination ||
        source == m_outputNode)
        return HVXAudioInvalidNodeError;
    to->setInput(from);
    return HVXAudioNoError;
}

HVXAudioStatus HVXAudioGraph::initialize() {
    if (m_units.empty()) return HVXAudioUninitializedError;
    if (m_outputNode < 0) return HVXAudioNoOutputError;
    // The first failure returns before m_initialized is set, so after a failed first attempt
    // start() refuses and render() gives silence.
    for (const auto& unit : m_units) {
        if (HVXAudioStatus status = unit->initialize(); status != HVXAudioNoError) return status;
    }
    m_initialized = true;
    return HVXAudioNoError;
}

HVXAudioStatus HVXAudioGraph::start() {
    if (!m_initialized) return HVXAudioUninitializedError;
    // Offline, this succeeds without an output, leaving the caller of render() as the one who
    // pulls frames.
    if (m_output || offlineRendering.load()) return HVXAudioNoError;
    m_output = makeDeviceOutput();
    auto render = [this](float* out, unsigned long frames) {
        this->render(out, frames);
        return true;
    };
    if (!m_output->open(2, HVXAudioGraphSampleRate, HVXAudioGraphFramesPerBuffer, render, {}) ||
        !m_output->start()) {
        // Dropping the failed output lets a later start() try again, as a set m_output would make
        // it return early.
        m_output.reset();
        return HVXAudioNoOutputError;
    }
    return HVXAudioNoError;
}

void HVXAudioGraph::stop() {
    if (m_output) m_output->stop();
    m_output.reset();
}

// The buffer must hold two floats per frame: 256 frames take 512. Once initialized, m_outputNode
// is valid, because initialize() refuses a graph without an output.
void HVXAudioGraph::render(float* out, unsigned long frames) {
    if (!m_initialized) {
        std::fill(out, out + frames * 2, 0.0f);
        return;
    }
    m_units[m_outputNode]->render(out, frames);
}
