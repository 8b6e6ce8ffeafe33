// The device manager's lists follow the port source from a thread of their own: devices plugged
// in and out are announced on the main thread, which never reads the source.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <condition_variable>
#include <mutex>

#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/midi/HVXAlsaMIDIDeviceManager.h"

namespace {

// A source whose clients the test sets; each setting is one change.
class StandInPorts : public HVXMIDIPortSource {
public:
    std::vector<HVXMIDIClientPorts> clients() override {
        std::lock_guard lock(m_mutex);
        ++m_readings;
        if (HVXDispatchQueue::isMainThread()) m_readOnMainThread = true;
        return m_clients;
    }
    bool waitForChange() override {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        m_changed.wait(lock, [this] { return m_pendingChange || m_stopped; });
        m_waiting = false;
        m_pendingChange = false;
        return !m_stopped;
    }
    void stop() override {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }

    void plug(std::vector<HVXMIDIClientPorts> clients) {
        std::lock_guard lock(m_mutex);
        m_clients = std::move(clients);
        m_pendingChange = true;
        m_changed.notify_all();
    }
    // The source was read this often and the watcher waits for the next change.
    bool settledAfter(int readings) {
        std::lock_guard lock(m_mutex);
        return m_waiting && !m_pendingChange && m_readings == readings;
    }
    bool wasReadOnMainThread() {
        std::lock_guard lock(m_mutex);
        return m_readOnMainThread;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<HVXMIDIClientPorts> m_clients;
    int m_readings = 0;
    bool m_waiting = false;
    bool m_pendingChange = false;
    bool m_stopped = false;
    bool m_readOnMainThread = false;
};

bool waitFor(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

HVXMIDIEndpoint endpoint(int client, int port, bool destination, const char* name) {
    return {HVXMIDIEndpointID(client, port, destination), name, name};
}

const HVXMIDIClientPorts kKeyboard{
    20, QStringLiteral("Keystation"), true, {{endpoint(20, 0, false, "Keystation MIDI 1")}, {}}};
const HVXMIDIClientPorts kVirtualPort{
    128,
    QStringLiteral("Sequencer"),
    false,
    {{endpoint(128, 0, false, "Out")}, {endpoint(128, 0, true, "In")}}};

}  // namespace

TEST(HVXAlsaMIDIDeviceManager, PluggedDevicesAreAnnouncedOnTheMainThreadWithoutItReadingPorts) {
    auto owned = std::make_unique<StandInPorts>();
    StandInPorts& ports = *owned;
    QStringList announced;
    HVXNotificationCenter& center = HVXNotificationCenter::defaultCenter();
    std::vector<HVXNotificationObserver> observers;
    for (const QString& name :
         {HVXMIDIDeviceWasAddedNotification, HVXMIDIDeviceWasRemovedNotification,
          HVXMIDIVirtualEndpointWasAddedNotification,
          HVXMIDIVirtualEndpointWasRemovedNotification}) {
        observers.push_back(center.addObserver(name, nullptr, [&](const HVXNotification& n) {
            EXPECT_TRUE(HVXDispatchQueue::isMainThread());
            announced << n.name();
        }));
    }
    HVXAlsaMIDIDeviceManager manager(std::move(owned));
    HVXMIDIDeviceRef keyboard;
    int readings = 1;
    // Each row: what is plugged in, then what the lists and the announcements are once taken in.
    const struct {
        const char* label;
        std::vector<HVXMIDIClientPorts> clients;
        size_t devices;
        size_t virtualEndpoints;
        QStringList announced;
    } rows[] = {
        {"a keyboard and a program's ports",
         {kKeyboard, kVirtualPort},
         1,
         2,
         {HVXMIDIDeviceWasAddedNotification, HVXMIDIVirtualEndpointWasAddedNotification,
          HVXMIDIVirtualEndpointWasAddedNotification}},
        {"the same again", {kKeyboard, kVirtualPort}, 1, 2, {}},
        {"the keyboard unplugged", {kVirtualPort}, 0, 2, {HVXMIDIDeviceWasRemovedNotification}},
        {"the program's ports gone, the keyboard back",
         {kKeyboard},
         1,
         0,
         {HVXMIDIVirtualEndpointWasRemovedNotification,
          HVXMIDIVirtualEndpointWasRemovedNotification, HVXMIDIDeviceWasAddedNotification}},
    };
    ASSERT_TRUE(waitFor([&] { return ports.settledAfter(readings); }));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        announced.clear();
        ports.plug(row.clients);
        ASSERT_TRUE(waitFor([&] { return ports.settledAfter(readings + 1); }));
        ++readings;
        // The reading was handed to the main thread before the watcher waited again.
        QCoreApplication::sendPostedEvents(&manager);
        EXPECT_EQ(manager.availableDevices().size(), row.devices);
        EXPECT_EQ(manager.virtualSources().size() + manager.virtualDestinations().size(),
                  row.virtualEndpoints);
        EXPECT_EQ(announced, row.announced);
    }
    EXPECT_FALSE(ports.wasReadOnMainThread());
}

// Over the real sequencer, or none: the manager starts and ends without waiting on the machine.
TEST(HVXAlsaMIDIDeviceManager, TheSequencersManagerEndsAtOnce) {
    auto manager = std::make_unique<HVXAlsaMIDIDeviceManager>();
    if (!QFile::exists(QStringLiteral("/dev/snd/seq")))
        EXPECT_TRUE(manager->availableDevices().empty());
    manager.reset();
}
