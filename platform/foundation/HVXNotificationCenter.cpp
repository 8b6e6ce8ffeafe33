/*
 * Delivers notifications to registered blocks, either at once through post() or later through a
 * queue flushed by the application's event loop. Each observation is an Entry shared between its
 * token and the centre's list; post() selects the matching entries and calls them one by one. The
 * centre's lock guards the lists, while each entry's own lock tracks whether it is active and
 * which threads are inside its block. Neither lock is held while a block runs, so blocks can post,
 * add observers or reset tokens.
 */
#include "HVXNotificationCenter.h"

#include <QCoreApplication>
#include <algorithm>
#include <condition_variable>
#include <thread>

#include "platform/assert/HVXAssert.h"

struct HVXNotificationObserver::Entry {
    QString name;
    const QObject* object = nullptr;
    HVXNotificationCenter::Block block;
    std::weak_ptr<HVXNotificationCenter*> centerAlive;

    std::mutex lock;
    std::condition_variable callsEnded;
    bool active = true;
    // Threads currently inside the block; one entry per call.
    std::vector<std::thread::id> callers;

    bool matches(const HVXNotification& notification) const {
        return (name.isEmpty() || name == notification.name()) &&
               (!object || object == notification.object());
    }

    void deliver(const HVXNotification& notification) {
        {
            std::lock_guard<std::mutex> guard(lock);
            // The entry may have been ended after post() selected it. Testing active and recording
            // the caller under one lock means deactivate() either prevents the call or sees it and
            // waits.
            if (!active) return;
            callers.push_back(std::this_thread::get_id());
        }
        block(notification);
        std::lock_guard<std::mutex> guard(lock);
        // Removes a single element, because a block that posts a matching notification can be on
        // this thread more than once.
        callers.erase(std::find(callers.begin(), callers.end(), std::this_thread::get_id()));
        callsEnded.notify_all();
    }

    // Ends the observation; waits for calls running on other threads.
    void deactivate() {
        std::unique_lock<std::mutex> guard(lock);
        active = false;
        const std::thread::id self = std::this_thread::get_id();
        // Calls on this thread are left out, since waiting for them from inside the block would
        // never end. With callers {A, B} and a reset on A, the wait ends once B is gone, leaving
        // {A}.
        callsEnded.wait(guard, [&] {
            return std::all_of(callers.begin(), callers.end(),
                               [&](std::thread::id id) { return id == self; });
        });
    }
};

HVXNotificationObserver& HVXNotificationObserver::operator=(
    HVXNotificationObserver&& other) noexcept {
    if (this != &other) {
        // End the current observation first; otherwise its entry would stay active in the centre's
        // list with no token to remove it.
        reset();
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

HVXNotificationObserver::~HVXNotificationObserver() { reset(); }

void HVXNotificationObserver::reset() {
    if (!m_entry) return;
    const std::shared_ptr<Entry> entry = std::move(m_entry);
    // Must come before the centre's lock is taken: a block still running may need that lock to
    // post or add an observer, and the wait would then never end.
    entry->deactivate();
    if (const auto alive = entry->centerAlive.lock()) {
        HVXNotificationCenter* center = *alive;
        std::lock_guard<std::mutex> guard(center->m_lock);
        std::erase(center->m_entries, entry);
    }
}

HVXNotificationCenter::HVXNotificationCenter()
    : m_alive(std::make_shared<HVXNotificationCenter*>(this)) {}

HVXNotificationCenter::~HVXNotificationCenter() = default;

HVXNotificationCenter& HVXNotificationCenter::defaultCenter() {
    static HVXNotificationCenter center;
    return center;
}

HVXNotificationObserver HVXNotificationCenter::addObserver(const QString& name,
                                                           const QObject* object, Block block) {
    auto entry = std::make_shared<HVXNotificationObserver::Entry>();
    entry->name = name;
    entry->object = object;
    entry->block = std::move(block);
    entry->centerAlive = m_alive;
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.push_back(entry);
    return HVXNotificationObserver(std::move(entry));
}

void HVXNotificationCenter::post(const HVXNotification& notification) {
    // The shared pointers keep the entries alive during delivery, even if a block resets its
    // token. An observer added by a block does not receive the notification being delivered.
    std::vector<std::shared_ptr<HVXNotificationObserver::Entry>> targets;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& entry : m_entries) {
            if (entry->matches(notification)) targets.push_back(entry);
        }
    }
    for (const auto& entry : targets) entry->deliver(notification);
}

void HVXNotificationCenter::post(const QString& name, QObject* object,
                                 const QVariantMap& userInfo) {
    post(HVXNotification(name, object, userInfo));
}

void HVXNotificationCenter::enqueueWhenIdle(const QString& name, QObject* object,
                                            const QVariantMap& userInfo) {
    QCoreApplication* application = QCoreApplication::instance();
    HVX_ASSERT(application != nullptr);
    std::lock_guard<std::mutex> guard(m_lock);
    const bool queued = std::any_of(m_pending.begin(), m_pending.end(), [&](const Pending& p) {
        return p.name == name && p.key == object;
    });
    // The earlier entry stays as it is, so the userInfo of this later call is discarded.
    if (queued) return;
    m_pending.push_back(Pending{name, object, object, userInfo});
    // One flush takes the whole list, so three different names queued before it runs need one
    // event, not three.
    if (m_flushScheduled) return;
    m_flushScheduled = true;
    // Queued behind the events already waiting, so a burst of posts in one turn is one delivery.
    QMetaObject::invokeMethod(
        application,
        [alive = std::weak_ptr<HVXNotificationCenter*>(m_alive)] {
            if (const auto center = alive.lock()) (*center)->flushWhenIdle();
        },
        Qt::QueuedConnection);
}

void HVXNotificationCenter::flushWhenIdle() {
    std::vector<Pending> pending;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Emptying the list and clearing the flag under the same lock lets a block enqueue again
        // during the flush; that notification goes into a new flush.
        pending.swap(m_pending);
        m_flushScheduled = false;
    }
    for (const Pending& p : pending) {
        // key still holds the address after the QPointer has become null, which tells a destroyed
        // sender from a notification queued without one.
        if (p.key && !p.object) continue;
        post(HVXNotification(p.name, p.object.data(), p.userInfo));
    }
}
