#pragma once
/*
 * HVXOperationQueue: runs HVXOperations, at most maxConcurrentOperationCount at a time, in the
 * order added among those that are ready.
 *
 * - A background queue runs its operations on a thread pool of its own. mainQueue() runs its
 *   operations on the main thread, one per event-loop turn.
 * - An operation belongs to one queue and is added once; adding it again, or adding a finished
 *   operation, is refused with a log line.
 * - operationCount counts the operations added and not yet finished; operationCountChanged is
 *   emitted on the thread that changed it (any thread).
 * - cancelAllOperations() cancels every operation of the queue: pending ones finish without
 *   running, running ones see isCancelled.
 * - Destroying a background queue cancels its operations and waits for them to end.
 */
#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "HVXOperation.h"

class QThreadPool;

class HVXOperationQueue : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 operationCount READ operationCount NOTIFY operationCountChanged)
public:
    // The number of processors.
    static int defaultMaxConcurrentOperationCount();

    explicit HVXOperationQueue(const QString& name = {}, int maxConcurrentOperationCount =
                                                             defaultMaxConcurrentOperationCount());
    ~HVXOperationQueue() override;

    static HVXOperationQueue& mainQueue();

    QString name() const { return m_name; }
    int maxConcurrentOperationCount() const;
    // At least 1.
    void setMaxConcurrentOperationCount(int count);

    void addOperation(const std::shared_ptr<HVXOperation>& operation);
    void addOperations(const std::vector<std::shared_ptr<HVXOperation>>& operations,
                       bool waitUntilFinished);
    void addOperationWithBlock(std::function<void()> block);

    std::vector<std::shared_ptr<HVXOperation>> operations() const;
    qint64 operationCount() const;

    void cancelAllOperations();
    // Never call it on the main queue from the main thread.
    void waitUntilAllOperationsAreFinished();

signals:
    void operationCountChanged();

private:
    struct MainThreadTag {};
    HVXOperationQueue(MainThreadTag);

    friend class HVXOperation;
    // Starts what is ready and fits the width.
    void schedule();
    void run(const std::shared_ptr<HVXOperation>& operation);
    void operationFinished(const std::shared_ptr<HVXOperation>& operation);

    const QString m_name;
    const bool m_onMainThread;
    mutable std::mutex m_lock;
    std::condition_variable m_emptied;
    int m_width;
    std::deque<std::shared_ptr<HVXOperation>> m_pending;
    std::vector<std::shared_ptr<HVXOperation>> m_executing;
    std::unique_ptr<QThreadPool> m_pool;
};
