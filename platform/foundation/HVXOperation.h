#pragma once
/*
 * HVXOperation: one unit of work for an HVXOperationQueue.
 *
 * - Life: pending, executing, finished. A queue starts an operation once every dependency has
 *   finished (or it has been cancelled) and the queue's width allows. A cancelled operation is
 *   ready at once; when started it finishes without running main().
 * - cancel() only sets isCancelled; a running main() checks it and returns early.
 * - Dependencies may live on other queues, the main queue included; a finished (or cancelled)
 *   dependency counts as met. Dependencies added after the operation started are ignored.
 * - The completion block runs once on the main thread after the operation finished.
 * - finished() and the NOTIFY signals are emitted on the thread that changed the state.
 * Operations are owned through std::shared_ptr; subclass and override main(), or use
 * HVXBlockOperation.
 */
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class HVXOperationQueue;

class HVXOperation : public QObject, public std::enable_shared_from_this<HVXOperation> {
    Q_OBJECT
    Q_PROPERTY(bool isCancelled READ isCancelled NOTIFY cancelledChanged)
    Q_PROPERTY(bool isExecuting READ isExecuting NOTIFY executingChanged)
    Q_PROPERTY(bool isFinished READ isFinished NOTIFY finishedChanged)
public:
    HVXOperation();
    ~HVXOperation() override;

    virtual void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    bool isExecuting() const { return m_state.load() == State::Executing; }
    bool isFinished() const { return m_state.load() == State::Finished; }
    // Every dependency finished, or the operation is cancelled.
    bool isReady() const;

    void addDependency(const std::shared_ptr<HVXOperation>& operation);
    void removeDependency(const std::shared_ptr<HVXOperation>& operation);
    std::vector<std::shared_ptr<HVXOperation>> dependencies() const;

    void setCompletionBlock(std::function<void()> block);

    QString name() const;
    void setName(const QString& name);

    // Blocks until the operation has finished; never call it for a main-queue operation from
    // the main thread.
    void waitUntilFinished();

signals:
    void cancelledChanged();
    void executingChanged();
    void finishedChanged();

protected:
    // The work, on a thread of the queue.
    virtual void main() = 0;

private:
    friend class HVXOperationQueue;
    enum class State { Pending, Executing, Finished };

    // Called by the queue on the thread that runs the operation.
    void start();
    // Records the queue that must re-check readiness when a dependency finishes.
    bool attach(HVXOperationQueue* queue);
    void detach();

    std::atomic<State> m_state{State::Pending};
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_lock;
    std::condition_variable m_finishedCondition;
    std::vector<std::shared_ptr<HVXOperation>> m_dependencies;
    std::vector<std::weak_ptr<HVXOperation>> m_dependents;
    HVXOperationQueue* m_queue = nullptr;
    std::function<void()> m_completionBlock;
    QString m_name;
};

// An operation that runs one block.
class HVXBlockOperation : public HVXOperation {
    Q_OBJECT
public:
    explicit HVXBlockOperation(std::function<void()> block) : m_block(std::move(block)) {}
    static std::shared_ptr<HVXBlockOperation> blockOperationWithBlock(std::function<void()> block) {
        return std::make_shared<HVXBlockOperation>(std::move(block));
    }

protected:
    void main() override {
        if (m_block) m_block();
    }

private:
    std::function<void()> m_block;
};
