// The connection gate: connections wait without a thread until their whole request is read, at
// most its capacity at once, the longest waiting closed for a new one, and are closed when their
// request does not come in time.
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
    // Both start at -1, so that a failed socketpair leaves no number that could belong to another
    // open descriptor.
    int client = -1;
    // Given to the gate with admit() and from then on closed by the gate or by whoever it hands
    // the connection to.
    int server = -1;
    Connection() {
        int ends[2] = {-1, -1};
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
        client = ends[0];
        server = ends[1];
    }
    // Only the client end is closed here. The server end has another owner by now, and closing it
    // twice could hit a new descriptor that got the same number.
    ~Connection() { ::close(client); }
    void send(const std::string& bytes) const {
        ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Looks without waiting, so it can be polled. The end of a stream stays readable, so once true
    // the answer stays true on later calls.
    bool closedByGate() const {
        pollfd entry{client, POLLIN, 0};
        char byte = 0;
        // The gate never writes, so a readable end means the gate closed the other.
        return ::poll(&entry, 1, 0) == 1 && ::recv(client, &byte, 1, MSG_DONTWAIT) <= 0;
    }
};

// Collects the requests the gate hands on and owns their descriptors. It is declared before the
// gate in each test, so it is destroyed after the gate whose callback refers to it.
class Handed {
public:
    void add(HVXConnectionGate::Request request) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_requests.push_back(std::move(request));
    }
    bool has(int fd) const { return request(fd).has_value(); }
    // Returns a copy made under the lock, so the caller can keep it while further requests are
    // added.
    std::optional<HVXConnectionGate::Request> request(int fd) const {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& request : m_requests) {
            if (request.fd == fd) return request;
        }
        return std::nullopt;
    }
    ~Handed() {
        // Handed-on descriptors stay open until here, so their numbers are not given out again
        // during the test and has() cannot mistake a new connection for an earlier one.
        for (const auto& request : m_requests) ::close(request.fd);
    }

private:
    // Lets the gate's callback add requests while the test looks for them; mutable because the
    // look-ups are const.
    mutable std::mutex m_lock;
    std::vector<HVXConnectionGate::Request> m_requests;
};

// Each time-out is longer than the 30 s of waitUntil, so a connection seen to close within one
// wait was closed for another reason.
constexpr HVXConnectionGate::Timeouts kLongTimeouts{60s, 60s, 60s};
// 1 << 20 is 1,048,576, which lies between the 600,000-byte body that the table below expects to
// be taken and the 9,999,999 bytes it expects to be refused.
constexpr HVXConnectionGate::Limits kLimits{8, 1024, 1 << 20, 1 << 24};

// Changes the number of connections only, so the other limits play no part in tests about places.
HVXConnectionGate::Limits withConnections(size_t connections) {
    HVXConnectionGate::Limits limits = kLimits;
    limits.connections = connections;
    return limits;
}

}  // namespace

// Sends each row's request in parts through one gate, holding back the last part. The connection
// must not be handed on before that part is sent, whatever place in the head or body the request
// was cut at.
TEST(HVXConnectionGate, HandsOnAConnectionOnlyOnceItsWholeRequestIsRead) {
    Handed handed;
    HVXConnectionGate gate(kLimits, kLongTimeouts,
                           [&](HVXConnectionGate::Request request) { handed.add(request); });
    ASSERT_TRUE(gate.start());
    // Two of these make up the 600,000 bytes declared in the row that uses them.
    const std::string large(300 * 1000, 'b');
    const struct {
        const char* label;
        std::vector<std::string> parts;
        // 0 for a request handed on to be answered, otherwise the HTTP status to refuse it with.
        int refusal;
    } rows[] = {
        {"whole head at once", {"GET / HTTP/1.1\r\nHost: a\r\n\r\n"}, 0},
        {"head a byte at a time", {"G", "E", "T / HTTP/1.1\r\n", "\r", "\n"}, 0},
        {"bare line feeds", {"GET / HTTP/1.1\n", "\n"}, 0},
        {"head, then its body", {"POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc", "defghi"}, 0},
        {"a body larger than a socket holds",
         {"POST / HTTP/1.1\r\nContent-Length: 600000\r\n\r\n", large, large},
         0},
        {"chunked body",
         {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "5\r\nhel", "lo\r\n0\r\n",
          "\r\n"},
         0},
        {"HTTP/0.9 request line", {"GET /\r\n"}, 400},
        {"declared body over the limit",
         {"POST / HTTP/1.1\r\nContent-Length: 9999999\r\n\r\n"},
         413},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        Connection connection;
        ASSERT_TRUE(gate.admit(connection.server));
        std::string sent;
        // Written as part + 1 so that the last part stays unsent; a row with one part sends
        // nothing here.
        for (size_t part = 0; part + 1 < row.parts.size(); ++part) {
            connection.send(row.parts[part]);
            sent += row.parts[part];
        }
        // Every byte but the last part's is read before the request is handed on.
        ASSERT_TRUE(
            waitUntil([&] { return gate.waiting() == 1 && !handed.has(connection.server); }));
        connection.send(row.parts.back());
        sent += row.parts.back();
        ASSERT_TRUE(waitUntil([&] { return handed.has(connection.server); }));
        // A connection that has been handed on no longer counts as waiting.
        EXPECT_EQ(gate.waiting(), 0u);
        const auto request = handed.request(connection.server);
        EXPECT_EQ(request->refusal, row.refusal);
        if (row.refusal == 0) {
            // The bytes arrive just as sent: for the chunked row the chunk sizes and line ends are
            // still in them.
            EXPECT_EQ(request->bytes, sent);
            EXPECT_EQ(request->length, sent.size());
        }
    }
}

// Two clients ask before sending their bodies, one of 3 bytes and one of 99,999,999. The first
// must get the go-ahead, the second a refusal without one.
TEST(HVXConnectionGate, AnswersAnExpectedContinueOnlyForABodyItWillTake) {
    Handed handed;
    HVXConnectionGate gate(kLimits, kLongTimeouts,
                           [&](HVXConnectionGate::Request request) { handed.add(request); });
    ASSERT_TRUE(gate.start());
    const std::string expect = "Expect: 100-continue\r\n";
    Connection taken;
    Connection refused;
    ASSERT_TRUE(gate.admit(taken.server));
    ASSERT_TRUE(gate.admit(refused.server));
    taken.send("POST / HTTP/1.1\r\nContent-Length: 3\r\n" + expect + "\r\n");
    refused.send("POST / HTTP/1.1\r\nContent-Length: 99999999\r\n" + expect + "\r\n");
    // The expected answer is 25 bytes, so the zeros after it end the string.
    char answer[64] = {};
    // Blocks until the gate replies; the body is sent only afterwards, as a client using Expect
    // would do.
    ASSERT_GT(::recv(taken.client, answer, sizeof answer, 0), 0);
    EXPECT_STREQ(answer, "HTTP/1.1 100 Continue\r\n\r\n");
    taken.send("abc");
    ASSERT_TRUE(waitUntil([&] { return handed.has(taken.server) && handed.has(refused.server); }));
    // The Expect line is gone from the bytes handed on, so whoever reads them next finds no
    // request for a go-ahead that has been given already.
    EXPECT_EQ(handed.request(taken.server)->bytes,
              "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(handed.request(refused.server)->refusal, 413);
    pollfd entry{refused.client, POLLIN, 0};
    // The request was handed on above, so the gate has decided by now. Its descriptor is still
    // open in handed, so silence here means neither an interim answer nor a close.
    EXPECT_EQ(::poll(&entry, 1, 0), 0) << "the refused body was asked for";
}

// Follows three places through admissions, a return and a release. The returned connection is
// passed as a duplicate, because handed closes the original descriptor itself.
TEST(HVXConnectionGate, AFullGateClosesTheLongestWaitingConnectionForANewOne) {
    Handed handed;
    HVXConnectionGate gate(withConnections(3), kLongTimeouts,
                           [&](HVXConnectionGate::Request request) { handed.add(request); });
    ASSERT_TRUE(gate.start());
    Connection oldest;
    Connection older;
    Connection answered;
    Connection newest;
    ASSERT_TRUE(gate.admit(oldest.server));
    ASSERT_TRUE(gate.admit(older.server));
    ASSERT_TRUE(gate.admit(answered.server));
    // Having sent part of a head does not save this connection: it is still closed before the
    // silent one admitted after it.
    oldest.send("GET / HT");
    answered.send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return handed.has(answered.server); }));
    // A connection handed on keeps its place until it comes back or is released.
    EXPECT_TRUE(gate.admit(newest.server));
    EXPECT_TRUE(waitUntil([&] { return oldest.closedByGate(); }));
    EXPECT_FALSE(older.closedByGate());
    // The two are older and newest. The answered connection still holds the third place but is not
    // counted as waiting.
    EXPECT_EQ(gate.waiting(), 2u);
    // Once back, it waits like the others, and newer than the one left longest.
    gate.readmit(::dup(answered.server), 1, {});
    Connection last;
    EXPECT_TRUE(gate.admit(last.server));
    EXPECT_TRUE(waitUntil([&] { return older.closedByGate(); }));
    // Now newest, the returned connection and last are waiting; older made room.
    EXPECT_EQ(gate.waiting(), 3u);

    // With every place held by connections handed on, a new one is refused.
    HVXConnectionGate handedOnOnly(
        withConnections(1), kLongTimeouts,
        [&](HVXConnectionGate::Request request) { handed.add(request); });
    ASSERT_TRUE(handedOnOnly.start());
    Connection first;
    Connection second;
    ASSERT_TRUE(handedOnOnly.admit(first.server));
    first.send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return handed.has(first.server); }));
    EXPECT_FALSE(handedOnOnly.admit(second.server));
    // Refusal also closes the descriptor, so a caller must not close it after admit() returns
    // false.
    EXPECT_TRUE(waitUntil([&] { return second.closedByGate(); }));
    // Gives back the place of the handed-on connection without returning the connection itself,
    // which makes room for the third.
    handedOnOnly.release();
    Connection third;
    EXPECT_TRUE(handedOnOnly.admit(third.server));
}

TEST(HVXConnectionGate, BufferedBodiesStayWithinTheirBoundByClosingTheLongestWaiting) {
    HVXConnectionGate::Limits limits = kLimits;
    // A head of 41 bytes with 500 of its body makes 541, within the bound for one connection; two
    // of them make 1,082 and exceed it.
    limits.bufferedBytes = 1000;
    Handed handed;
    HVXConnectionGate gate(limits, kLongTimeouts,
                           [&](HVXConnectionGate::Request request) { handed.add(request); });
    ASSERT_TRUE(gate.start());
    // The 5,000 bytes declared are never all sent, so neither request can be completed and handed
    // on.
    const std::string head = "POST / HTTP/1.1\r\nContent-Length: 5000\r\n\r\n";
    Connection older;
    Connection newer;
    ASSERT_TRUE(gate.admit(older.server));
    ASSERT_TRUE(gate.admit(newer.server));
    older.send(head + std::string(500, 'a'));
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 2; }));
    newer.send(head + std::string(500, 'b'));
    EXPECT_TRUE(waitUntil([&] { return older.closedByGate(); }));
    EXPECT_FALSE(newer.closedByGate());
    // A request that alone outgrows the bound is closed too.
    newer.send(std::string(1000, 'c'));
    // With the other connection gone, 541 + 1,000 = 1,541 bytes still exceed the bound, so closing
    // an older one cannot help.
    EXPECT_TRUE(waitUntil([&] { return newer.closedByGate(); }));
    EXPECT_EQ(gate.waiting(), 0u);
}

// Five connections that are late in different ways: silent, stopped within the head, ended by the
// client, and dripping in the head or in the body.
TEST(HVXConnectionGate, ClosesConnectionsWhoseRequestDoesNotComeInTime) {
    // Bytes that come every 50 ms leave pauses well under 300 ms, so the dripping connections are
    // there to test the 2 s limit and the silent and stalled ones the shorter limits.
    HVXConnectionGate gate(kLimits, {300ms, 300ms, 2s},
                           [](HVXConnectionGate::Request request) { ::close(request.fd); });
    ASSERT_TRUE(gate.start());
    Connection silent;
    Connection stalled;
    Connection hungUp;
    Connection dripping;
    Connection drippingBody;
    for (const Connection* connection : {&silent, &stalled, &hungUp, &dripping, &drippingBody}) {
        ASSERT_TRUE(gate.admit(connection->server));
    }
    stalled.send("GET / HTTP/1.1\r\n");
    hungUp.send("GET /");
    ::shutdown(hungUp.client, SHUT_WR);
    // At a byte every 50 ms this body would take 5,000 s, so it cannot be complete before a limit
    // ends it.
    drippingBody.send("POST / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n");
    std::atomic<bool> sending{true};
    std::thread drip([&] {
        while (sending) {
            dripping.send("x");
            drippingBody.send("x");
            std::this_thread::sleep_for(50ms);
        }
    });
    EXPECT_TRUE(waitUntil([&] { return hungUp.closedByGate(); }));
    EXPECT_TRUE(waitUntil([&] { return silent.closedByGate(); }));
    EXPECT_TRUE(waitUntil([&] { return stalled.closedByGate(); }));
    EXPECT_TRUE(waitUntil([&] { return dripping.closedByGate(); }));
    EXPECT_TRUE(waitUntil([&] { return drippingBody.closedByGate(); }));
    sending = false;
    // The thread uses the connections by reference, so it must have ended before they are
    // destroyed.
    drip.join();
    EXPECT_EQ(gate.waiting(), 0u);
}

// After stop() the gate must close the connection it holds and also any it is offered later, for
// which admit() returns false.
TEST(HVXConnectionGate, StopClosesWaitingConnectionsAndRefusesNewOnes) {
    HVXConnectionGate gate(kLimits, kLongTimeouts,
                           [](HVXConnectionGate::Request request) { ::close(request.fd); });
    ASSERT_TRUE(gate.start());
    Connection waiting;
    Connection refused;
    ASSERT_TRUE(gate.admit(waiting.server));
    gate.stop();
    EXPECT_FALSE(gate.admit(refused.server));
    EXPECT_TRUE(waitUntil([&] { return waiting.closedByGate(); }));
    EXPECT_TRUE(waitUntil([&] { return refused.closedByGate(); }));
}
