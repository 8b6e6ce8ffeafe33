#pragma once
/*
 * Objects that answer MIDI commands, and the process-wide registry that delivers a received
 * command to every registered responder that accepts it. Main thread only.
 */
#include <QString>
#include <vector>

#include "HVXMIDICommand.h"

class HVXMIDIResponder {
public:
    virtual ~HVXMIDIResponder() = default;
    virtual QString MIDIIdentifier() const = 0;
    virtual bool respondsToMIDICommand(const HVXMIDICommand& command) const = 0;
    virtual void handleMIDICommand(const HVXMIDICommand& command) = 0;
};

class HVXMIDIApplication {
public:
    static HVXMIDIApplication& shared();

    void registerMIDIResponder(HVXMIDIResponder* responder);
    void unregisterMIDIResponder(HVXMIDIResponder* responder);
    void handleMIDICommand(const HVXMIDICommand& command);

private:
    std::vector<HVXMIDIResponder*> m_responders;
};
