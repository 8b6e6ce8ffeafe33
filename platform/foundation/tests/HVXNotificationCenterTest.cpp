/*
 * Tests a notification center that delivers in two ways. A direct post runs the matching
 * observers' blocks on the posting thread before it returns, while the idle queue holds
 * notifications until the event loop runs and merges those with equal name and sender. An
 * observation lasts as long as its token, so much of the code is about when a token is reset or
 * destroyed relative to a running block.
 */
#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/foundation/HVXNotificationCenter.h"
#include "tests/support/HVXTestSupport.h"

namespace {

const QString kName = QStringLiteral("HVXSampleDidChangeNotification");
const QString kOtherName = QStringLiteral("HVXSampleOtherNotification");

}  // namespace

TEST(HVXNotificationCenter, DeliversByNameAndSenderOnThePostingThread) {
    HVXNotificationCenter center;
    QObject sender;
    QObject otherSender;
    struct Row {
        const char* label;
        QString name;
        const QObject* object;
        int expected;
    };
    // Posts: kName from sender, kName from otherSender, kOtherName from sender.
    const Row rows[] = {
        {"name and sender", kName, &sender, 1},
        {"name, any sender", kName, nullptr, 2},
        {"any name, sender", QString(), &sender, 2},
        {"any name, any sender", QString(), nullptr, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        int calls = 0;
        std::thread::id thread;
        QVariantMap received;
        // The token lives for one pass of the loop, so each row's posts reach that row's observer
        // alone.
        HVXNotificationObserver token =
            center.addObserver(row.name, row.object, [&](const HVXNotification& n) {
                ++calls;
                thread = std::this_thread::get_id();
                // Of the three posts only the first carries user info, and this condition picks
                // out just that one.
                if (n.object() == &sender && n.name() == kName) received = n.userInfo();
            });
        // Posting from a second thread separates delivery on the posting thread from delivery on
        // the thread that added the observer.
        std::thread poster([&] {
            center.post(kName, &sender, {{QStringLiteral("count"), 3}});
            center.post(kName, &otherSender);
            center.post(kOtherName, &sender);
        });
        // The id has to be read before the join, since a joined thread object no longer has one.
        const std::thread::id posterId = poster.get_id();
        // The blocks run inside post, so after the join the plain variables they wrote can be read
        // without a lock.
        poster.join();
        EXPECT_EQ(calls, row.expected);
        EXPECT_EQ(thread, posterId);
        if (row.object != &otherSender && (row.name.isEmpty() || row.name == kName)) {
            EXPECT_EQ(received.value(QStringLiteral("count")).toInt(), 3);
        }
    }
}

TEST(HVXNotificationCenter, TokenEndsTheObservationEvenFromItsOwnBlock) {
    HVXNotificationCenter center;
    int calls = 0;
    // Declared before the observer is added, so that the block can capture it by reference and
    // reset it.
    HVXNotificationObserver token;
    token = center.addObserver(kName, nullptr, [&](const HVXNotification&) {
        ++calls;
        token.reset();
    });
    // The first post runs the block, which ends its own observation; the second finds no observer.
    // A reset from inside the block must not wait for that block to finish, or it would wait for
    // itself.
    center.post(kName);
    center.post(kName);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(token.isActive());

    int scopedCalls = 0;
    {
        HVXNotificationObserver scoped =
            center.addObserver(kName, nullptr, [&](const HVXNotification&) { ++scopedCalls; });
        center.post(kName);
    }
    center.post(kName);
    EXPECT_EQ(scopedCalls, 1);
}

TEST(HVXNotificationCenter, DestroyingATokenWaitsForItsRunningBlock) {
    HVXNotificationCenter center;
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    // The block holds its own share of this flag, and the test keeps another to read after the
    // token is gone.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto token = std::make_unique<HVXNotificationObserver>(
        center.addObserver(kName, nullptr, [&, finished](const HVXNotification&) {
            inside = true;
            while (!release) std::this_thread::yield();
            *finished = true;
        }));
    // The post has to run on another thread, because the block spins until it is released.
    std::thread poster([&] { center.post(kName); });
    while (!inside) std::this_thread::yield();
    // The main thread is about to wait in reset, so a third thread must release the block. The 20
    // ms pause gives reset time to start while the block is still running.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release = true;
    });
    // Destroying the token has to wait until the block has returned. If it came back early, the
    // flag checked next could still be false.
    token.reset();
    EXPECT_TRUE(*finished);
    poster.join();
    releaser.join();
}

TEST(HVXNotificationCenter, WhenIdleQueueCoalescesByNameAndSender) {
    HVXNotificationCenter center;
    QObject first;
    QObject second;
    int firstCalls = 0;
    int secondCalls = 0;
    int otherNameCalls = 0;
    HVXNotificationObserver a =
        center.addObserver(kName, &first, [&](const HVXNotification&) { ++firstCalls; });
    HVXNotificationObserver b =
        center.addObserver(kName, &second, [&](const HVXNotification&) { ++secondCalls; });
    HVXNotificationObserver c =
        center.addObserver(kOtherName, &first, [&](const HVXNotification&) { ++otherNameCalls; });

    // All 100 requests share one name and sender, so they are delivered once.
    for (int i = 0; i < 100; ++i) center.enqueueWhenIdle(kName, &first);
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i) center.enqueueWhenIdle(kName, &second);
    });
    // Joining first ensures that the worker's requests are queued before the event loop runs.
    worker.join();
    center.enqueueWhenIdle(kOtherName, &first);
    EXPECT_EQ(firstCalls, 0) << "delivered before the event loop ran";

    QCoreApplication::processEvents();
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_EQ(otherNameCalls, 1);

    center.enqueueWhenIdle(kName, &first);
    QCoreApplication::processEvents();
    EXPECT_EQ(firstCalls, 2) << "a later turn delivers again";
}

TEST(HVXNotificationCenter, WhenIdleQueueDropsNotificationsOfDestroyedSenders) {
    HVXNotificationCenter center;
    int calls = 0;
    HVXNotificationObserver token =
        center.addObserver(kName, nullptr, [&](const HVXNotification&) { ++calls; });
    auto sender = std::make_unique<QObject>();
    // Two notifications are queued under one name, one with a sender and one without. The sender
    // is destroyed before the event loop runs, so the single call counted below comes from the one
    // without a sender.
    center.enqueueWhenIdle(kName, sender.get());
    center.enqueueWhenIdle(kName, nullptr);
    sender.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}
