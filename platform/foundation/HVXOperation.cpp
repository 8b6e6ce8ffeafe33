/*
 * Carries an operation from pending to finished and tells the queues concerned when something may
 * have become ready. start() runs main() unless the operation was cancelled, marks it finished,
 * wakes waiters, hands the completion block to the main queue and then has the queues of its
 * dependents schedule again. State and cancellation are atomics readable without a lock; the
 * lists, the queue pointer, the name and the completion block are guarded by m_lock.
 */
#include "HVXOperation.h"

#include <algorithm>

#include "HVXDispatchQueue.h"
#include "HVXOperationQueue.h"

HVXOperation::HVXOperation() = default;

HVXOperation::~HVXOperation() = default;

void HVXOperation::cancel() {
    // The exchange lets just the first call through, so the signal is emitted once.
    if (m_cancelled.exchange(true)) return;
    emit cancelledChanged();
    HVXOperationQueue* queue = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        queue = m_queue;
    }
    // A cancelled operation is ready at once, whatever its dependencies.
    if (queue && m_state.load() == State::Pending) queue->schedule();
}

bool HVXOperation::isReady() const {
    if (m_cancelled.load()) return true;
    std::lock_guard<std::mutex> guard(m_lock);
    // isFinished() reads an atomic, so no dependency's lock is taken while this one is held.
    return std::all_of(m_dependencies.begin(), m_dependencies.end(),
                       [](const auto& dependency) { return dependency->isFinished(); });
}

void HVXOperation::addDependency(const std::shared_ptr<HVXOperation>& operation) {
    if (!operation || operation.get() == this) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state.load() != State::Pending) return;
        if (std::find(m_dependencies.begin(), m_dependencies.end(), operation) !=
            m_dependencies.end()) {
            return;
        }
        m_dependencies.push_back(operation);
    }
    // Taken after the operation's own lock is released, so two operations linking to each other at
    // once cannot deadlock. The back link is weak because the dependent already owns its
    // dependency; two strong links would keep both alive.
    std::lock_guard<std::mutex> guard(operation->m_lock);
    operation->m_dependents.push_back(weak_from_this());
}

void HVXOperation::removeDependency(const std::shared_ptr<HVXOperation>& operation) {
    HVXOperationQueue* queue = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::erase(m_dependencies, operation);
        queue = m_queue;
    }
    // The removed dependency may have been the last unfinished one, so the queue has to look
    // again.
    if (queue && m_state.load() == State::Pending) queue->schedule();
}

std::vector<std::shared_ptr<HVXOperation>> HVXOperation::dependencies() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dependencies;
}

void HVXOperation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_completionBlock = std::move(block);
}

QString HVXOperation::name() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_name;
}

void HVXOperation::setName(const QString& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_name = name;
}

void HVXOperation::waitUntilFinished() {
    std::unique_lock<std::mutex> guard(m_lock);
    // Cancelling alone does not end this wait; start() must still run to set Finished.
    m_finishedCondition.wait(guard, [this] { return m_state.load() == State::Finished; });
}

bool HVXOperation::attach(HVXOperationQueue* queue) {
    std::lock_guard<std::mutex> guard(m_lock);
    // An operation belongs to one queue at a time and cannot be attached once started.
    if (m_queue || m_state.load() != State::Pending) return false;
    m_queue = queue;
    return true;
}

void HVXOperation::detach() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue = nullptr;
}

void HVXOperation::start() {
    if (!m_cancelled.load()) {
        m_state.store(State::Executing);
        emit executingChanged();
        main();
    }
    std::function<void()> completion;
    std::vector<std::weak_ptr<HVXOperation>> dependents;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock, so a waiter cannot miss the wake-up between testing the state and
        // going to sleep.
        m_state.store(State::Finished);
        // Moved out so it is handed over once and its captures are not kept by the operation.
        completion = std::move(m_completionBlock);
        m_completionBlock = nullptr;
        dependents.swap(m_dependents);
        m_finishedCondition.notify_all();
    }
    emit executingChanged();
    emit finishedChanged();
    if (completion) HVXDispatchQueue::mainAsync(std::move(completion));
    // Runs after Finished is stored, so isReady() on a dependent already counts this operation as
    // met.
    for (const auto& weakDependent : dependents) {
        const auto dependent = weakDependent.lock();
        if (!dependent) continue;
        HVXOperationQueue* queue = nullptr;
        {
            std::lock_guard<std::mutex> guard(dependent->m_lock);
            queue = dependent->m_queue;
        }
        if (queue) queue->schedule();
    }
}
