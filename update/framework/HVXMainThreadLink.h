#pragma once
/*
 * HVXMainThreadLink: how work on another thread hands results back to an object of the main
 * thread. post() queues a call on the receiver's thread from any thread; once the link is
 * severed (by the receiver's owner, before the receiver goes), calls are dropped, so a worker
 * that outlives its owner never reaches it.
 */
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

class HVXMainThreadLink {
public:
    static std::shared_ptr<HVXMainThreadLink> make(QObject* receiver) {
        return std::shared_ptr<HVXMainThreadLink>(new HVXMainThreadLink(receiver));
    }

    void post(std::function<void()> call) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_receiver)
            QMetaObject::invokeMethod(m_receiver, std::move(call), Qt::QueuedConnection);
    }

    void sever() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_receiver = nullptr;
    }

private:
    explicit HVXMainThreadLink(QObject* receiver) : m_receiver(receiver) {}

    std::mutex m_lock;
    QObject* m_receiver;
};
