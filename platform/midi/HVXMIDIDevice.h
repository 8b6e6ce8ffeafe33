#pragma once
/*
 * MIDI devices as the device manager describes them. An endpoint is one port, a source (MIDI
 * comes in from it) or a destination; endpoints are equal when their unique IDs are. A device
 * groups endpoints into entities; hardware devices come from the system, devices of virtual
 * endpoints are made with deviceWithVirtualEndpoints() and are new objects every time.
 */
#include <QMetaType>
#include <QString>
#include <memory>
#include <vector>

struct HVXMIDIEndpoint {
    quint64 uniqueID = 0;
    QString name;
    QString description;

    bool operator==(const HVXMIDIEndpoint& other) const { return uniqueID == other.uniqueID; }
};

struct HVXMIDIEntity {
    std::vector<HVXMIDIEndpoint> sources;
    std::vector<HVXMIDIEndpoint> destinations;
};

class HVXMIDIDevice;
using HVXMIDIDeviceRef = std::shared_ptr<HVXMIDIDevice>;

class HVXMIDIDevice {
public:
    HVXMIDIDevice(QString name, std::vector<HVXMIDIEntity> entities);

    // A device of one or two virtual endpoints, the source first; none without endpoints.
    static HVXMIDIDeviceRef deviceWithVirtualEndpoints(
        const std::vector<HVXMIDIEndpoint>& sources,
        const std::vector<HVXMIDIEndpoint>& destinations);

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const std::vector<HVXMIDIEntity>& entities() const { return m_entities; }

    // Every entity's sources (destinations), in entity order, without repeats.
    std::vector<HVXMIDIEndpoint> sources() const;
    std::vector<HVXMIDIEndpoint> destinations() const;
    bool containsEndpoint(const HVXMIDIEndpoint& endpoint) const;

private:
    QString m_name;
    std::vector<HVXMIDIEntity> m_entities;
};

Q_DECLARE_METATYPE(HVXMIDIEndpoint)
Q_DECLARE_METATYPE(HVXMIDIDeviceRef)
