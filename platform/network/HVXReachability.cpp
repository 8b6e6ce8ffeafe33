/*
 * Watches one host through a single queued answer, the system's change signal or repeated name
 * lookups. Whatever the source, results go through answer(), which passes on changes only. start()
 * runs stop() first, so the previous callback and last result are gone before a new watch is set
 * up.
 */
#include "HVXReachability.h"

#include <QHostInfo>
#include <QNetworkInformation>

#include "platform/toolkit/HVXLoader.h"

HVXReachability::HVXReachability(QObject* parent) : QObject(parent) {
    m_probeTimer.setInterval(kProbeInterval);
    connect(&m_probeTimer, &QTimer::timeout, this, &HVXReachability::probe);
}

HVXReachability::~HVXReachability() { stop(); }

bool HVXReachability::isLoopbackHost(const QString& host) {
    return HVXLoader::isLoopbackHost(host);
}

bool HVXReachability::start(const QString& host, Callback callback) {
    stop();
    if (host.isEmpty()) return false;
    m_host = host;
    m_callback = std::move(callback);
    if (isLoopbackHost(host)) {
        QMetaObject::invokeMethod(
            this, [this] { answer(kReachable); }, Qt::QueuedConnection);
        return true;
    }
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation* information = QNetworkInformation::instance();
        const auto report = [this](QNetworkInformation::Reachability reachability) {
            answer(reachability == QNetworkInformation::Reachability::Online ? kReachable : 0);
        };
        m_systemConnection =
            connect(information, &QNetworkInformation::reachabilityChanged, this, report);
        // The signal tells of changes only, so the present state is reported once, queued so that
        // start() returns before the callback runs.
        QMetaObject::invokeMethod(
            this, [report, information] { report(information->reachability()); },
            Qt::QueuedConnection);
        return true;
    }
    probe();
    m_probeTimer.start();
    return true;
}

void HVXReachability::stop() {
    disconnect(m_systemConnection);
    m_probeTimer.stop();
    if (m_lookupID >= 0) QHostInfo::abortHostLookup(m_lookupID);
    m_lookupID = -1;
    m_callback = nullptr;
    m_lastFlags.reset();
    m_host.clear();
}

void HVXReachability::answer(quint32 flags) {
    // An empty m_lastFlags equals no value, so the first answer passes even when it is 0; outcomes
    // 2, 2, 0 give two calls, 2 and 0.
    if (!m_callback || m_lastFlags == flags) return;
    m_lastFlags = flags;
    m_callback(flags);
}

void HVXReachability::probe() {
    // A lookup slower than the timer is left to finish rather than doubled.
    if (m_lookupID >= 0) return;
    m_lookupID = QHostInfo::lookupHost(m_host, this, [this](const QHostInfo& info) {
        m_lookupID = -1;
        answer(info.error() == QHostInfo::NoError && !info.addresses().isEmpty() ? kReachable : 0);
    });
}
