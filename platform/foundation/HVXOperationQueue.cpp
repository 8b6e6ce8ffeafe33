/*
 * Operations wait in one list and move to a second one when they are handed over to run, both
 * guarded by one lock. schedule() makes that move as far as the width allows, and is called here
 * when an operation is added, when one ends and when the width changes. A background queue hands
 * operations to its thread pool, the main queue posts them to the application's event loop.
 * Signals, starts and cancels happen with the lock released, because the mutex is not recursive
 * and they may lead back into the queue.
 */
#include "HVXOperationQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

#include "HVXDispatchQueue.h"
#include "HVXFoundationLog.h"
#include "platform/assert/HVXAssert.h"

int HVXOperationQueue::defaultMaxConcurrentOperationCount() {
    return std::max(1, QThread::idealThreadCount());
}

HVXOperationQueue::HVXOperationQueue(const QString& name, int maxConcurrentOperationCount)
    : m_name(name),
      m_onMainThread(false),
      m_width(std::max(1, maxConcurrentOperationCount)),
      m_pool(std::make_unique<QThreadPool>()) {
    m_pool->setMaxThreadCount(m_width);
}

// m_pool stays null here, so code that touches the pool has to check m_onMainThread first.
HVXOperationQueue::HVXOperationQueue(MainThreadTag)
    : m_name(QStringLiteral("main")), m_onMainThread(true), m_width(1) {}

HVXOperationQueue::~HVXOperationQueue() {
    if (m_onMainThread) {
        // The process is ending; the event loop that would run these is gone.
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& operation : m_pending) operation->detach();
        return;
    }
    cancelAllOperations();
    // Destroying the queue from one of its own operations would block here for ever, since that
    // operation stays in m_executing until it returns.
    waitUntilAllOperationsAreFinished();
    // An operation leaves m_executing before its worker is done with operationFinished(), so the
    // wait above can end while that worker still uses the queue. The members must outlive it.
    m_pool->waitForDone();
}

HVXOperationQueue& HVXOperationQueue::mainQueue() {
    static HVXOperationQueue queue{MainThreadTag{}};
    return queue;
}

int HVXOperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_width;
}

void HVXOperationQueue::setMaxConcurrentOperationCount(int count) {
    if (m_onMainThread) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_width = std::max(1, count);
        m_pool->setMaxThreadCount(m_width);
    }
    // Widening may make room for waiting operations. Narrowing interrupts nothing: going from 4 to
    // 2 with 3 running, no operation starts until two have ended.
    schedule();
}

void HVXOperationQueue::addOperation(const std::shared_ptr<HVXOperation>& operation) {
    if (!operation) return;
    if (!operation->attach(this)) {
        HVXLog(QStringLiteral("%1 refused an operation that is already queued or finished")
                   .arg(m_name.isEmpty() ? QStringLiteral("operation queue") : m_name));
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending.push_back(operation);
    }
    emit operationCountChanged();
    schedule();
}

void HVXOperationQueue::addOperations(const std::vector<std::shared_ptr<HVXOperation>>& operations,
                                      bool waitUntilFinished) {
    for (const auto& operation : operations) addOperation(operation);
    if (!waitUntilFinished) return;
    // Operations that addOperation() refused are waited for as well; null entries are skipped.
    for (const auto& operation : operations) {
        if (operation) operation->waitUntilFinished();
    }
}

void HVXOperationQueue::addOperationWithBlock(std::function<void()> block) {
    addOperation(HVXBlockOperation::blockOperationWithBlock(std::move(block)));
}

std::vector<std::shared_ptr<HVXOperation>> HVXOperationQueue::operations() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::shared_ptr<HVXOperation>> all(m_executing.begin(), m_executing.end());
    all.insert(all.end(), m_pending.begin(), m_pending.end());
    return all;
}

qint64 HVXOperationQueue::operationCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return qint64(m_pending.size() + m_executing.size());
}

void HVXOperationQueue::cancelAllOperations() {
    // operations() returns a copy, so the lock is free during cancel(); an operation added after
    // the copy was taken is not cancelled.
    for (const auto& operation : operations()) operation->cancel();
}

void HVXOperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_emptied.wait(guard, [this] { return m_pending.empty() && m_executing.empty(); });
}

void HVXOperationQueue::schedule() {
    std::vector<std::shared_ptr<HVXOperation>> starting;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // An operation that is not ready is passed over without blocking those behind it. With
        // width 2, one running and A (not ready), B, C pending, B starts, while A and C stay in
        // order. isReady() runs under m_lock, so it must not call back into this queue.
        for (auto it = m_pending.begin();
             it != m_pending.end() && int(m_executing.size()) < m_width;) {
            if (!(*it)->isReady()) {
                ++it;
                continue;
            }
            starting.push_back(*it);
            // Counting it as executing before the lock is released keeps a concurrent schedule()
            // from starting it twice or exceeding the width.
            m_executing.push_back(*it);
            it = m_pending.erase(it);
        }
    }
    for (const auto& operation : starting) {
        if (m_onMainThread) {
            QCoreApplication* application = QCoreApplication::instance();
            HVX_ASSERT(application != nullptr);
            // The queued call runs in the thread of the application object, after the current
            // caller has returned to the event loop, even when that caller is on the main thread.
            QMetaObject::invokeMethod(
                application, [this, operation] { run(operation); }, Qt::QueuedConnection);
        } else {
            m_pool->start([this, operation] { run(operation); });
        }
    }
}

void HVXOperationQueue::run(const std::shared_ptr<HVXOperation>& operation) {
    // The return of start() is taken as the end of the operation.
    operation->start();
    operationFinished(operation);
}

void HVXOperationQueue::operationFinished(const std::shared_ptr<HVXOperation>& operation) {
    operation->detach();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // This has to come before schedule(): at width 1 the ended operation would otherwise still
        // fill the only place, and the next one would not start.
        std::erase(m_executing, operation);
    }
    emit operationCountChanged();
    schedule();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_pending.empty() && m_executing.empty()) m_emptied.notify_all();
}
