// The connection gate: connections wait without a thread until their request is whole, at most its
// capacity at once, and are closed when their head does not come in time.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/server/HVXConnectionGate.h"

namespace {

using namespace std::chrono_literals;

// Waits for a state with a generous deadline.
bool waitUntil(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 30000); }

// A connected pair: the gate takes the server end, the test writes on the client end.
struct Connection {
    int client = -1;
    int server = -1;
    Connection() {
        int ends[2] = {-1, -1};
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
        client = ends[0];
        server = ends[1];
    }
    ~Connection() { ::close(client); }
    void send(const std::string& bytes) const {
        ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    bool closedByGate() const {
        pollfd entry{client, POLLIN, 0};
        char byte = 0;
        // The gate never writes, so a readable end means the gate closed the other.
        return ::poll(&entry, 1, 0) == 1 && ::recv(client, &byte, 1, MSG_DONTWAIT) <= 0;
    }
};

class Handed {
public:
    void add(int fd) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_fds.push_back(fd);
    }
    bool has(int fd) const {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::find(m_fds.begin(), m_fds.end(), fd) != m_fds.end();
    }
    ~Handed() {
        for (const int fd : m_fds) ::close(fd);
    }

private:
    mutable std::mutex m_lock;
    std::vector<int> m_fds;
};

constexpr HVXConnectionGate::Timeouts kLongTimeouts{60s, 60s, 60s};

}  // namespace

TEST(HVXConnectionGate, HandsOnAConnectionOnlyOnceItsRequestIsWhole) {
    Handed handed;
    HVXConnectionGate gate(8, kLongTimeouts, [&](int fd, size_t) { handed.add(fd); });
    ASSERT_TRUE(gate.start());
    const struct {
        const char* label;
        std::vector<std::string> parts;
    } rows[] = {
        {"whole head at once", {"GET / HTTP/1.1\r\nHost: a\r\n\r\n"}},
        {"head a byte at a time", {"G", "E", "T / HTTP/1.1\r\n", "\r", "\n"}},
        {"bare line feeds", {"GET / HTTP/1.1\n", "\n"}},
        {"head, then its body", {"POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc", "defghi"}},
        {"chunked body", {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        Connection connection;
        ASSERT_TRUE(gate.admit(connection.server));
        for (size_t part = 0; part + 1 < row.parts.size(); ++part) {
            connection.send(row.parts[part]);
        }
        EXPECT_FALSE(handed.has(connection.server));
        EXPECT_EQ(gate.waiting(), 1u);
        connection.send(row.parts.back());
        EXPECT_TRUE(waitUntil([&] { return handed.has(connection.server); }));
        EXPECT_EQ(gate.waiting(), 0u);
    }
}

TEST(HVXConnectionGate, WaitsForTheHeadAndASmallDeclaredBody) {
    const std::string large = std::to_string(HVXConnectionGate::kMaxWaitedBodyBytes + 1);
    const struct {
        const char* label;
        std::string head;  // up to its blank line, when it has one
        std::string rest;
        std::optional<size_t> waitedBody;  // none: the head has not ended
    } rows[] = {
        {"head not ended", "GET / HTTP/1.1\r\nHost: a\r\n", "", std::nullopt},
        {"no bytes", "", "", std::nullopt},
        {"head", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", "", 0},
        {"bare line feeds", "GET / HTTP/1.1\nHost: a\n\n", "", 0},
        {"declared body", "POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\n", "abc", 9},
        {"field name in any case", "POST / HTTP/1.1\r\ncontent-LENGTH:5\r\n\r\n", "", 5},
        {"body too large to wait for", "POST / HTTP/1.1\r\nContent-Length: " + large + "\r\n\r\n",
         "", 0},
        {"length that does not read", "POST / HTTP/1.1\r\nContent-Length: 9x\r\n\r\n", "", 0},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "5\r\n", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::optional<size_t> expected =
            row.waitedBody ? std::optional<size_t>(row.head.size() + *row.waitedBody)
                           : std::nullopt;
        EXPECT_EQ(HVXConnectionGate::requestLength(row.head + row.rest), expected);
    }
}

TEST(HVXConnectionGate, AdmitsNoMoreThanItsCapacityUntilAConnectionLeaves) {
    Handed handed;
    HVXConnectionGate gate(2, kLongTimeouts, [&](int fd, size_t) { handed.add(fd); });
    ASSERT_TRUE(gate.start());
    Connection first;
    Connection second;
    Connection third;
    ASSERT_TRUE(gate.admit(first.server));
    ASSERT_TRUE(gate.admit(second.server));
    std::atomic<bool> admitted{false};
    std::thread accepting([&] { admitted = gate.admit(third.server); });
    // A connection that only drips keeps its place; a whole head frees one.
    second.send("GET / HT");
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 2; }));
    EXPECT_FALSE(admitted);
    first.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(waitUntil([&] { return admitted.load(); }));
    accepting.join();
    EXPECT_EQ(gate.waiting(), 2u);
    // Kept-alive connections come back even when the gate is full.
    ASSERT_TRUE(handed.has(first.server));
    // The worker reads the request it answers; only then does the connection come back.
    char request[64];
    ASSERT_GT(::recv(first.server, request, sizeof request, MSG_DONTWAIT), 0);
    gate.readmit(::dup(first.server), 1);
    EXPECT_EQ(gate.waiting(), 3u);
}

TEST(HVXConnectionGate, ClosesConnectionsWhoseHeadDoesNotComeInTime) {
    HVXConnectionGate gate(8, {300ms, 300ms, 2s}, [](int fd, size_t) { ::close(fd); });
    ASSERT_TRUE(gate.start());
    Connection silent;
    Connection stalled;
    Connection hungUp;
    Connection dripping;
    for (const Connection* connection : {&silent, &stalled, &hungUp, &dripping}) {
        ASSERT_TRUE(gate.admit(connection->server));
    }
    stalled.send("GET / HTTP/1.1\r\n");
    hungUp.send("GET /");
    ::shutdown(hungUp.client, SHUT_WR);
    std::atomic<bool> sending{true};
    std::thread drip([&] {
        while (sending) {
            dripping.send("x");
            std::this_thread::sleep_for(50ms);
        }
    });
    EXPECT_TRUE(waitUntil([&] { return hungUp.closedByGate(); }));
    EXPECT_TRUE(waitUntil([&] { return silent.closedByGate(); }));
    EXPECT_TRUE(waitUntil([&] { return stalled.closedByGate(); }));
    EXPECT_TRUE(waitUntil([&] { return dripping.closedByGate(); }));
    sending = false;
    drip.join();
    EXPECT_EQ(gate.waiting(), 0u);
}

TEST(HVXConnectionGate, StopClosesWaitingConnectionsAndEndsAdmitsWaitingForRoom) {
    HVXConnectionGate gate(1, kLongTimeouts, [](int fd, size_t) { ::close(fd); });
    ASSERT_TRUE(gate.start());
    Connection waiting;
    Connection refused;
    ASSERT_TRUE(gate.admit(waiting.server));
    std::atomic<bool> returned{false};
    std::thread accepting([&] {
        EXPECT_FALSE(gate.admit(refused.server));
        returned = true;
    });
    gate.stop();
    EXPECT_TRUE(waitUntil([&] { return returned.load(); }));
    accepting.join();
    EXPECT_TRUE(waitUntil([&] { return waiting.closedByGate(); }));
    EXPECT_TRUE(waitUntil([&] { return refused.closedByGate(); }));
}
