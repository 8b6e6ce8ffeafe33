#pragma once
/*
 * HVXGoogleAnalyticsClient: the analytics sender. A hit is a Measurement Protocol hit type
 * (0 page view, 1 screen view, 2 event, 6 exception, ...) with its parameters.
 *
 * - A disabled client drops every hit. An enabled one encodes the hit as one form-encoded
 *   Measurement Protocol line (tracking id, application name, client id, hit type, parameters)
 *   and appends it to the process-wide queue (at most kMaxQueuedHits; the oldest go first).
 * - Queued hits leave only under the toolkit's sending rule (HVXToolkitSending.h), posted one by
 *   one to the address of "analytics server". A hit is dropped from the queue once answered with
 *   a 2xx status; any other outcome stops the flush and keeps it and the rest queued.
 * - logEvent queues and then flushes in the background; sendQueuedAnalytics flushes in the
 *   background; flushQueuedAnalytics flushes on the calling thread. Only one flush runs at a time.
 * - The synchronous logEvent posts the hit before it returns, bounded by kSynchronousTimeout
 *   seconds; when it cannot be sent it stays queued.
 * Thread-safe.
 */
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <mutex>

class HVXGoogleAnalyticsClient {
public:
    static constexpr int kMaxQueuedHits = 1000;
    static constexpr double kSynchronousTimeout = 1.0;
    static constexpr double kTimeout = 10.0;

    HVXGoogleAnalyticsClient() = default;

    void setTrackingID(const QString& trackingID);
    void setApplicationName(const QString& name);
    void setEnabled(bool enabled);
    bool isEnabled() const;

    void logEvent(int hitType, const QVariantMap& values);
    void logEvent(int hitType, const QVariantMap& values, bool nonInteractive, bool synchronous);

    static void sendQueuedAnalytics();
    // Returns how many hits left the queue.
    static int flushQueuedAnalytics();
    static QList<QByteArray> queuedHits();
    static void discardQueuedHits();

private:
    QByteArray encode(int hitType, const QVariantMap& values, bool nonInteractive) const;

    mutable std::mutex m_lock;
    QString m_trackingID;
    QString m_applicationName;
    bool m_enabled = false;
};
