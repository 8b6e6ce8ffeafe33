/*
 * Runs blocks on one thread per queue and carries others to the main thread through Qt's event
 * loop. A queue holds its blocks in one sorted map, which async, asyncAfter and sync all feed and
 * run() drains. For a hop that can be given up, the worker puts a shared record in a global list,
 * posts an event that drains the list, and waits until the block is done or termination lets it
 * withdraw.
 */
#include "HVXDispatchQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <deque>
#include <memory>

#include "platform/assert/HVXAssert.h"

namespace {

// Setting the termination flag notifies no hop, so this bounds how late a waiting worker notices
// it.
constexpr std::chrono::milliseconds kTerminationPoll{20};

std::atomic<bool> g_terminating{false};

// One worker waiting in mainSyncUnlessTerminating.
struct MainHop {
    // Pending is left either for Running, by the main thread, or for Abandoned, by the worker;
    // both moves are made under lock, so only one side wins.
    enum class State { Pending, Running, Done, Abandoned };
    const HVXDispatchQueue::Block* block = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    State state = State::Pending;
};

std::mutex g_hopsLock;
std::deque<std::shared_ptr<MainHop>> g_waitingHops;

void watchForQuit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QObject::connect(application, &QCoreApplication::aboutToQuit,
                             [] { g_terminating.store(true); });
        }
    });
}

void runHop(MainHop& hop) {
    {
        std::lock_guard guard(hop.lock);
        // An abandoned hop's caller has returned, so its block may no longer exist.
        if (hop.state != MainHop::State::Pending) return;
        hop.state = MainHop::State::Running;
    }
    (*hop.block)();
    {
        std::lock_guard guard(hop.lock);
        hop.state = MainHop::State::Done;
    }
    // The worker's poll may see Done and return before this line; the caller's shared pointer
    // still keeps the hop alive.
    hop.changed.notify_all();
}

}  // namespace

// m_thread is the last member declared, so everything run() uses is initialised before the thread
// starts.
HVXDispatchQueue::HVXDispatchQueue(std::string label)
    : m_label(std::move(label)), m_thread([this] { run(); }) {}

HVXDispatchQueue::~HVXDispatchQueue() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void HVXDispatchQueue::async(Block block) {
    asyncAfter(std::chrono::milliseconds(0), std::move(block));
}

void HVXDispatchQueue::asyncAfter(std::chrono::milliseconds delay, Block block) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The sequence number keeps keys distinct: blocks 7 and 8 due at the same instant both
        // stay in the map, and 7 runs first.
        m_blocks.emplace(std::make_pair(Clock::now() + delay, m_sequence++), std::move(block));
    }
    m_wake.notify_all();
}

void HVXDispatchQueue::sync(const Block& block) {
    if (isCurrent()) {
        block();
        return;
    }
    std::mutex doneLock;
    std::condition_variable doneCondition;
    bool done = false;
    async([&] {
        block();
        // Notifying under the lock keeps sync() from returning and destroying these locals while
        // they are still in use here.
        std::lock_guard<std::mutex> guard(doneLock);
        done = true;
        doneCondition.notify_all();
    });
    std::unique_lock<std::mutex> guard(doneLock);
    doneCondition.wait(guard, [&] { return done; });
}

bool HVXDispatchQueue::isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

void HVXDispatchQueue::run() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (!m_blocks.empty() && m_blocks.begin()->first.first <= now) {
            Block block = std::move(m_blocks.begin()->second);
            m_blocks.erase(m_blocks.begin());
            guard.unlock();
            block();
            // Captures are destroyed while the queue is unlocked, so their destructors may submit
            // blocks to it without deadlock.
            block = nullptr;
            guard.lock();
            continue;
        }
        // Reached only when nothing is due, so a stopping queue first finishes its due blocks.
        if (m_stopping) return;
        if (m_blocks.empty()) {
            m_wake.wait(guard);
        } else {
            m_wake.wait_until(guard, m_blocks.begin()->first.first);
        }
    }
}

void HVXDispatchQueue::mainAsync(Block block) {
    QCoreApplication* application = QCoreApplication::instance();
    // Once the application is gone (the process is ending) no main loop will run the block.
    if (!application) return;
    QMetaObject::invokeMethod(application, std::move(block), Qt::QueuedConnection);
}

void HVXDispatchQueue::mainAfter(std::chrono::milliseconds delay, Block block) {
    QCoreApplication* application = QCoreApplication::instance();
    HVX_ASSERT(application != nullptr);
    // The timer must be started on the main thread; hop there first.
    mainAsync([application, delay, block = std::move(block)]() mutable {
        QTimer::singleShot(delay, application, std::move(block));
    });
}

void HVXDispatchQueue::mainSync(const Block& block) {
    // A blocking queued call to the thread's own event loop would deadlock.
    if (isMainThread()) {
        block();
        return;
    }
    QCoreApplication* application = QCoreApplication::instance();
    HVX_ASSERT(application != nullptr);
    QMetaObject::invokeMethod(
        application, [&block] { block(); }, Qt::BlockingQueuedConnection);
}

bool HVXDispatchQueue::mainSyncUnlessTerminating(const Block& block) {
    if (isMainThread()) {
        block();
        return true;
    }
    watchForQuit();
    auto hop = std::make_shared<MainHop>();
    hop->block = &block;
    {
        std::lock_guard guard(g_hopsLock);
        g_waitingHops.push_back(hop);
    }
    // Posted after the hop is listed, since an earlier event could drain the list without it. With
    // no application the event is dropped, but the loop below then gives up.
    mainAsync(runWaitingMainBlocks);
    std::unique_lock guard(hop->lock);
    while (hop->state != MainHop::State::Done) {
        // Tested under the hop's lock, so the block cannot start between this check and the
        // withdrawal. The abandoned hop stays listed until a drain skips it.
        if (hop->state == MainHop::State::Pending && isApplicationTerminating()) {
            hop->state = MainHop::State::Abandoned;
            return false;
        }
        hop->changed.wait_for(guard, kTerminationPoll);
    }
    return true;
}

void HVXDispatchQueue::runWaitingMainBlocks() {
    HVX_ASSERT(isMainThread());
    // Only the hops waiting now: ones that arrive meanwhile come with their own event, so a
    // stream of hops never holds the main thread for more than one turn.
    std::deque<std::shared_ptr<MainHop>> waiting;
    {
        std::lock_guard guard(g_hopsLock);
        waiting.swap(g_waitingHops);
    }
    for (const std::shared_ptr<MainHop>& hop : waiting) runHop(*hop);
}

bool HVXDispatchQueue::isApplicationTerminating() {
    return g_terminating.load() || !QCoreApplication::instance() || QCoreApplication::closingDown();
}

void HVXDispatchQueue::setApplicationTerminating(bool terminating) {
    g_terminating.store(terminating);
}

bool HVXDispatchQueue::isMainThread() {
    QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void HVXDispatchQueue::globalAsync(Block block) {
    QThreadPool::globalInstance()->start(std::move(block));
}
