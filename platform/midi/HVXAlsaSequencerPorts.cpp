/*
 * Lists the ALSA sequencer's clients with the ports others may subscribe to, and blocks a thread
 * until that list may have changed. One sequencer client, created on demand by open(), serves both
 * the queries of clients() and the announcements that waitForChange() reads. Both use m_sequencer
 * without a lock, so they must not run at the same time. stop() touches just the atomic flag and
 * the eventfd, which is how another thread can end a wait.
 */
#include "HVXAlsaSequencerPorts.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

// The kernel's sequencer device; without it ALSA would print an error at every look.
const char* const kSequencerDevice = "/dev/snd/seq";
const QString kMidiThrough = QStringLiteral("Midi Through");

// Both bits are required: the first says that the port can be read, the second that other clients
// may subscribe to it. The destination mask pairs the write bits the same way.
constexpr unsigned kSourceCapabilities = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kDestinationCapabilities = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

// The announcement port also tells of other events, such as subscriptions being made; those do not
// alter the list and are ignored.
bool isPortsChange(const snd_seq_event_t& event) {
    switch (event.type) {
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_CLIENT_EXIT:
        case SND_SEQ_EVENT_CLIENT_CHANGE:
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_PORT_CHANGE:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The counter starts at 0, so poll() finds nothing to read until stop() adds to it. If eventfd()
// fails, m_wake is -1 and waits use a timeout instead.
HVXAlsaSequencerPorts::HVXAlsaSequencerPorts() : m_wake(::eventfd(0, EFD_CLOEXEC)) {}

HVXAlsaSequencerPorts::~HVXAlsaSequencerPorts() {
    if (m_sequencer) snd_seq_close(m_sequencer);
    if (m_wake >= 0) ::close(m_wake);
}

// Succeeds even when the subscription to the announcements fails: the ports can still be listed,
// and m_announced being false makes waitForChange() look at intervals.
bool HVXAlsaSequencerPorts::open() {
    if (m_sequencer) return true;
    if (::access(kSequencerDevice, F_OK) != 0) return false;
    // Non-blocking mode is what lets readAnnouncements() empty the queue and return instead of
    // hanging on the last read.
    if (snd_seq_open(&m_sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
        m_sequencer = nullptr;
        return false;
    }
    snd_seq_set_client_name(m_sequencer, kHVXMIDIClientName);
    m_ownClient = snd_seq_client_id(m_sequencer);
    // The port is writable because the system's announcement port delivers events into it.
    const int port = snd_seq_create_simple_port(m_sequencer, "Announcements",
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                SND_SEQ_PORT_TYPE_APPLICATION);
    m_announced = port >= 0 && snd_seq_connect_from(m_sequencer, port, SND_SEQ_CLIENT_SYSTEM,
                                                    SND_SEQ_PORT_SYSTEM_ANNOUNCE) >= 0;
    return true;
}

std::vector<HVXMIDIClientPorts> HVXAlsaSequencerPorts::clients() {
    if (!open()) return {};
    std::vector<HVXMIDIClientPorts> clients;
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_client_info_alloca(&clientInfo);
    snd_seq_port_info_alloca(&portInfo);
    // Each query finds the next client above the number held in clientInfo, so -1 makes the first
    // one return client 0.
    snd_seq_client_info_set_client(clientInfo, -1);
    while (snd_seq_query_next_client(m_sequencer, clientInfo) >= 0) {
        HVXMIDIClientPorts client;
        client.id = snd_seq_client_info_get_client(clientInfo);
        client.name = QString::fromUtf8(snd_seq_client_info_get_name(clientInfo));
        client.isKernel = snd_seq_client_info_get_type(clientInfo) == SND_SEQ_KERNEL_CLIENT;
        // The ID rules out this handle alone; the name also rules out other clients that were
        // opened under our name.
        if (client.id == m_ownClient || client.id == SND_SEQ_CLIENT_SYSTEM ||
            client.name == QLatin1String(kHVXMIDIClientName) ||
            client.name.startsWith(kMidiThrough))
            continue;
        snd_seq_port_info_set_client(portInfo, client.id);
        // Restarts the port search for this client. Keeping the last port number of the previous
        // client would skip the lower ones here.
        snd_seq_port_info_set_port(portInfo, -1);
        while (snd_seq_query_next_port(m_sequencer, portInfo) >= 0) {
            const unsigned capabilities = snd_seq_port_info_get_capability(portInfo);
            const int port = snd_seq_port_info_get_port(portInfo);
            const QString name = QString::fromUtf8(snd_seq_port_info_get_name(portInfo));
            // A port with both sets of capabilities is listed twice, as a source and as a
            // destination; the last argument of the ID tells the two apart.
            if ((capabilities & kSourceCapabilities) == kSourceCapabilities)
                client.ports.sources.push_back(
                    {HVXMIDIEndpointID(client.id, port, false), name, name});
            if ((capabilities & kDestinationCapabilities) == kDestinationCapabilities)
                client.ports.destinations.push_back(
                    {HVXMIDIEndpointID(client.id, port, true), name, name});
        }
        if (!client.ports.sources.empty() || !client.ports.destinations.empty())
            clients.push_back(std::move(client));
    }
    return clients;
}

// Reads until an error ends the loop, normally the one for an empty queue, so a burst of
// announcements leads to a single change.
bool HVXAlsaSequencerPorts::readAnnouncements() {
    bool changed = false;
    snd_seq_event_t* event = nullptr;
    for (;;) {
        const int result = snd_seq_event_input(m_sequencer, &event);
        // An overrun lost announcements: the clients are read again.
        if (result == -ENOSPC) {
            changed = true;
            continue;
        }
        if (result < 0) return changed;
        if (event && isPortsChange(*event)) changed = true;
    }
}

// True means that the clients should be read again, not that they surely differ; false means that
// stop() was called or poll() failed.
bool HVXAlsaSequencerPorts::waitForChange() {
    while (!m_stopped) {
        const bool listening = m_sequencer && m_announced;
        std::vector<pollfd> descriptors;
        if (m_wake >= 0) descriptors.push_back({m_wake, POLLIN, 0});
        if (listening) {
            const int count = snd_seq_poll_descriptors_count(m_sequencer, POLLIN);
            const size_t first = descriptors.size();
            descriptors.resize(first + size_t(std::max(count, 0)));
            snd_seq_poll_descriptors(m_sequencer, descriptors.data() + first, unsigned(count),
                                     POLLIN);
        }
        // Without announcements to wait on (or a way to be woken), look again after a while.
        const int timeout = listening && m_wake >= 0 ? -1 : int(kRetryInterval.count());
        // An interrupted poll() is treated like a wake-up: the stop flag is checked, and the
        // non-blocking read below copes with an empty queue.
        if (::poll(descriptors.data(), nfds_t(descriptors.size()), timeout) < 0 && errno != EINTR)
            return false;
        if (m_stopped) break;
        // A sequencer that has just become available counts as a change, since it may already have
        // clients.
        if (!m_sequencer) {
            if (open()) return true;
        } else if (!listening || readAnnouncements()) {
            return true;
        }
    }
    return false;
}

void HVXAlsaSequencerPorts::stop() {
    // The flag is set before the write, so a thread woken by the eventfd finds it true. Neither is
    // reset, so later waits also end at once.
    m_stopped = true;
    const std::uint64_t one = 1;
    if (m_wake >= 0) (void)!::write(m_wake, &one, sizeof one);
}
