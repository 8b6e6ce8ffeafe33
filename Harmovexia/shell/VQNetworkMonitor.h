#pragma once
/*
 * VQNetworkMonitor: follows whether one host can be reached and posts VQReachabilityChanged
 * (object: the monitor; user info "SCNetworkConnectionFlags": the flags as a quint32) on the
 * default notification centre. The first answer after monitoring starts is posted at once; later
 * ones after 8 s without a further change, so a burst posts only its last flags.
 *
 * The reachability source and the delayed perform are injectable (tests give fakes with their
 * own clock). Main thread.
 */
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/network/HVXReachability.h"

inline const QString VQReachabilityChanged = QStringLiteral("VQReachabilityChanged");
inline const QString VQReachabilityFlagsKey = QStringLiteral("SCNetworkConnectionFlags");

// Runs a block after a delay; cancelAll drops every block not yet run.
class VQDelayedPerformer {
public:
    virtual ~VQDelayedPerformer() = default;
    virtual void performAfter(std::chrono::milliseconds delay, std::function<void()> block) = 0;
    virtual void cancelAll() = 0;
};

class VQNetworkMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kQuietPeriod{8000};

    static VQNetworkMonitor& sharedMonitor();

    explicit VQNetworkMonitor(std::unique_ptr<HVXReachability> reachability = nullptr,
                              std::unique_ptr<VQDelayedPerformer> performer = nullptr);
    ~VQNetworkMonitor() override;

    // An equal host name changes nothing; another stops monitoring, stores it and starts again.
    void setHostName(const std::optional<QString>& hostName);
    const std::optional<QString>& hostName() const { return m_hostName; }
    void startMonitoring();
    void stopMonitoring();
    void postReachabilityNotificationWithFlags(quint32 flags);
    bool firstCallback() const { return m_firstCallback; }
    void setFirstCallback(bool first) { m_firstCallback = first; }

private:
    void reachabilityChanged(quint32 flags);

    std::optional<QString> m_hostName;
    std::unique_ptr<HVXReachability> m_reachability;
    std::unique_ptr<VQDelayedPerformer> m_performer;
    bool m_monitoring = false;
    bool m_firstCallback = false;
};
