// The order in which the server's workers take whole requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/server/HVXRequestQueue.h"

namespace {

// A request of `bytes` bytes listing `values` values.
HVXRequestQueue::Request request(int fd, size_t bytes, size_t values = 1) {
    HVXRequestQueue::Request made;
    made.fd = fd;
    made.bytes = std::string(values - 1, ',') + std::string(bytes - (values - 1), ' ');
    made.length = bytes;
    return made;
}

void push(HVXRequestQueue& queue, HVXRequestQueue::Request made) {
    const uint64_t work = HVXRequestQueue::workOf(made);
    queue.push(std::move(made), work);
}

constexpr size_t kSmall = 3000;
// Under the costly line by its bytes, over it by the values it lists.
const auto kCostly = [](int fd) { return request(fd, 1040000, 150000); };

// The connections of the requests taken until none may be taken.
std::vector<int> takeAll(HVXRequestQueue& queue) {
    std::vector<int> taken;
    while (const auto next = queue.take()) taken.push_back(next->request.fd);
    return taken;
}

}  // namespace

TEST(HVXRequestQueue, WorkCountsTheBytesAndTheValuesListed) {
    const struct {
        size_t bytes;
        size_t values;
        uint64_t work;
    } rows[] = {
        {200, 1, 200 + HVXRequestQueue::kWorkPerValue},
        {1040000, 1, 1040000 + HVXRequestQueue::kWorkPerValue},
        {1040000, 150000, 1040000 + 150000 * HVXRequestQueue::kWorkPerValue},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(HVXRequestQueue::workOf(request(1, row.bytes, row.values)), row.work);
    }
    // Bytes the client sent after the request are not its own.
    HVXRequestQueue::Request followed = request(1, 200);
    followed.bytes += std::string(5000, ',');
    EXPECT_EQ(HVXRequestQueue::workOf(followed), 200 + HVXRequestQueue::kWorkPerValue);
    EXPECT_GT(HVXRequestQueue::workOf(kCostly(1)), HVXRequestQueue::kCostlyWork);
}

TEST(HVXRequestQueue, SmallRequestsGoFirstAndCostlyOnesNeverTakeTheLastTwoWorkers) {
    HVXRequestQueue queue(8);
    for (int fd = 1; fd <= 64; ++fd) push(queue, kCostly(fd));
    EXPECT_EQ(takeAll(queue), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(queue.canTake());
    // Arriving behind 58 costly requests, small ones are taken at once, the smaller first.
    push(queue, request(100, 2 * kSmall));
    push(queue, request(101, kSmall));
    EXPECT_EQ(takeAll(queue), (std::vector<int>{101, 100}));
    queue.finished(false);
    EXPECT_FALSE(queue.canTake()) << "a small request's worker is no costly one's";
    queue.finished(true);
    EXPECT_EQ(takeAll(queue), std::vector<int>{7});
    EXPECT_EQ(queue.size(), 57u);
    std::vector<int> closed;
    push(queue, request(102, kSmall));
    queue.clear([&](const HVXRequestQueue::Request& waiting) { closed.push_back(waiting.fd); });
    EXPECT_EQ(closed.size(), 58u);
    EXPECT_EQ(closed.front(), 102);
    EXPECT_TRUE(queue.isEmpty());
}

// Each connection's requests are charged one after another: one sending request after request,
// of any size, takes turns with the others instead of going first each time.
TEST(HVXRequestQueue, AConnectionSendingManyRequestsGetsItsShareAndNoMore) {
    const struct {
        const char* label;
        size_t busyBytes;
        size_t otherBytes;
        int busyTurnsFirst;
    } rows[] = {
        {"many small ones beside a larger one", kSmall, 10 * kSmall, 9},
        {"many large ones beside a small one", 100 * kSmall, kSmall, 0},
        {"equal ones, in turns", kSmall, kSmall, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        HVXRequestQueue queue(8);
        int busyTurns = 0;
        push(queue, request(1, row.busyBytes));
        push(queue, request(2, row.otherBytes));
        for (;;) {
            const auto taken = queue.take();
            ASSERT_TRUE(taken);
            if (taken->request.fd == 2) break;
            ++busyTurns;
            ASSERT_LE(busyTurns, 100) << "the other connection's request waits for good";
            push(queue, request(1, row.busyBytes));
        }
        EXPECT_EQ(busyTurns, row.busyTurnsFirst);
    }

    // A closed connection's charge is not passed on to the next one on its descriptor.
    HVXRequestQueue queue(8);
    for (int turn = 0; turn < 5; ++turn) {
        push(queue, request(1, kSmall));
        ASSERT_TRUE(queue.take());
    }
    push(queue, request(2, 2 * kSmall));
    queue.forget(1);
    push(queue, request(1, kSmall));
    EXPECT_EQ(takeAll(queue), (std::vector<int>{1, 2}));
}
