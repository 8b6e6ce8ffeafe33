#pragma once
/*
 * HVXNotificationCenter: the process-wide notification centre.
 *
 * - A notification is a name, an optional sender (a QObject, compared by identity) and a
 *   user-info map.
 * - post() delivers synchronously on the posting thread, to every observer whose name matches
 *   (an empty name observes every name) and whose sender matches (a null sender observes every
 *   sender), in the order the observers were added.
 * - addObserver() returns an HVXNotificationObserver token; the observation lasts until the token
 *   is destroyed or reset. A token may be destroyed from inside its own block. Destroying it on
 *   one thread while its block runs on another waits until that call has returned, so a block
 *   never runs after its token is gone (a block must therefore not wait for the thread that
 *   destroys its token).
 * - enqueueWhenIdle() is the when-idle queue of the main thread: callable from any thread, it
 *   keeps at most one pending notification per (name, sender) pair (the first one queued wins)
 *   and posts the pending ones on the main thread once the event loop has handled what was
 *   already queued. A notification whose sender has been destroyed meanwhile is dropped.
 */
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class HVXNotification {
public:
    HVXNotification() = default;
    HVXNotification(QString name, QObject* object = nullptr, QVariantMap userInfo = {})
        : m_name(std::move(name)), m_object(object), m_userInfo(std::move(userInfo)) {}

    const QString& name() const { return m_name; }
    // The sender; borrowed for the duration of the delivery.
    QObject* object() const { return m_object; }
    const QVariantMap& userInfo() const { return m_userInfo; }

private:
    QString m_name;
    QObject* m_object = nullptr;
    QVariantMap m_userInfo;
};

class HVXNotificationCenter;

// Move-only token of one observation; the observation ends when the token is destroyed or reset.
class HVXNotificationObserver {
public:
    struct Entry;

    HVXNotificationObserver() = default;
    HVXNotificationObserver(HVXNotificationObserver&& other) noexcept = default;
    HVXNotificationObserver& operator=(HVXNotificationObserver&& other) noexcept;
    HVXNotificationObserver(const HVXNotificationObserver&) = delete;
    HVXNotificationObserver& operator=(const HVXNotificationObserver&) = delete;
    ~HVXNotificationObserver();

    void reset();
    bool isActive() const { return bool(m_entry); }

private:
    friend class HVXNotificationCenter;
    explicit HVXNotificationObserver(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}

    std::shared_ptr<Entry> m_entry;
};

class HVXNotificationCenter {
public:
    using Block = std::function<void(const HVXNotification&)>;

    HVXNotificationCenter();
    ~HVXNotificationCenter();
    HVXNotificationCenter(const HVXNotificationCenter&) = delete;
    HVXNotificationCenter& operator=(const HVXNotificationCenter&) = delete;

    static HVXNotificationCenter& defaultCenter();

    // name empty: every name; object null: every sender.
    [[nodiscard]] HVXNotificationObserver addObserver(const QString& name, const QObject* object,
                                                      Block block);

    void post(const HVXNotification& notification);
    void post(const QString& name, QObject* object = nullptr, const QVariantMap& userInfo = {});

    void enqueueWhenIdle(const QString& name, QObject* object = nullptr,
                         const QVariantMap& userInfo = {});

private:
    friend class HVXNotificationObserver;

    struct Pending {
        QString name;
        const QObject* key = nullptr;
        QPointer<QObject> object;
        QVariantMap userInfo;
    };

    void flushWhenIdle();

    std::mutex m_lock;
    std::vector<std::shared_ptr<HVXNotificationObserver::Entry>> m_entries;
    std::vector<Pending> m_pending;
    bool m_flushScheduled = false;
    // Guards the queued flush against a centre destroyed before the event loop reaches it.
    std::shared_ptr<HVXNotificationCenter*> m_alive;
};
