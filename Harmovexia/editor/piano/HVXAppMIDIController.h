#pragma once
/*
 * HVXAppMIDIController: keeps the machine's MIDI keyboards connected and hands every command
 * they send to the MIDI responders (the piano keys). Available devices are the manager's
 * hardware devices plus devices made from virtual endpoints, an "X Input" source paired with an
 * "X Output" destination. Connections are kept by source endpoint: connecting a source twice
 * does nothing, and a source that vanishes gives up its connection. Main thread.
 */
#include <QObject>
#include <vector>

#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/midi/HVXMIDIDeviceManager.h"

class HVXAppMIDIController : public QObject {
    Q_OBJECT

public:
    static HVXAppMIDIController& sharedController();

    explicit HVXAppMIDIController(
        HVXMIDIDeviceManager& deviceManager = HVXMIDIDeviceManager::sharedDeviceManager());
    ~HVXAppMIDIController() override;

    HVXMIDIDeviceManager* deviceManager() const { return m_deviceManager; }
    void setDeviceManager(HVXMIDIDeviceManager* deviceManager);

    const std::vector<HVXMIDIDeviceRef>& availableDevices() const { return m_availableDevices; }
    std::vector<HVXMIDIDeviceRef> connectedMIDIDevices() const;

    bool connectToDevice(const HVXMIDIDeviceRef& device, HVXError* error);
    void disconnectFromDevice(const HVXMIDIDeviceRef& device);

    // Connects every available device, then disconnects every connected one.
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    static QString deviceNameFromVirtualEndpoint(const HVXMIDIEndpoint& endpoint);
    HVXMIDIDeviceRef deviceContainingEndpoint(const HVXMIDIEndpoint& endpoint) const;
    void updateAvailableDevices();

signals:
    void connectedMIDIDevicesChanged();

private:
    struct Connection {
        HVXMIDIEndpoint source;
        HVXMIDIDeviceRef device;
        HVXMIDIConnectionToken token;
    };

    void connectLoggingFailure(const HVXMIDIDeviceRef& device);
    void dropVanishedSources();
    void endpointWasPluggedIn(const HVXNotification& notification);
    void endpointWasUnplugged(const HVXNotification& notification);

    HVXMIDIDeviceManager* m_deviceManager = nullptr;
    QMetaObject::Connection m_listsObservation;
    std::vector<HVXMIDIDeviceRef> m_availableDevices;
    std::vector<Connection> m_connections;
    std::vector<HVXNotificationObserver> m_notificationObservers;
};
