/*
 * Turns the device manager's lists and plug notifications into a set of open input connections. A
 * list change rebuilds the available devices and then drops connections whose source is gone; an
 * added device or virtual endpoint is connected, and a removed one is disconnected. Incoming
 * commands bypass the controller's state and go straight to the shared MIDI application object.
 * Device objects made from virtual endpoints are replaced at each rebuild, so connections are
 * matched by source endpoint, which outlasts them. Changes to the connection list are announced by
 * connectedMIDIDevicesChanged.
 */
#include "HVXAppMIDIController.h"

#include <QRegularExpression>
#include <algorithm>

#include "platform/foundation/HVXFoundationLog.h"
#include "platform/midi/HVXMIDIResponder.h"

namespace {

const QString kSkippedVirtualEndpoint = QStringLiteral("Traktor Virtual");

bool containsEndpoint(const std::vector<HVXMIDIEndpoint>& endpoints,
                      const HVXMIDIEndpoint& endpoint) {
    return std::find(endpoints.begin(), endpoints.end(), endpoint) != endpoints.end();
}

// Copes with a null device and with a null error; connectToDevice() leaves the error untouched
// when a device has no sources, and the message then ends after the colon.
void logConnectionFailure(const HVXMIDIDeviceRef& device, const HVXError& error) {
    HVXLog(QStringLiteral("Unable to connect to MIDI device %1: %2")
               .arg(device ? device->name() : QStringLiteral("(null)"),
                    error.isNull() ? QString() : error.localizedDescription()));
}

}  // namespace

HVXAppMIDIController& HVXAppMIDIController::sharedController() {
    // As it is not deleted, its destructor does not run at exit; applicationWillTerminate() is
    // what closes its connections.
    static auto* controller = new HVXAppMIDIController;  // lives as long as the process
    return *controller;
}

HVXAppMIDIController::HVXAppMIDIController(HVXMIDIDeviceManager& deviceManager) {
    // Comes before the observers are added, so their handlers find a manager and a filled device
    // list.
    setDeviceManager(&deviceManager);
    HVXNotificationCenter& center = HVXNotificationCenter::defaultCenter();
    m_notificationObservers.push_back(center.addObserver(
        HVXMIDIDeviceWasAddedNotification, nullptr, [this](const HVXNotification& notification) {
            connectLoggingFailure(
                notification.userInfo().value(HVXMIDIDeviceKey).value<HVXMIDIDeviceRef>());
        }));
    m_notificationObservers.push_back(center.addObserver(
        HVXMIDIDeviceWasRemovedNotification, nullptr, [this](const HVXNotification& notification) {
            disconnectFromDevice(
                notification.userInfo().value(HVXMIDIDeviceKey).value<HVXMIDIDeviceRef>());
        }));
    m_notificationObservers.push_back(
        center.addObserver(HVXMIDIVirtualEndpointWasAddedNotification, nullptr,
                           [this](const HVXNotification& n) { endpointWasPluggedIn(n); }));
    m_notificationObservers.push_back(
        center.addObserver(HVXMIDIVirtualEndpointWasRemovedNotification, nullptr,
                           [this](const HVXNotification& n) { endpointWasUnplugged(n); }));
}

HVXAppMIDIController::~HVXAppMIDIController() {
    // Notifications and list changes are cut off first, so neither can call back into the
    // controller while its connections are being closed.
    m_notificationObservers.clear();
    QObject::disconnect(m_listsObservation);
    for (const Connection& connection : m_connections)
        m_deviceManager->disconnectConnectionForToken(connection.token);
}

// The manager must not be null, since its lists are read at once. The old manager's signal is
// disconnected first, or its changes would go on triggering rebuilds.
void HVXAppMIDIController::setDeviceManager(HVXMIDIDeviceManager* deviceManager) {
    if (deviceManager == m_deviceManager) return;
    QObject::disconnect(m_listsObservation);
    m_deviceManager = deviceManager;
    m_listsObservation = connect(m_deviceManager, &HVXMIDIDeviceManager::listsChanged, this,
                                 &HVXAppMIDIController::updateAvailableDevices);
    updateAvailableDevices();
}

std::vector<HVXMIDIDeviceRef> HVXAppMIDIController::connectedMIDIDevices() const {
    std::vector<HVXMIDIDeviceRef> devices;
    for (const Connection& connection : m_connections) devices.push_back(connection.device);
    return devices;
}

// Returns true when the device's first source is connected, whether newly or already. The change
// signal is sent only for a new connection.
bool HVXAppMIDIController::connectToDevice(const HVXMIDIDeviceRef& device, HVXError* error) {
    if (!device) {
        HVXError::set(error, HVXMIDIErrorWithCode(HVXMIDIMissingDeviceError));
        return false;
    }
    const std::vector<HVXMIDIEndpoint> sources = device->sources();
    // Fails without setting an error, as with a device that only receives.
    if (sources.empty()) return false;
    const HVXMIDIEndpoint& source = sources.front();
    auto connected = std::find_if(m_connections.begin(), m_connections.end(),
                                  [&](const Connection& c) { return c.source == source; });
    if (connected != m_connections.end()) {
        connected->device = device;  // the same source, perhaps in a rebuilt device
        return true;
    }
    // The handler captures nothing, so it does not depend on the controller's lifetime, and it
    // passes the commands on in the order they came.
    const HVXMIDIConnectionToken token = m_deviceManager->connectInput(
        source, error, [](const HVXMIDIEndpoint&, const std::vector<HVXMIDICommand>& commands) {
            for (const HVXMIDICommand& command : commands)
                HVXMIDIApplication::shared().handleMIDICommand(command);
        });
    if (!token) return false;
    m_connections.push_back({source, device, token});
    emit connectedMIDIDevicesChanged();
    return true;
}

void HVXAppMIDIController::disconnectFromDevice(const HVXMIDIDeviceRef& device) {
    if (!device) return;
    const std::vector<HVXMIDIEndpoint> sources = device->sources();
    auto connected =
        std::find_if(m_connections.begin(), m_connections.end(), [&](const Connection& c) {
            // The caller's device may be a rebuilt object for the same endpoint, so a shared
            // source counts as a match as well as the same device.
            return c.device == device || containsEndpoint(sources, c.source);
        });
    if (connected == m_connections.end()) return;
    m_deviceManager->disconnectConnectionForToken(connected->token);
    m_connections.erase(connected);
    emit connectedMIDIDevicesChanged();
}

void HVXAppMIDIController::applicationDidFinishLaunching() {
    // Loops over a copy, because a list change during connecting would replace m_availableDevices
    // and break the iteration.
    for (const HVXMIDIDeviceRef& device : std::vector(m_availableDevices))
        connectLoggingFailure(device);
}

void HVXAppMIDIController::applicationWillTerminate() {
    // connectedMIDIDevices() returns a new list, so erasing connections inside the loop is
    // harmless to it.
    for (const HVXMIDIDeviceRef& device : connectedMIDIDevices()) disconnectFromDevice(device);
}

void HVXAppMIDIController::connectLoggingFailure(const HVXMIDIDeviceRef& device) {
    HVXError error;
    if (!connectToDevice(device, &error)) logConnectionFailure(device, error);
}

// Drops the last word and joins the rest with single spaces: "Stage Keys Input" and "Stage Keys
// Output" both give "Stage Keys". A single word gives an empty string.
QString HVXAppMIDIController::deviceNameFromVirtualEndpoint(const HVXMIDIEndpoint& endpoint) {
    static const QRegularExpression whitespace(QStringLiteral("[ \t]+"));
    const QString& name = endpoint.name.isEmpty() ? endpoint.description : endpoint.name;
    QStringList words = name.split(whitespace, Qt::SkipEmptyParts);
    if (!words.isEmpty()) words.removeLast();
    return words.join(QLatin1Char(' '));
}

HVXMIDIDeviceRef HVXAppMIDIController::deviceContainingEndpoint(
    const HVXMIDIEndpoint& endpoint) const {
    std::vector<HVXMIDIDeviceRef> devices = m_availableDevices;
    // Connected devices are searched too, since an unplugged endpoint may already have left the
    // available list while its connection still holds the device.
    for (const Connection& connection : m_connections) devices.push_back(connection.device);
    for (const HVXMIDIDeviceRef& device : devices) {
        if (device->containsEndpoint(endpoint)) return device;
    }
    return nullptr;
}

void HVXAppMIDIController::updateAvailableDevices() {
    std::vector<HVXMIDIDeviceRef> result = m_deviceManager->availableDevices();
    // Virtual endpoints that already belong to one of the manager's devices are left out below, or
    // they would show up a second time as devices of their own.
    std::vector<HVXMIDIEndpoint> owned;
    for (const HVXMIDIDeviceRef& device : result) {
        for (const auto& list : {device->sources(), device->destinations()})
            owned.insert(owned.end(), list.begin(), list.end());
    }
    std::vector<HVXMIDIEndpoint> loneSources;
    for (const HVXMIDIEndpoint& source : m_deviceManager->virtualSources()) {
        if (!containsEndpoint(owned, source)) loneSources.push_back(source);
    }
    std::vector<HVXMIDIEndpoint> loneDestinations;
    for (const HVXMIDIEndpoint& destination : m_deviceManager->virtualDestinations()) {
        if (!containsEndpoint(owned, destination)) loneDestinations.push_back(destination);
    }

    struct Pair {
        HVXMIDIEndpoint source;
        HVXMIDIEndpoint destination;
        QString name;
    };
    // Pairs are collected first and removed afterwards, because erasing from the lone lists here
    // would invalidate the loops running over them.
    std::vector<Pair> pairs;
    for (const HVXMIDIEndpoint& source : loneSources) {
        const QString name = deviceNameFromVirtualEndpoint(source);
        for (const HVXMIDIEndpoint& destination : loneDestinations) {
            if (deviceNameFromVirtualEndpoint(destination) == name) {
                pairs.push_back({source, destination, name});
                break;
            }
        }
    }
    for (const Pair& pair : pairs) {
        // Both ends leave the lone lists before the device is made, so a pair that yields no
        // device does not come back as two single ones.
        std::erase(loneSources, pair.source);
        std::erase(loneDestinations, pair.destination);
        if (auto device =
                HVXMIDIDevice::deviceWithVirtualEndpoints({pair.source}, {pair.destination})) {
            device->setName(pair.name);
            result.push_back(device);
        }
    }
    // What found no partner becomes a device with one end only.
    for (const HVXMIDIEndpoint& source : loneSources) {
        if (auto device = HVXMIDIDevice::deviceWithVirtualEndpoints({source}, {}))
            result.push_back(device);
    }
    for (const HVXMIDIEndpoint& destination : loneDestinations) {
        if (auto device = HVXMIDIDevice::deviceWithVirtualEndpoints({}, {destination}))
            result.push_back(device);
    }
    // Stored before connections are dropped, so a listener to the change signal already sees the
    // new list.
    m_availableDevices = std::move(result);
    dropVanishedSources();
}

void HVXAppMIDIController::dropVanishedSources() {
    // A source counts as present if it is virtual or belongs to one of the manager's devices.
    std::vector<HVXMIDIEndpoint> sources = m_deviceManager->virtualSources();
    for (const HVXMIDIDeviceRef& device : m_deviceManager->availableDevices()) {
        const auto deviceSources = device->sources();
        sources.insert(sources.end(), deviceSources.begin(), deviceSources.end());
    }
    // The predicate also closes the connection; that is sound because remove_if calls it exactly
    // once per element. The token must be used here, as the elements past the returned position
    // are no longer meaningful.
    const auto vanished = std::remove_if(
        m_connections.begin(), m_connections.end(), [&](const Connection& connection) {
            if (containsEndpoint(sources, connection.source)) return false;
            m_deviceManager->disconnectConnectionForToken(connection.token);
            return true;
        });
    // Stays silent when nothing vanished, and sends one signal however many connections went.
    if (vanished == m_connections.end()) return;
    m_connections.erase(vanished, m_connections.end());
    emit connectedMIDIDevicesChanged();
}

void HVXAppMIDIController::endpointWasPluggedIn(const HVXNotification& notification) {
    const auto endpoint =
        notification.userInfo().value(HVXMIDIEndpointKey).value<HVXMIDIEndpoint>();
    if (endpoint.name.contains(kSkippedVirtualEndpoint)) {
        HVXLog(QStringLiteral("Skipping connection to %1").arg(endpoint.name));
        return;
    }
    // If no known device holds the endpoint, the null device makes connectToDevice() report a
    // missing device, which is logged.
    connectLoggingFailure(deviceContainingEndpoint(endpoint));
}

void HVXAppMIDIController::endpointWasUnplugged(const HVXNotification& notification) {
    const auto endpoint =
        notification.userInfo().value(HVXMIDIEndpointKey).value<HVXMIDIEndpoint>();
    // The rebuild may have dropped the connection already; disconnectFromDevice() then finds no
    // match and does nothing.
    if (HVXMIDIDeviceRef device = deviceContainingEndpoint(endpoint)) disconnectFromDevice(device);
}
