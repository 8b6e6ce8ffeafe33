#include "HVXAlsaMIDIDeviceManager.h"

#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <QMetaObject>

namespace {

const char* const kOwnClientName = "Harmovexia MIDI";
// The kernel's sequencer device; without it ALSA would print an error at every poll.
const char* const kSequencerDevice = "/dev/snd/seq";
const QString kMidiThrough = QStringLiteral("Midi Through");
constexpr int kPollInterval = 1000;

constexpr unsigned kSourceCapabilities = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kDestinationCapabilities = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

quint64 endpointID(int client, int port, bool destination) {
    return ((quint64(client) << 16 | quint64(port)) << 1) | (destination ? 1 : 0);
}

// RtMidi names ALSA ports "client:port client-number:port-number".
QString portAddressSuffix(quint64 uniqueID) {
    const quint64 address = uniqueID >> 1;
    return QStringLiteral(" %1:%2").arg(address >> 16).arg(address & 0xFFFF);
}

struct SequencerClient {
    int id = 0;
    QString name;
    bool isKernel = false;
    HVXMIDIEntity ports;
};

// The sequencer's clients with MIDI ports, ours, the system's and "Midi Through" left out;
// none without a sequencer.
std::vector<SequencerClient> sequencerClients() {
    if (access(kSequencerDevice, F_OK) != 0) return {};
    snd_seq_t* sequencer = nullptr;
    if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return {};
    snd_seq_set_client_name(sequencer, kOwnClientName);
    const int ownID = snd_seq_client_id(sequencer);
    std::vector<SequencerClient> clients;
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_client_info_alloca(&clientInfo);
    snd_seq_port_info_alloca(&portInfo);
    snd_seq_client_info_set_client(clientInfo, -1);
    while (snd_seq_query_next_client(sequencer, clientInfo) >= 0) {
        SequencerClient client;
        client.id = snd_seq_client_info_get_client(clientInfo);
        client.name = QString::fromUtf8(snd_seq_client_info_get_name(clientInfo));
        client.isKernel = snd_seq_client_info_get_type(clientInfo) == SND_SEQ_KERNEL_CLIENT;
        if (client.id == ownID || client.id == SND_SEQ_CLIENT_SYSTEM ||
            client.name == QLatin1String(kOwnClientName) || client.name.startsWith(kMidiThrough))
            continue;
        snd_seq_port_info_set_client(portInfo, client.id);
        snd_seq_port_info_set_port(portInfo, -1);
        while (snd_seq_query_next_port(sequencer, portInfo) >= 0) {
            const unsigned capabilities = snd_seq_port_info_get_capability(portInfo);
            const int port = snd_seq_port_info_get_port(portInfo);
            const QString name = QString::fromUtf8(snd_seq_port_info_get_name(portInfo));
            if ((capabilities & kSourceCapabilities) == kSourceCapabilities)
                client.ports.sources.push_back({endpointID(client.id, port, false), name, name});
            if ((capabilities & kDestinationCapabilities) == kDestinationCapabilities)
                client.ports.destinations.push_back(
                    {endpointID(client.id, port, true), name, name});
        }
        if (!client.ports.sources.empty() || !client.ports.destinations.empty())
            clients.push_back(std::move(client));
    }
    snd_seq_close(sequencer);
    return clients;
}

bool sameEndpoints(const HVXMIDIEntity& a, const HVXMIDIEntity& b) {
    return a.sources == b.sources && a.destinations == b.destinations;
}

}  // namespace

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

HVXAlsaMIDIDeviceManager::HVXAlsaMIDIDeviceManager() {
    m_pollTimer.setInterval(kPollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &HVXAlsaMIDIDeviceManager::poll);
    m_pollTimer.start();
    poll();
}

HVXAlsaMIDIDeviceManager::~HVXAlsaMIDIDeviceManager() = default;

void HVXAlsaMIDIDeviceManager::poll() {
    const auto oldDevices = m_devices;
    const auto oldEndpoints = virtualEndpoints();
    std::map<int, HVXMIDIDeviceRef> devicesByClient;
    m_devices.clear();
    m_virtualSources.clear();
    m_virtualDestinations.clear();
    for (SequencerClient& client : sequencerClients()) {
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
        HVXMIDIDeviceRef device =
            known != m_devicesByClient.end() && known->second->name() == client.name &&
                    sameEndpoints(known->second->entities().front(), client.ports)
                ? known->second
                : std::make_shared<HVXMIDIDevice>(client.name, std::vector{client.ports});
        devicesByClient[client.id] = device;
        m_devices.push_back(device);
    }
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
        connection->input = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kOwnClientName);
        const QString suffix = portAddressSuffix(source.uniqueID);
        for (unsigned port = 0; port < connection->input->getPortCount(); ++port) {
            if (!QString::fromStdString(connection->input->getPortName(port)).endsWith(suffix))
                continue;
            connection->input->ignoreTypes(true, true, true);
            connection->input->setCallback(
                [](double, std::vector<unsigned char>* bytes, void* user) {
                    auto* connection = static_cast<Connection*>(user);
                    std::lock_guard lock(connection->mutex);
                    connection->pending.insert(connection->pending.end(), bytes->begin(),
                                               bytes->end());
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
    found->second->input->closePort();
    m_connections.erase(found);
}

void HVXAlsaMIDIDeviceManager::deliverPendingBytes(HVXMIDIConnectionToken token) {
    auto found = m_connections.find(token);
    if (found == m_connections.end()) return;  // disconnected meanwhile
    Connection& connection = *found->second;
    std::vector<std::uint8_t> bytes;
    {
        std::lock_guard lock(connection.mutex);
        bytes.swap(connection.pending);
        connection.deliveryScheduled = false;
    }
    std::vector<HVXMIDICommand> commands;
    connection.parser.parse(bytes.data(), bytes.size(), commands);
    if (!commands.empty()) connection.handler(connection.source, commands);
}
