/*
 * Provides the process-wide device manager and works out what changed between two states of its
 * lists. A subclass supplies the current lists through virtual methods and passes the old ones to
 * announceChanges(), which signals the change and posts a notification for each item removed or
 * added.
 */
#include "HVXMIDIDeviceManager.h"

#include <algorithm>

#include "HVXAlsaMIDIDeviceManager.h"
#include "platform/foundation/HVXNotificationCenter.h"

const QString HVXMIDIDeviceWasAddedNotification =
    QStringLiteral("HVXMIDIDeviceWasAddedNotification");
const QString HVXMIDIDeviceWasRemovedNotification =
    QStringLiteral("HVXMIDIDeviceWasRemovedNotification");
const QString HVXMIDIVirtualEndpointWasAddedNotification =
    QStringLiteral("HVXMIDIVirtualEndpointWasAddedNotification");
const QString HVXMIDIVirtualEndpointWasRemovedNotification =
    QStringLiteral("HVXMIDIVirtualEndpointWasRemovedNotification");
const QString HVXMIDIDeviceKey = QStringLiteral("HVXMIDIDeviceKey");
const QString HVXMIDIEndpointKey = QStringLiteral("HVXMIDIEndpointKey");

namespace {

// Not owned: whoever installs a manager must keep it alive until it is replaced.
HVXMIDIDeviceManager* installedManager = nullptr;

// Keeps the order of items: {A, B} against {B, C} gives {A}, and with the arguments swapped {C}.
// Devices compare by pointer, endpoints by ID.
template <typename T>
std::vector<T> missingFrom(const std::vector<T>& items, const std::vector<T>& others) {
    std::vector<T> result;
    for (const T& item : items) {
        if (std::find(others.begin(), others.end(), item) == others.end()) result.push_back(item);
    }
    return result;
}

}  // namespace

HVXMIDIDeviceManager& HVXMIDIDeviceManager::sharedDeviceManager() {
    // Checked first, so the system's manager is not created while another one is installed.
    if (installedManager) return *installedManager;
    // Lives as long as the process: its watching thread is never stopped, so no exit waits on it.
    static auto* systemManager = new HVXAlsaMIDIDeviceManager;
    return *systemManager;
}

void HVXMIDIDeviceManager::setSharedDeviceManager(HVXMIDIDeviceManager* manager) {
    installedManager = manager;
}

std::vector<HVXMIDIEndpoint> HVXMIDIDeviceManager::virtualEndpoints() const {
    std::vector<HVXMIDIEndpoint> endpoints = virtualSources();
    const auto destinations = virtualDestinations();
    endpoints.insert(endpoints.end(), destinations.begin(), destinations.end());
    return endpoints;
}

// The subclass must update its lists before calling, since the new state is read here through its
// virtual methods.
void HVXMIDIDeviceManager::announceChanges(const std::vector<HVXMIDIDeviceRef>& oldDevices,
                                           const std::vector<HVXMIDIEndpoint>& oldEndpoints) {
    const auto devices = availableDevices();
    const auto endpoints = virtualEndpoints();
    // The comparison depends on order, so a mere reordering emits listsChanged() but posts
    // nothing. An endpoint renamed under the same ID does not count as a change.
    if (devices == oldDevices && endpoints == oldEndpoints) return;
    emit listsChanged();
    HVXNotificationCenter& center = HVXNotificationCenter::defaultCenter();
    // Removals are posted before additions. A device rebuilt as a new object appears in both, so
    // listeners are told to drop the old one before they get its replacement.
    for (const auto& device : missingFrom(oldDevices, devices))
        center.post(HVXMIDIDeviceWasRemovedNotification, this,
                    {{HVXMIDIDeviceKey, QVariant::fromValue(device)}});
    for (const auto& endpoint : missingFrom(oldEndpoints, endpoints))
        center.post(HVXMIDIVirtualEndpointWasRemovedNotification, this,
                    {{HVXMIDIEndpointKey, QVariant::fromValue(endpoint)}});
    for (const auto& device : missingFrom(devices, oldDevices))
        center.post(HVXMIDIDeviceWasAddedNotification, this,
                    {{HVXMIDIDeviceKey, QVariant::fromValue(device)}});
    for (const auto& endpoint : missingFrom(endpoints, oldEndpoints))
        center.post(HVXMIDIVirtualEndpointWasAddedNotification, this,
                    {{HVXMIDIEndpointKey, QVariant::fromValue(endpoint)}});
}
