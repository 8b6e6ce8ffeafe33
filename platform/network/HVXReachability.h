#pragma once
/*
 * HVXReachability: whether one host can be reached, as reachability flags (kReachable 2,
 * kConnectionRequired 4; available means flags & 6 == 2).
 *
 * - A loopback host ("localhost", 127.0.0.0/8, ::1) is always reachable: one answer at start.
 * - Otherwise the system's network information is used where a backend reports reachability
 *   (an answer at start and one per change); without one the host name is resolved at start and
 *   every kProbeInterval, and each change of the outcome is an answer.
 * start() returns false (nothing will be answered) when the host is empty. Main thread; answers
 * arrive through the main event loop.
 */
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class HVXReachability : public QObject {
    Q_OBJECT
public:
    static constexpr quint32 kReachable = 2;
    static constexpr quint32 kConnectionRequired = 4;
    static constexpr int kProbeInterval = 30000;
    using Callback = std::function<void(quint32 flags)>;

    explicit HVXReachability(QObject* parent = nullptr);
    ~HVXReachability() override;

    virtual bool start(const QString& host, Callback callback);
    virtual void stop();

    static bool isLoopbackHost(const QString& host);

private:
    void answer(quint32 flags);
    void probe();

    QString m_host;
    Callback m_callback;
    std::optional<quint32> m_lastFlags;
    QTimer m_probeTimer;
    QMetaObject::Connection m_systemConnection;
    int m_lookupID = -1;
};
