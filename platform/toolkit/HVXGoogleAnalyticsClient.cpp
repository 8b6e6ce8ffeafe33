/*
 * Turns analytics hits into form-encoded lines and delivers them through one queue that all
 * clients in the process share. An ordinary hit is encoded, queued and then flushed by a detached
 * thread; a synchronous one is posted directly and queued only if that fails. A flush sends from
 * the front of the queue and removes a hit after it has been accepted, so a failure leaves the
 * rest in order. Two kinds of lock are involved: each client's own mutex guards its settings, and
 * the queue's mutex guards the hits and is not held during network traffic.
 */
#include "HVXGoogleAnalyticsClient.h"

#include <QUrlQuery>
#include <QUuid>
#include <atomic>
#include <deque>
#include <thread>

#include "HVXLoader.h"
#include "HVXToolkitSending.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

const QString kClientIDKey = QStringLiteral("analytics client id");

struct HitQueue {
    std::mutex lock;
    std::deque<QByteArray> hits;
    // Set while a flush runs. It is separate from the lock because a flush gives up the lock
    // during each post.
    std::atomic<bool> flushing{false};
};

HitQueue& hitQueue() {
    static HitQueue queue;
    return queue;
}

QString hitTypeName(int hitType) {
    static const char* const kNames[] = {"pageview", "screenview", "event",     "transaction",
                                         "item",     "social",     "exception", "timing"};
    // The number is an index into the eight names, so -1 or 8 would read outside the table; both
    // become "event".
    if (hitType < 0 || hitType >= int(std::size(kNames))) return QStringLiteral("event");
    return QString::fromLatin1(kNames[hitType]);
}

QString clientID() {
    static std::once_flag once;
    static QString identifier;
    // Hits may be encoded on several threads at once. Running this once keeps two of them from
    // each creating and storing a different identifier on first use.
    std::call_once(once, [] {
        HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
        identifier = defaults.stringForKey(kClientIDKey);
        if (identifier.isEmpty()) {
            identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
            defaults.setObject(kClientIDKey, identifier);
        }
    });
    return identifier;
}

void enqueue(const QByteArray& hit) {
    HitQueue& queue = hitQueue();
    std::lock_guard<std::mutex> guard(queue.lock);
    queue.hits.push_back(hit);
    // With 1000 hits waiting, the 1001st is added and the oldest is dropped, so the newest hit is
    // the one kept.
    while (queue.hits.size() > size_t(HVXGoogleAnalyticsClient::kMaxQueuedHits))
        queue.hits.pop_front();
}

bool post(const QUrl& url, const QByteArray& hit, double timeout) {
    HVXURLRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = hit;
    request.timeoutInterval = timeout;
    const auto loader = HVXLoader::loader();
    // Only the status matters, so the answer's body is capped at 64 KiB. A longer one makes
    // loadRequest fail, and the hit then counts as not sent. The loader makes a single attempt by
    // default, so the timeout bounds the whole post.
    loader->setMaxBodySize(64 * 1024);
    return loader->loadRequest(request) && loader->HTTPStatusCode() >= 200 &&
           loader->HTTPStatusCode() < 300;
}

}  // namespace

void HVXGoogleAnalyticsClient::setTrackingID(const QString& trackingID) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_trackingID = trackingID;
}

void HVXGoogleAnalyticsClient::setApplicationName(const QString& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_applicationName = name;
}

void HVXGoogleAnalyticsClient::setEnabled(bool enabled) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_enabled = enabled;
}

bool HVXGoogleAnalyticsClient::isEnabled() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_enabled;
}

void HVXGoogleAnalyticsClient::logEvent(int hitType, const QVariantMap& values) {
    logEvent(hitType, values, false, false);
}

void HVXGoogleAnalyticsClient::logEvent(int hitType, const QVariantMap& values, bool nonInteractive,
                                        bool synchronous) {
    if (!isEnabled()) return;
    // encode takes m_lock itself, and the mutex is not recursive, so it must be called without
    // that lock held. isEnabled has already released it here.
    const QByteArray hit = encode(hitType, values, nonInteractive);
    if (synchronous) {
        const auto url = HVXToolkitSending::allowedDestination(HVXAnalyticsServerKey);
        // This post does not wait for the queue, so the hit can arrive ahead of older ones. After
        // a failure it joins the end of the queue and waits for the next flush, as none is started
        // here.
        if (!url || !post(*url, hit, kSynchronousTimeout)) enqueue(hit);
        return;
    }
    enqueue(hit);
    sendQueuedAnalytics();
}

void HVXGoogleAnalyticsClient::sendQueuedAnalytics() {
    if (!HVXToolkitSending::allowedDestination(HVXAnalyticsServerKey)) return;
    // Detached so that quitting never waits on a collector that does not answer.
    std::thread([] { flushQueuedAnalytics(); }).detach();
}

int HVXGoogleAnalyticsClient::flushQueuedAnalytics() {
    HitQueue& queue = hitQueue();
    // exchange sets the flag and reads its old value in one step, so of two threads arriving
    // together just one goes on. The other returns 0 at once without waiting for the running
    // flush.
    if (queue.flushing.exchange(true)) return 0;
    int sent = 0;
    while (true) {
        // Asked again for each hit, so a destination that is no longer allowed ends the flush
        // before the next post.
        const auto url = HVXToolkitSending::allowedDestination(HVXAnalyticsServerKey);
        QByteArray hit;
        {
            std::lock_guard<std::mutex> guard(queue.lock);
            if (!url || queue.hits.empty()) break;
            // The hit is copied and left in the queue while it is posted. Other threads can keep
            // adding hits during a slow post, and a failed one needs no putting back.
            hit = queue.hits.front();
        }
        if (!post(*url, hit, kTimeout)) break;
        std::lock_guard<std::mutex> guard(queue.lock);
        // The queue may have changed during the post. If it was full and a new hit pushed this one
        // out, the front is now a different hit that has not been sent, and popping it blindly
        // would lose it.
        if (!queue.hits.empty() && queue.hits.front() == hit) queue.hits.pop_front();
        ++sent;
    }
    queue.flushing = false;
    return sent;
}

QList<QByteArray> HVXGoogleAnalyticsClient::queuedHits() {
    HitQueue& queue = hitQueue();
    std::lock_guard<std::mutex> guard(queue.lock);
    return QList<QByteArray>(queue.hits.begin(), queue.hits.end());
}

void HVXGoogleAnalyticsClient::discardQueuedHits() {
    HitQueue& queue = hitQueue();
    std::lock_guard<std::mutex> guard(queue.lock);
    queue.hits.clear();
}

QByteArray HVXGoogleAnalyticsClient::encode(int hitType, const QVariantMap& values,
                                            bool nonInteractive) const {
    QUrlQuery query;
    {
        // Both settings are read under one lock; it ends before clientID, which may have to read
        // and write the user defaults.
        std::lock_guard<std::mutex> guard(m_lock);
        query.addQueryItem(QStringLiteral("v"), QStringLiteral("1"));
        query.addQueryItem(QStringLiteral("tid"), m_trackingID);
        query.addQueryItem(QStringLiteral("an"), m_applicationName);
    }
    query.addQueryItem(QStringLiteral("cid"), clientID());
    query.addQueryItem(QStringLiteral("t"), hitTypeName(hitType));
    if (nonInteractive) query.addQueryItem(QStringLiteral("ni"), QStringLiteral("1"));
    // addQueryItem appends and does not replace, so a parameter named like one of the fixed keys,
    // such as "t", would appear a second time.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        query.addQueryItem(it.key(), it.value().toString());
    return query.toString(QUrl::FullyEncoded).toUtf8();
}
