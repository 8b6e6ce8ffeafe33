#pragma once
/*
 * HVXMIDIPortSource: where the device manager reads the system's MIDI clients with their ports
 * and learns that they may have changed. HVXAlsaSequencerPorts reads the ALSA sequencer; tests
 * give a stand-in. clients() and waitForChange() are called from the manager's watching thread
 * only, stop() from any thread.
 */
#include <QString>
#include <vector>

#include "HVXMIDIDevice.h"

// The name of our own sequencer clients, which the lists leave out.
inline constexpr const char* kHVXMIDIClientName = "Harmovexia MIDI";

// An endpoint's unique ID is its sequencer address, a port's source and destination told apart.
constexpr quint64 HVXMIDIEndpointID(int client, int port, bool destination) {
    return ((quint64(client) << 16 | quint64(port)) << 1) | (destination ? 1 : 0);
}
constexpr int HVXMIDIEndpointClient(quint64 uniqueID) { return int(uniqueID >> 17); }
constexpr int HVXMIDIEndpointPort(quint64 uniqueID) { return int((uniqueID >> 1) & 0xFFFF); }

struct HVXMIDIClientPorts {
    int id = 0;
    QString name;
    // A kernel client is a hardware device; the others' ports are virtual endpoints.
    bool isKernel = false;
    HVXMIDIEntity ports;
};

class HVXMIDIPortSource {
public:
    virtual ~HVXMIDIPortSource() = default;
    // The clients with MIDI ports now; none without a sequencer.
    virtual std::vector<HVXMIDIClientPorts> clients() = 0;
    // Blocks until the clients may have changed (true) or stop() was called (false).
    virtual bool waitForChange() = 0;
    // Ends the wait under way and every later one.
    virtual void stop() = 0;
};
