#pragma once
/*
 * The device manager over the ALSA sequencer. Kernel clients are hardware devices (one entity
 * of their ports), user clients' ports virtual endpoints. A thread of its own reads the clients
 * from the port source (the sequencer's, unless one is given) at start and again whenever the
 * source tells of a change, so devices plugged in or out are seen without the main thread ever
 * touching the sequencer; each reading is taken into the lists, and announced, on the main
 * thread. Inputs are RtMidi ports: RtMidi's thread only queues the bytes, which are parsed and
 * handed on from the main thread. Without a sequencer there are no devices.
 */
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "HVXMIDIDeviceManager.h"
#include "HVXMIDIPortSource.h"

class RtMidiIn;

class HVXAlsaMIDIDeviceManager : public HVXMIDIDeviceManager {
    Q_OBJECT

public:
    explicit HVXAlsaMIDIDeviceManager(std::unique_ptr<HVXMIDIPortSource> ports = nullptr);
    // Stops the watching thread and waits for it.
    ~HVXAlsaMIDIDeviceManager() override;

    std::vector<HVXMIDIDeviceRef> availableDevices() const override { return m_devices; }
    std::vector<HVXMIDIEndpoint> virtualSources() const override { return m_virtualSources; }
    std::vector<HVXMIDIEndpoint> virtualDestinations() const override {
        return m_virtualDestinations;
    }

    HVXMIDIConnectionToken connectInput(const HVXMIDIEndpoint& source, HVXError* error,
                                        HVXMIDIEventHandler handler) override;
    void disconnectConnectionForToken(HVXMIDIConnectionToken token) override;

private:
    struct Connection;

    void watchPorts();
    void takeClients(const std::vector<HVXMIDIClientPorts>& clients);
    void deliverPendingBytes(HVXMIDIConnectionToken token);

    std::unique_ptr<HVXMIDIPortSource> m_ports;
    std::vector<HVXMIDIDeviceRef> m_devices;
    std::map<int, HVXMIDIDeviceRef> m_devicesByClient;
    std::vector<HVXMIDIEndpoint> m_virtualSources;
    std::vector<HVXMIDIEndpoint> m_virtualDestinations;
    std::map<HVXMIDIConnectionToken, std::unique_ptr<Connection>> m_connections;
    HVXMIDIConnectionToken m_nextToken = 1;
    // Last: it starts once the rest is made.
    std::thread m_watcher;
};
