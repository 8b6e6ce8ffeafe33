/*
 * Groups MIDI endpoints into devices and flattens a device's entities into lists of distinct
 * sources and destinations.
 */
#include "HVXMIDIDevice.h"

#include <algorithm>

namespace {

// Endpoints compare by ID alone, so the first one with an ID stays, with its name and description.
// Repeats within the added list are dropped too.
void appendDistinct(std::vector<HVXMIDIEndpoint>& into, const std::vector<HVXMIDIEndpoint>& from) {
    for (const HVXMIDIEndpoint& endpoint : from) {
        if (std::find(into.begin(), into.end(), endpoint) == into.end()) into.push_back(endpoint);
    }
}

}  // namespace

HVXMIDIDevice::HVXMIDIDevice(QString name, std::vector<HVXMIDIEntity> entities)
    : m_name(std::move(name)), m_entities(std::move(entities)) {}

HVXMIDIDeviceRef HVXMIDIDevice::deviceWithVirtualEndpoints(
    const std::vector<HVXMIDIEndpoint>& sources, const std::vector<HVXMIDIEndpoint>& destinations) {
    // With both lists empty there is no name to take, and front() below needs a non-empty list.
    if (sources.empty() && destinations.empty()) return nullptr;
    // The device is named after its first source, or after its first destination when it has no
    // sources.
    const HVXMIDIEndpoint& first = sources.empty() ? destinations.front() : sources.front();
    return std::make_shared<HVXMIDIDevice>(first.name,
                                           std::vector{HVXMIDIEntity{sources, destinations}});
}

std::vector<HVXMIDIEndpoint> HVXMIDIDevice::sources() const {
    std::vector<HVXMIDIEndpoint> result;
    for (const HVXMIDIEntity& entity : m_entities) appendDistinct(result, entity.sources);
    return result;
}

std::vector<HVXMIDIEndpoint> HVXMIDIDevice::destinations() const {
    std::vector<HVXMIDIEndpoint> result;
    for (const HVXMIDIEntity& entity : m_entities) appendDistinct(result, entity.destinations);
    return result;
}

bool HVXMIDIDevice::containsEndpoint(const HVXMIDIEndpoint& endpoint) const {
    // Each list is kept in a variable because sources() and destinations() return new vectors, and
    // begin() and end() must belong to the same one.
    const auto sourceList = sources();
    const auto destinationList = destinations();
    return std::find(sourceList.begin(), sourceList.end(), endpoint) != sourceList.end() ||
           std::find(destinationList.begin(), destinationList.end(), endpoint) !=
               destinationList.end();
}
