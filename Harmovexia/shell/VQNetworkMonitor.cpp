/*
 * Turns the raw reachability callbacks for one host into notifications, letting bursts settle
 * first. A host name starts the reachability source, whose callbacks arrive in
 * reachabilityChanged; the first is posted directly and later ones go through the delayed
 * performer. Stopping ends both the source and any post still waiting, so nothing held back for an
 * old host is posted after a change of name.
 */
#include "VQNetworkMonitor.h"

#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXNotificationCenter.h"

namespace {

class TimerPerformer : public VQDelayedPerformer {
public:
    TimerPerformer() {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The block is moved out before it runs, so it can schedule another one without
            // overwriting itself.
            auto block = std::move(m_block);
            m_block = nullptr;
            if (block) block();
        });
    }
    void performAfter(std::chrono::milliseconds delay, std::function<void()> block) override {
        // There is one slot: a new block replaces a waiting one and restarts the timer.
        m_block = std::move(block);
        m_timer.start(delay);
    }
    void cancelAll() override {
        m_timer.stop();
        m_block = nullptr;
    }

private:
    QTimer m_timer;
    std::function<void()> m_block;
};

}  // namespace

VQNetworkMonitor& VQNetworkMonitor::sharedMonitor() {
    static VQNetworkMonitor monitor;
    return monitor;
}

VQNetworkMonitor::VQNetworkMonitor(std::unique_ptr<HVXReachability> reachability,
                                   std::unique_ptr<VQDelayedPerformer> performer)
    : m_reachability(reachability ? std::move(reachability) : std::make_unique<HVXReachability>()),
      m_performer(performer ? std::move(performer) : std::make_unique<TimerPerformer>()) {}

VQNetworkMonitor::~VQNetworkMonitor() {
    stopMonitoring();
    m_hostName.reset();
}

void VQNetworkMonitor::setHostName(const std::optional<QString>& hostName) {
    // An equal name is skipped only while monitoring, so setting the same name after a failed
    // start tries again.
    if (m_monitoring && hostName == m_hostName) return;
    stopMonitoring();
    m_hostName = hostName;
    startMonitoring();
}

void VQNetworkMonitor::startMonitoring() {
    if (!m_hostName || m_hostName->isEmpty()) return;
    // Set before the source starts, so that even a callback made during start counts as the first.
    m_firstCallback = true;
    if (!m_reachability->start(*m_hostName,
                               [this](quint32 flags) { reachabilityChanged(flags); })) {
        HVXLog(QStringLiteral("Reachability monitoring of '%1' failed").arg(*m_hostName));
        return;
    }
    m_monitoring = true;
}

void VQNetworkMonitor::stopMonitoring() {
    if (!m_monitoring) return;
    m_reachability->stop();
    m_performer->cancelAll();
    m_monitoring = false;
}

void VQNetworkMonitor::postReachabilityNotificationWithFlags(quint32 flags) {
    HVXNotificationCenter::defaultCenter().post(VQReachabilityChanged, this,
                                                {{VQReachabilityFlagsKey, flags}});
}

void VQNetworkMonitor::reachabilityChanged(quint32 flags) {
    if (m_firstCallback) {
        m_firstCallback = false;
        postReachabilityNotificationWithFlags(flags);
        return;
    }
    m_performer->cancelAll();
    // With changes at 0 s and 5 s, the first wait is cancelled and only the second flags are
    // posted, at 13 s.
    m_performer->performAfter(kQuietPeriod,
                              [this, flags] { postReachabilityNotificationWithFlags(flags); });
}
