/*
 * Stands in for the system's MIDI devices with plain public lists that a test reads and changes
 * directly. `change()` swaps the lists and announces the difference, upon which a controller may
 * call `connectInput()`; `send()` then feeds the stored handlers. Everything runs synchronously,
 * so a test can check results on the next line.
 */
#pragma once
// A device manager of virtual endpoints and devices the test plugs in and out.
#include <map>

#include "platform/midi/HVXMIDIDeviceManager.h"

class HVXFakeMIDIDeviceManager : public HVXMIDIDeviceManager {
public:
    std::vector<HVXMIDIDeviceRef> availableDevices() const override { return devices; }
    std::vector<HVXMIDIEndpoint> virtualSources() const override { return sources; }
    std::vector<HVXMIDIEndpoint> virtualDestinations() const override { return destinations; }

    HVXMIDIConnectionToken connectInput(const HVXMIDIEndpoint& source, HVXError*,
                                        HVXMIDIEventHandler handler) override {
        // Tokens count up from 1 and are not reused, so an old token can't end a newer connection.
        connections[nextToken] = {source, std::move(handler)};
        return nextToken++;
    }
    void disconnectConnectionForToken(HVXMIDIConnectionToken token) override {
        connections.erase(token);
    }

    // Changes the lists as a poll would find them.
    void change(std::vector<HVXMIDIEndpoint> newSources,
                std::vector<HVXMIDIEndpoint> newDestinations,
                std::vector<HVXMIDIDeviceRef> newDevices = {}) {
        // The old state has to be copied before the lists are overwritten, since the announcement
        // compares it with the new one.
        const auto oldDevices = devices;
        const auto oldEndpoints = virtualEndpoints();
        sources = std::move(newSources);
        destinations = std::move(newDestinations);
        devices = std::move(newDevices);
        announceChanges(oldDevices, oldEndpoints);
    }

    // Sends the commands from the source through every connection to it.
    void send(const HVXMIDIEndpoint& source, const std::vector<HVXMIDICommand>& commands) {
        // Loops over a copy, because a handler may connect or disconnect and so change the map
        // during delivery.
        for (auto& [token, connection] : std::map(connections)) {
            if (connection.first == source) connection.second(source, commands);
        }
    }

    std::vector<HVXMIDIDeviceRef> devices;
    std::vector<HVXMIDIEndpoint> sources;
    std::vector<HVXMIDIEndpoint> destinations;
    std::map<HVXMIDIConnectionToken, std::pair<HVXMIDIEndpoint, HVXMIDIEventHandler>> connections;
    HVXMIDIConnectionToken nextToken = 1;
};
