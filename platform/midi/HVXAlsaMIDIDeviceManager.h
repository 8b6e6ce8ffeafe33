#pragma once
/*
 * The device manager over the ALSA sequencer. Kernel clients are hardware devices (one entity
 * of their ports), user clients' ports virtual endpoints; our own ports and "Midi Through" are
 * left out. The sequencer gives no hot-plug notices, so the port list is polled every second on
 * the main thread. Inputs are RtMidi ports: RtMidi's thread only queues the bytes, which are
 * parsed and handed on from the main thread. Without a sequencer there are no devices.
 */
#include <QTimer>
#include <map>
#include <memory>
#include <mutex>

#include "HVXMIDIDeviceManager.h"

class RtMidiIn;

class HVXAlsaMIDIDeviceManager : public HVXMIDIDeviceManager {
    Q_OBJECT

public:
    HVXAlsaMIDIDeviceManager();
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

    void poll();
    void deliverPendingBytes(HVXMIDIConnectionToken token);

    QTimer m_pollTimer;
    std::vector<HVXMIDIDeviceRef> m_devices;
    std::map<int, HVXMIDIDeviceRef> m_devicesByClient;
    std::vector<HVXMIDIEndpoint> m_virtualSources;
    std::vector<HVXMIDIEndpoint> m_virtualDestinations;
    std::map<HVXMIDIConnectionToken, std::unique_ptr<Connection>> m_connections;
    HVXMIDIConnectionToken m_nextToken = 1;
};
