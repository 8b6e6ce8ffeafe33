#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/foundation/HVXDispatchQueue.h"
#include "tests/support/HVXTestSupport.h"

TEST(HVXDispatchQueue, RunsBlocksOneAtATimeInOrder) {
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    {
        HVXDispatchQueue queue("com.harmovexia.test");
        std::vector<std::thread> submitters;
        // Each submitter's blocks keep their order; the queue never runs two at once.
        for (int t = 0; t < 4; ++t) {
            submitters.emplace_back([&, t] {
                for (int i = 0; i < 50; ++i) {
                    queue.async([&, t, i] {
                        if (++running > 1) overlapped = true;
                        order.push_back(t * 1000 + i);
                        --running;
                    });
                }
            });
        }
        for (auto& s : submitters) s.join();
        bool ranOnQueue = false;
        queue.sync([&] {
            ranOnQueue = queue.isCurrent();
            // sync from inside the queue runs at once.
            queue.sync([] {});
        });
        EXPECT_TRUE(ranOnQueue);
        EXPECT_FALSE(queue.isCurrent());
    }
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int t = 0; t < 4; ++t) {
        int last = -1;
        for (int value : order) {
            if (value / 1000 != t) continue;
            EXPECT_GT(value % 1000, last);
            last = value % 1000;
        }
    }
}

TEST(HVXDispatchQueue, DelayedBlocksRunByDueTimeAndUndueOnesAreDroppedAtDestruction) {
    std::vector<int> order;
    {
        HVXDispatchQueue queue("com.harmovexia.delayed");
        queue.asyncAfter(std::chrono::milliseconds(60), [&] { order.push_back(2); });
        queue.asyncAfter(std::chrono::milliseconds(10), [&] { order.push_back(1); });
        queue.async([&] { order.push_back(0); });
        queue.asyncAfter(std::chrono::hours(1), [&] { order.push_back(99); });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        queue.sync([] {});
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(HVXDispatchQueue, MainQueueHopsRunOnTheMainThread) {
    std::atomic<bool> asyncOnMain{false};
    std::atomic<bool> syncOnMain{false};
    std::atomic<bool> afterRan{false};
    std::atomic<bool> globalOffMain{false};
    std::atomic<bool> syncReturned{false};
    std::thread worker([&] {
        HVXDispatchQueue::mainAsync([&] { asyncOnMain = HVXDispatchQueue::isMainThread(); });
        HVXDispatchQueue::mainSync([&] { syncOnMain = HVXDispatchQueue::isMainThread(); });
        syncReturned = true;
        HVXDispatchQueue::mainAfter(std::chrono::milliseconds(5), [&] { afterRan = true; });
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return syncReturned.load(); }, 5000));
    worker.join();
    EXPECT_TRUE(asyncOnMain);
    EXPECT_TRUE(syncOnMain);
    EXPECT_TRUE(QTest::qWaitFor([&] { return afterRan.load(); }, 5000));

    std::atomic<bool> globalRan{false};
    HVXDispatchQueue::globalAsync([&] {
        globalOffMain = !HVXDispatchQueue::isMainThread();
        globalRan = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return globalRan.load(); }, 5000));
    EXPECT_TRUE(globalOffMain);

    bool inline_ = false;
    HVXDispatchQueue::mainSync([&] { inline_ = true; });
    EXPECT_TRUE(inline_) << "mainSync on the main thread runs at once";
}

TEST(HVXDispatchQueue, BlockingHopsRunOnTheWaitingMainThreadAndGiveUpAtTermination) {
    std::atomic<bool> ran{false};
    std::atomic<bool> answered{false};
    bool reached = false;
    std::thread worker([&] {
        reached = HVXDispatchQueue::mainSyncUnlessTerminating([&] {
            EXPECT_TRUE(HVXDispatchQueue::isMainThread());
            ran = true;
        });
        answered = true;
    });
    // The main thread serves the hop without its event loop, as a waiting main thread does.
    while (!answered) HVXDispatchQueue::runWaitingMainBlocks();
    worker.join();
    EXPECT_TRUE(reached);
    EXPECT_TRUE(ran);

    ran = false;
    HVXDispatchQueue::setApplicationTerminating(true);
    std::thread late(
        [&] { reached = HVXDispatchQueue::mainSyncUnlessTerminating([&] { ran = true; }); });
    late.join();
    HVXDispatchQueue::setApplicationTerminating(false);
    QCoreApplication::processEvents();
    HVXDispatchQueue::runWaitingMainBlocks();
    EXPECT_FALSE(reached) << "a hop not begun is given up";
    EXPECT_FALSE(ran) << "and never runs later";
}
