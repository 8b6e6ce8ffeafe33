/*
 * Keeps the registered responders in registration order and offers a received command to them in
 * that order. The list holds bare pointers and deletes nothing, so a responder must unregister
 * before it is destroyed.
 */
#include "HVXMIDIResponder.h"

#include <algorithm>

HVXMIDIApplication& HVXMIDIApplication::shared() {
    static HVXMIDIApplication application;
    return application;
}

void HVXMIDIApplication::registerMIDIResponder(HVXMIDIResponder* responder) {
    if (std::find(m_responders.begin(), m_responders.end(), responder) == m_responders.end())
        m_responders.push_back(responder);
}

void HVXMIDIApplication::unregisterMIDIResponder(HVXMIDIResponder* responder) {
    std::erase(m_responders, responder);
}

void HVXMIDIApplication::handleMIDICommand(const HVXMIDICommand& command) {
    // A responder may unregister others while it handles the command: walk a copy and skip
    // those gone meanwhile.
    const std::vector<HVXMIDIResponder*> responders = m_responders;
    // A responder added during this walk is not in the copy and misses the current command.
    for (HVXMIDIResponder* responder : responders) {
        if (std::find(m_responders.begin(), m_responders.end(), responder) == m_responders.end())
            continue;
        if (responder->respondsToMIDICommand(command)) responder->handleMIDICommand(command);
    }
}
