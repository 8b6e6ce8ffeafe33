/*
 * Keeps the device lists current and passes MIDI input on, with queued calls carrying both from
 * other threads to the manager's own. The watcher thread reads the clients and queues takeClients,
 * which rebuilds the lists and announces the changes. connectInput opens a port and files its
 * Connection under a token; the port's callback collects bytes there and queues
 * deliverPendingBytes, which finds the Connection again by that token. The lists and the
 * connection map are not locked, so they must be used from the manager's thread.
 */
#include "HVXAlsaMIDIDeviceManager.h"

#include <rtmidi/RtMidi.h>

#include <QMetaObject>

#include "HVXAlsaSequencerPorts.h"

namespace {

// RtMidi names ALSA ports "client:port client-number:port-number".
QString portAddressSuffix(quint64 uniqueID) {
    // The leading space keeps client numbers whole: " 28:0" does not match a name ending in "
    // 128:0".
    return QStringLiteral(" %1:%2")
        .arg(HVXMIDIEndpointClient(uniqueID))
        .arg(HVXMIDIEndpointPort(uniqueID));
}

bool sameEndpoints(const HVXMIDIEntity& a, const HVXMIDIEntity& b) {
    return a.sources == b.sources && a.destinations == b.destinations;
}

}  // namespace

// Held by unique_ptr so that its address stays the same while RtMidi keeps a pointer to it as
// callback data.
struct HVXAlsaMIDIDeviceManager::Connection {
    HVXMIDIEndpoint source;
    HVXMIDIEventHandler handler;
    HVXMIDIParser parser;
    std::unique_ptr<RtMidiIn> input;
    std::mutex mutex;  // guards pending and deliveryScheduled, filled on RtMidi's thread
    std::vector<std::uint8_t> pending;
    bool deliveryScheduled = false;
    HVXAlsaMIDIDeviceManager* manager = nullptr;
    HVXMIDIConnectionToken token = 0;
};

HVXAlsaMIDIDeviceManager::HVXAlsaMIDIDeviceManager(std::unique_ptr<HVXMIDIPortSource> ports)
    : m_ports(ports ? std::move(ports) : std::make_unique<HVXAlsaSequencerPorts>()),
      m_watcher([this] { watchPorts(); }) {}

HVXAlsaMIDIDeviceManager::~HVXAlsaMIDIDeviceManager() {
    // The stop must come first, or the join would wait on a thread still blocked in waitForChange.
    m_ports->stop();
    m_watcher.join();
}

void HVXAlsaMIDIDeviceManager::watchPorts() {
    do {
        // The capture calls clients() here, on the watcher thread, and only the finished copy
        // crosses over. The do-while queues a first reading before any change is awaited.
        QMetaObject::invokeMethod(
            this, [this, clients = m_ports->clients()] { takeClients(clients); },
            Qt::QueuedConnection);
    } while (m_ports->waitForChange());
}

void HVXAlsaMIDIDeviceManager::takeClients(const std::vector<HVXMIDIClientPorts>& clients) {
    const auto oldDevices = m_devices;
    const auto oldEndpoints = virtualEndpoints();
    std::map<int, HVXMIDIDeviceRef> devicesByClient;
    m_devices.clear();
    m_virtualSources.clear();
    m_virtualDestinations.clear();
    for (const HVXMIDIClientPorts& client : clients) {
        if (!client.isKernel) {
            m_virtualSources.insert(m_virtualSources.end(), client.ports.sources.begin(),
                                    client.ports.sources.end());
            m_virtualDestinations.insert(m_virtualDestinations.end(),
                                         client.ports.destinations.begin(),
                                         client.ports.destinations.end());
            continue;
        }
        // An unchanged hardware device keeps its object, so that it is not announced again.
        auto known = m_devicesByClient.find(client.id);
        // The name is compared as well as the number, since ALSA can give a freed client number to
        // another client. Each stored device was made with exactly one entity, so front() is
        // valid.
        HVXMIDIDeviceRef device =
            known != m_devicesByClient.end() && known->second->name() == client.name &&
                    sameEndpoints(known->second->entities().front(), client.ports)
                ? known->second
                : std::make_shared<HVXMIDIDevice>(client.name, std::vector{client.ports});
        devicesByClient[client.id] = device;
        m_devices.push_back(device);
    }
    // Replaced only after the loop, which looks up the previous reading in it; clients that have
    // gone drop out here.
    m_devicesByClient = std::move(devicesByClient);
    announceChanges(oldDevices, oldEndpoints);
}

HVXMIDIConnectionToken HVXAlsaMIDIDeviceManager::connectInput(const HVXMIDIEndpoint& source,
                                                              HVXError* error,
                                                              HVXMIDIEventHandler handler) {
    auto connection = std::make_unique<Connection>();
    connection->source = source;
    connection->handler = std::move(handler);
    connection->manager = this;
    connection->token = m_nextToken;
    try {
        connection->input = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kHVXMIDIClientName);
        const QString suffix = portAddressSuffix(source.uniqueID);
        for (unsigned port = 0; port < connection->input->getPortCount(); ++port) {
            if (!QString::fromStdString(connection->input->getPortName(port)).endsWith(suffix))
                continue;
            connection->input->ignoreTypes(true, true, true);
            // Set before the port is opened, so that no message arrives without a callback to take
            // it.
            connection->input->setCallback(
                [](double, std::vector<unsigned char>* bytes, void* user) {
                    auto* connection = static_cast<Connection*>(user);
                    std::lock_guard lock(connection->mutex);
                    connection->pending.insert(connection->pending.end(), bytes->begin(),
                                               bytes->end());
                    // One queued call serves all bytes that come before it runs: three messages of
                    // three bytes can arrive as nine bytes in one delivery.
                    if (connection->deliveryScheduled) return;
                    connection->deliveryScheduled = true;
                    QMetaObject::invokeMethod(
                        connection->manager,
                        [manager = connection->manager, token = connection->token] {
                            manager->deliverPendingBytes(token);
                        },
                        Qt::QueuedConnection);
                },
                connection.get());
            connection->input->openPort(port, "Harmovexia Input");
            // Stored only once the port is open, so a failure leaves the map and the next token
            // untouched. Tokens start at 1, which leaves 0 to mean failure.
            m_connections[m_nextToken] = std::move(connection);
            return m_nextToken++;
        }
    } catch (const RtMidiError& failure) {
        HVXError::set(error,
                      HVXMIDIErrorWithCode(HVXMIDIFailedError,
                                           {{HVXLocalizedDescriptionKey,
                                             QString::fromStdString(failure.getMessage())}}));
        return 0;
    }
    HVXError::set(error, HVXMIDIErrorWithCode(HVXMIDIMissingDeviceError));
    return 0;
}

void HVXAlsaMIDIDeviceManager::disconnectConnectionForToken(HVXMIDIConnectionToken token) {
    auto found = m_connections.find(token);
    if (found == m_connections.end()) return;
    // Closed while the Connection still exists, because the callback uses its mutex and buffer.
    found->second->input->closePort();
    m_connections.erase(found);
}

void HVXAlsaMIDIDeviceManager::deliverPendingBytes(HVXMIDIConnectionToken token) {
    auto found = m_connections.find(token);
    if (found == m_connections.end()) return;  // disconnected meanwhile
    Connection& connection = *found->second;
    std::vector<std::uint8_t> bytes;
    {
        // Taking the bytes and clearing the flag under one lock means that bytes arriving later
        // schedule a new delivery instead of being left behind. The lock ends before parsing, so a
        // slow handler does not hold up RtMidi's thread.
        std::lock_guard lock(connection.mutex);
        bytes.swap(connection.pending);
        connection.deliveryScheduled = false;
    }
    std::vector<HVXMIDICommand> commands;
    connection.parser.parse(bytes.data(), bytes.size(), commands);
    if (!commands.empty()) connection.handler(connection.source, commands);
}
