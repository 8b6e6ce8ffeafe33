/*
 * Exercises HVXOperationQueue through its public calls: how many operations run at once, how
 * dependencies order them across queues, and how the operation count moves. The tests hold work
 * back with a gate or an unmet dependency, look at the queue in that state, then release or cancel
 * it and wait for the end. Operations and blocks refer to locals of the test body, so the work
 * must end before those locals go out of scope.
 */
#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXOperationQueue.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// Runs until released or cancelled, recording how many run at once.
class HVXGateOperation : public HVXOperation {
public:
    HVXGateOperation(std::atomic<int>& running, std::atomic<int>& peak, std::atomic<bool>& open)
        : m_running(running), m_peak(peak), m_open(open) {}
    std::atomic<bool> ran{false};

protected:
    void main() override {
        ran = true;
        const int now = ++m_running;
        int peak = m_peak.load();
        // A failed exchange reloads peak with the stored value, so a thread stops trying once
        // another has recorded as much. With now at 1 and 2 already stored, peak becomes 2 and the
        // loop ends.
        while (now > peak && !m_peak.compare_exchange_weak(peak, now)) {
        }
        while (!m_open && !isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --m_running;
    }

private:
    std::atomic<int>& m_running;
    std::atomic<int>& m_peak;
    std::atomic<bool>& m_open;
};

}  // namespace

TEST(HVXOperationQueue, WidthTwoNeverRunsThreeAndCancelsPendingOperations) {
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    // Stays false throughout this test, so cancellation is the only way out for the operations
    // that start.
    std::atomic<bool> open{false};
    HVXOperationQueue queue(QStringLiteral("test"), 2);
    std::vector<std::shared_ptr<HVXGateOperation>> operations;
    for (int i = 0; i < 6; ++i) {
        operations.push_back(std::make_shared<HVXGateOperation>(running, peak, open));
        queue.addOperation(operations.back());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.load() == 2; }, 5000));
    // Leaves time for a third operation to start wrongly; without the pause the peak could be read
    // too early to show it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(peak.load(), 2);
    EXPECT_EQ(queue.operationCount(), 6);

    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0);
    EXPECT_EQ(peak.load(), 2);
    int ran = 0;
    for (const auto& operation : operations) {
        EXPECT_TRUE(operation->isFinished());
        EXPECT_TRUE(operation->isCancelled());
        ran += operation->ran ? 1 : 0;
    }
    EXPECT_EQ(ran, 2) << "pending operations finish without running";
}

TEST(HVXOperationQueue, DependenciesCrossQueuesAndCompletionHopsToTheMainThread) {
    HVXOperationQueue background(QStringLiteral("background"), 4);
    std::vector<int> order;
    std::mutex orderLock;
    auto record = [&](int value) {
        std::lock_guard<std::mutex> guard(orderLock);
        order.push_back(value);
    };
    std::atomic<bool> gate{false};
    auto first = HVXBlockOperation::blockOperationWithBlock([&] {
        while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        record(1);
    });
    auto second = HVXBlockOperation::blockOperationWithBlock([&] { record(2); });
    second->addDependency(first);
    bool mainRanOnMain = false;
    auto onMain = HVXBlockOperation::blockOperationWithBlock([&] {
        mainRanOnMain = HVXDispatchQueue::isMainThread();
        record(3);
    });
    onMain->addDependency(second);
    bool completionOnMain = false;
    bool completed = false;
    onMain->setCompletionBlock([&] {
        completionOnMain = HVXDispatchQueue::isMainThread();
        completed = true;
    });
    // Queued in the reverse of the order they must run in, so order can only come out as 1, 2, 3
    // if the dependencies hold. Four threads' width leaves room for second beside first.
    HVXOperationQueue::mainQueue().addOperation(onMain);
    background.addOperation(second);
    background.addOperation(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(second->isExecuting() || second->isFinished());
    gate = true;
    // Processes events while it polls, which gives work bound for the main thread its chance to
    // run; a plain sleep would block that thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed; }, 5000));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(mainRanOnMain);
    EXPECT_TRUE(completionOnMain);
}

TEST(HVXOperationQueue, CancelledDependencyIsMetAndOperationCountIsAnnounced) {
    HVXOperationQueue queue(QStringLiteral("count"), 1);
    std::atomic<int> announcements{0};
    // Connected without a context object, the lambda runs in whichever thread emits the signal,
    // hence the atomic counter.
    QObject::connect(&queue, &HVXOperationQueue::operationCountChanged, [&] { ++announcements; });
    auto never = HVXBlockOperation::blockOperationWithBlock([] {});
    bool ran = false;
    auto dependent = HVXBlockOperation::blockOperationWithBlock([&] { ran = true; });
    dependent->addDependency(never);
    queue.addOperation(dependent);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(queue.operationCount(), 1) << "waits for a dependency that was never queued";
    never->cancel();
    queue.addOperation(never);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(ran);
    // Two additions and two completions each change the count, which makes four announcements.
    EXPECT_GE(announcements.load(), 4);

    queue.addOperation(dependent);
    EXPECT_EQ(queue.operationCount(), 0) << "a finished operation is refused";
}
