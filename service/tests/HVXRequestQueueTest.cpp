// The order in which the server's workers take whole requests.
#include <gtest/gtest.h>

#include <vector>

#include "service/server/HVXRequestQueue.h"

namespace {

using Clock = HVXRequestQueue::Clock;

HVXRequestQueue::Request request(int fd, size_t length) {
    HVXRequestQueue::Request made;
    made.fd = fd;
    made.length = length;
    return made;
}

constexpr size_t kLight = 200;
constexpr size_t kCostly = HVXRequestQueue::kCostlyBytes + 1;

// The connections of the requests taken until none may be taken.
std::vector<int> takeAll(HVXRequestQueue& queue, Clock::time_point now) {
    std::vector<int> taken;
    while (const auto next = queue.take(now)) taken.push_back(next->fd);
    return taken;
}

}  // namespace

TEST(HVXRequestQueue, LightRequestsGoFirstAndCostlyOnesNeverTakeTheLastTwoWorkers) {
    HVXRequestQueue queue(8);
    const Clock::time_point now = Clock::now();
    for (int fd = 1; fd <= 64; ++fd) queue.push(request(fd, kCostly), now);
    EXPECT_EQ(takeAll(queue, now), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(queue.canTake());
    // Arriving behind 58 costly requests, light ones are taken at once, in their order.
    queue.push(request(100, kLight), now);
    queue.push(request(101, kLight), now);
    EXPECT_EQ(takeAll(queue, now), (std::vector<int>{100, 101}));
    queue.finished(false);
    EXPECT_FALSE(queue.canTake()) << "a light request's worker is no costly one's";
    queue.finished(true);
    EXPECT_EQ(takeAll(queue, now), std::vector<int>{7});
    EXPECT_EQ(queue.size(), 57u);
}

TEST(HVXRequestQueue, ACostlyRequestWaitingLongGoesBeforeNewLightOnes) {
    HVXRequestQueue queue(8);
    const Clock::time_point start = Clock::now();
    queue.push(request(1, kCostly), start);
    queue.push(request(2, kLight), start);
    const Clock::time_point later = start + HVXRequestQueue::kLongestWait;
    queue.push(request(3, kLight), later);
    EXPECT_EQ(takeAll(queue, later), (std::vector<int>{1, 2, 3}));
    std::vector<int> closed;
    queue.push(request(4, kCostly), later);
    queue.push(request(5, kLight), later);
    queue.clear([&](const HVXRequestQueue::Request& waiting) { closed.push_back(waiting.fd); });
    EXPECT_EQ(closed, (std::vector<int>{5, 4}));
    EXPECT_TRUE(queue.isEmpty());
}
