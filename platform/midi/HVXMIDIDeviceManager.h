#pragma once
/*
 * HVXMIDIDeviceManager: the machine's MIDI devices and virtual endpoints, and connections to
 * sources. listsChanged() announces every change of the three lists; the four notifications go
 * through the default notification centre, the lists being up to date when they arrive.
 * Commands of a connection reach its handler on the main thread. sharedDeviceManager() is the
 * process-wide manager over the ALSA sequencer; tests install their own.
 */
#include <QObject>
#include <functional>

#include "HVXMIDICommand.h"
#include "HVXMIDIDevice.h"
#include "HVXMIDIError.h"

extern const QString HVXMIDIDeviceWasAddedNotification;
extern const QString HVXMIDIDeviceWasRemovedNotification;
extern const QString HVXMIDIVirtualEndpointWasAddedNotification;
extern const QString HVXMIDIVirtualEndpointWasRemovedNotification;
extern const QString HVXMIDIDeviceKey;
extern const QString HVXMIDIEndpointKey;

using HVXMIDIConnectionToken = quint64;  // 0 is no connection
using HVXMIDIEventHandler =
    std::function<void(const HVXMIDIEndpoint& source, const std::vector<HVXMIDICommand>& commands)>;

class HVXMIDIDeviceManager : public QObject {
    Q_OBJECT

public:
    static HVXMIDIDeviceManager& sharedDeviceManager();
    // Replaces the process-wide manager (tests); null restores the system's.
    static void setSharedDeviceManager(HVXMIDIDeviceManager* manager);

    virtual std::vector<HVXMIDIDeviceRef> availableDevices() const = 0;
    virtual std::vector<HVXMIDIEndpoint> virtualSources() const = 0;
    virtual std::vector<HVXMIDIEndpoint> virtualDestinations() const = 0;

    virtual HVXMIDIConnectionToken connectInput(const HVXMIDIEndpoint& source, HVXError* error,
                                                HVXMIDIEventHandler handler) = 0;
    virtual void disconnectConnectionForToken(HVXMIDIConnectionToken token) = 0;

signals:
    void listsChanged();

protected:
    // Announces a change between two states of the lists, then posts the added and removed
    // notifications.
    void announceChanges(const std::vector<HVXMIDIDeviceRef>& oldDevices,
                         const std::vector<HVXMIDIEndpoint>& oldEndpoints);
    // The virtual sources and destinations together.
    std::vector<HVXMIDIEndpoint> virtualEndpoints() const;
};
