// The HTTP server under slow and idle clients: a good request is still answered at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Harmovexia/analysisqueue/HVXAnalysisServiceClient.h"
#include "service/server/HVXAnalysisHTTPServer.h"
#include "tests/support/HVXSlowClients.h"

namespace {

using namespace std::chrono_literals;

// True when the server closed the connection within the time given.
bool closedByServer(int fd, std::chrono::milliseconds within) {
    pollfd entry{fd, POLLIN, 0};
    // A time-out (0) and a poll error (-1) both give false, so false means no more than "not seen
    // to close".
    if (::poll(&entry, 1, int(within.count())) <= 0) return false;
    char byte = 0;
    // poll has reported the end readable, so this does not block: 0 is an orderly close by the
    // server and -1 an error such as a reset. A byte of data is used up here and gives false.
    return ::recv(fd, &byte, 1, 0) <= 0;
}

// A server that listens on its own thread for as long as the object lives, so a test can act as
// its clients from the main thread.
class RunningServer {
public:
    // Members are initialised in the order they are declared below: first the server, then the
    // port from bind(), then the thread that calls listen(). Declaring m_thread before the other
    // two would let it use a server that is not built yet.
    RunningServer() : m_port(m_server.bind(0)), m_thread([this] { m_server.listen(); }) {}
    ~RunningServer() {
        // stop() has to come first: the thread stays in listen() until then, and join() would wait
        // for it. Without the join, destroying the still joinable std::thread would terminate the
        // test program.
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    size_t openConnections() const { return m_server.openConnections(); }

private:
    HVXAnalysisHTTPServer m_server;
    int m_port;
    std::thread m_thread;
};

}  // namespace

// Each row holds 300 silent connections and 50 that send a byte at a time, then makes an ordinary
// request beside them. If the waiting connections held the server's threads, that request would
// queue behind them and miss its one-second limits.
TEST(HVXAnalysisHTTPServer, AnswersAGoodRequestWhileSlowAndIdleClientsHangOn) {
    RunningServer server;
    ASSERT_GT(server.port(), 0);
    const struct {
        const char* label;
        std::chrono::milliseconds byteInterval;
    } rows[] = {{"one byte a second", 1000ms}, {"bytes just inside the read time-out", 300ms}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<int> idle;
        for (int count = 0; count < 300; ++count)
            idle.push_back(HVXConnectToLoopback(server.port()));
        std::vector<int> slow;
        for (int count = 0; count < 50; ++count)
            slow.push_back(HVXConnectToLoopback(server.port()));
        // Shared with the sending thread, which looks at it before each round of bytes.
        std::atomic<bool> sending{true};
        std::thread slowClients([&] {
            // These 48 bytes end without the blank line that closes a head, so the request stays
            // unfinished even when all are sent. At 300 ms a byte they last 14.4 s, at 1000 ms 48
            // s.
            const std::string request = "POST /Services/Analysis/AnalyzeSong10 HTTP/1.1\r\n";
            for (size_t next = 0; sending && next < request.size(); ++next) {
                // The server may close a slow connection at any time. MSG_NOSIGNAL turns the write
                // after that into an error, which is ignored, where SIGPIPE would end the whole
                // test program.
                for (const int fd : slow) ::send(fd, &request[next], 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(row.byteInterval);
            }
        });
        // Two intervals (2 s or 0.6 s) give the slow requests time to be under way before the good
        // one is sent.
        std::this_thread::sleep_for(row.byteInterval * 2);

        httplib::Client client("127.0.0.1", server.port());
        // One second for each stage is what "at once" means here: a request that has to wait for a
        // slow client comes back as an error and not as a late success.
        client.set_connection_timeout(1s);
        client.set_read_timeout(1s);
        client.set_write_timeout(1s);
        const httplib::Result result = client.Get(HVXAnalysisVersionsPath.toStdString());
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);

        // Idle connections are closed by the server, not kept for ever.
        EXPECT_TRUE(closedByServer(idle.front(), HVXAnalysisHTTPServer::kKeepAliveTimeout + 3s));
        // Cleared before the join, so the thread leaves after its current pause instead of sending
        // the rest of the request.
        sending = false;
        slowClients.join();
        // Closing this row's 350 sockets keeps them from adding to those the next row opens.
        for (const int fd : idle) ::close(fd);
        for (const int fd : slow) ::close(fd);
    }
}

namespace {

// Checks the condition every 10 ms for up to 30 s. It is tested before the deadline is, so a state
// that already holds returns at once.
bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace

// Stops a server while five requests are still coming in, and expects listen() to return although
// none of them is complete.
TEST(HVXAnalysisHTTPServer, StopEndsListeningWhileClientsDripTheirRequests) {
    HVXAnalysisHTTPServer server;
    const int port = server.bind(0);
    ASSERT_GT(port, 0);
    // listen() returning is made visible as a flag because join() has no time limit: the failure
    // can then be reported before the join below.
    std::atomic<bool> listening{true};
    std::thread serving([&] {
        server.listen();
        listening = false;
    });
    HVXDrippingClients clients(port, 5);
    // stop() must meet connections the server has already taken in; called earlier, it could find
    // none and the test would show nothing.
    ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 5; }));
    server.stop();
    EXPECT_TRUE(waitUntil([&] { return !listening; })) << "a dripping client held the server";
    serving.join();
}

// Runs the real server program as a child process, with as many slow clients as
// HVXSlowClientCount() allows, and ends it by signal while they are still connected.
TEST(HVXAnalysisHTTPServer, TheProgramAnswersBesideManySlowClientsAndEndsOnSigterm) {
    QProcess program;
    program.start(QStringLiteral(HVX_ANALYSIS_SERVER_PROGRAM), {});
    ASSERT_TRUE(program.waitForReadyRead(30000));
    const QByteArray line = program.readLine().trimmed();
    // The port is what follows the last colon of the program's first line: ":8080" at its end
    // gives 8080. Without a colon lastIndexOf is -1, so the whole line is parsed, and text that is
    // no number gives 0, which the next check refuses.
    const int port = line.mid(line.lastIndexOf(':') + 1).toInt();
    ASSERT_GT(port, 0) << line.toStdString();
    const int count = HVXSlowClientCount();
    // Puts the count in the test report, since it can differ between machines.
    RecordProperty("slowClients", count);
    HVXDrippingClients clients(port, count);
    ASSERT_TRUE(clients.allConnected());

    // The good request's connection is accepted after every slow one.
    httplib::Client client("127.0.0.1", port);
    // Wide limits, unlike the one second of the first test: here the point is that the answer
    // comes at all beside so many clients.
    client.set_connection_timeout(30s);
    client.set_read_timeout(30s);
    const httplib::Result result = client.Get(HVXAnalysisVersionsPath.toStdString());
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(clients.closedByServer(), 0u) << "slow clients were dropped to make room";

    ::kill(pid_t(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(30000)) << "a dripping client held the server";
    // A process killed by the signal is reported as CrashExit, so NormalExit shows that the
    // program caught SIGTERM and ended by itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

namespace {

// The answer to the bytes sent on a new connection, read until the server closes it.
std::string answerTo(int port, const std::string& request) {
    // Plain bytes on a socket of its own, so a malformed request goes out just as the test wrote
    // it.
    const int fd = HVXConnectToLoopback(port);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char piece[4096];
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        // The 30 s count anew for each wait. On a time-out the bytes read so far are returned, and
        // the caller's comparison then shows them.
        if (::poll(&entry, 1, 30000) <= 0) break;
        const ssize_t count = ::recv(fd, piece, sizeof piece, 0);
        if (count <= 0) break;
        answer.append(piece, size_t(count));
    }
    ::close(fd);
    return answer;
}

}  // namespace

// Each row is a request that must be turned down while it is read, and the start of the answer
// must be the exact status line.
TEST(HVXAnalysisHTTPServer, RequestsHTTPDoesNotAllowAreAnsweredWithTheirStatus) {
    RunningServer server;
    ASSERT_GT(server.port(), 0);
    const std::string post = "POST /Services/Analysis/AnalyzeSong10 HTTP/1.1\r\n";
    const struct {
        const char* label;
        std::string request;
        std::string statusLine;
    } rows[] = {
        {"HTTP/0.9", "GET " + HVXAnalysisVersionsPath.toStdString() + "\r\n",
         "HTTP/1.1 400 Bad Request\r\n"},
        {"two lengths", post + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
         "HTTP/1.1 400 Bad Request\r\n"},
        {"a body over the limit, asked for",
         post + "Content-Length: 99999999999\r\nExpect: 100-continue\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large\r\n"},
        {"unknown coding", post + "Transfer-Encoding: br\r\n\r\n",
         "HTTP/1.1 501 Not Implemented\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string answer = answerTo(server.port(), row.request);
        // The expected line includes its line end, so the whole status line is compared. An answer
        // that is shorter, or empty, gives a shorter string and fails without an exception.
        EXPECT_EQ(answer.substr(0, row.statusLine.size()), row.statusLine) << answer;
        // This matters for the row with Expect: a body that will be refused must not be asked for
        // first.
        EXPECT_EQ(answer.find("100 Continue"), std::string::npos);
    }
}

// Sends two requests over one connection, the first with a body held back until the server asks
// for it, the second with a chunked body.
TEST(HVXAnalysisHTTPServer, ABodyAskedForOrChunkedIsReadWholeAndAnswered) {
    RunningServer server;
    ASSERT_GT(server.port(), 0);
    const std::string path = HVXAnalysisVersionsPath.toStdString();
    const int fd = HVXConnectToLoopback(server.port());
    const std::string head =
        "GET " + path + " HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    // Zero-filled, and read with one byte to spare, so that the text is always terminated for the
    // string comparison.
    char answer[4096] = {};
    // The body has not been sent yet, so what arrives here can only be the reply to Expect.
    ASSERT_GT(::recv(fd, answer, sizeof answer - 1, 0), 0);
    EXPECT_STREQ(answer, "HTTP/1.1 100 Continue\r\n\r\n");
    // Then the body, and a chunked request after it on the same connection, both answered by the
    // service itself.
    const std::string rest =
        "{}POST /Services/Analysis/AnalyzeSong10 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
        "2\r\n{}\r\n0\r\n\r\n";
    ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    std::string answers;
    const auto answered = [&answers] {
        // Searching from index 1 passes over the status line at index 0 and finds the one that
        // starts the second answer. That answer's status is not checked, only that its content
        // type is JSON.
        const size_t second = answers.find("HTTP/1.1 ", 1);
        return answers.starts_with("HTTP/1.1 200 OK\r\n") && second != std::string::npos &&
               answers.find("application/json", second) != std::string::npos;
    };
    // The two answers may arrive in one read or in many pieces, so reading goes on until both are
    // recognised; 30 s without a byte fails the test.
    while (!answered()) {
        pollfd entry{fd, POLLIN, 0};
        ASSERT_GT(::poll(&entry, 1, 30000), 0) << answers;
        const ssize_t count = ::recv(fd, answer, sizeof answer, 0);
        ASSERT_GT(count, 0) << answers;
        // Appended by count, because this read may fill the buffer and leave no terminating zero.
        answers.append(answer, size_t(count));
    }
    // The expected interim answer was read before this string was started, so one found here would
    // be a second.
    EXPECT_EQ(answers.find("100 Continue"), std::string::npos) << answers;
    ::close(fd);
}

TEST(HVXAnalysisHTTPServer, DrippingBodiesWaitWithoutAWorker) {
    RunningServer server;
    ASSERT_GT(server.port(), 0);
    const std::string post = "POST /Services/Analysis/AnalyzeSong10 HTTP/1.1\r\n";
    // The head is complete with its blank line, so these clients wait for a body: 1,000,000
    // declared bytes here, and a first chunk of hexadecimal FFFFF, or 1,048,575 bytes, below.
    HVXDrippingClients declared(server.port(), 8, post + "Content-Length: 1000000\r\n\r\n");
    HVXDrippingClients chunked(server.port(), 8,
                               post + "Transfer-Encoding: chunked\r\n\r\nFFFFF\r\n");
    ASSERT_TRUE(declared.allConnected() && chunked.allConnected());
    ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 16; }));

    // Every worker is free for it: the answer comes before any dripping request's time is up.
    httplib::Client client("127.0.0.1", server.port());
    client.set_connection_timeout(HVXAnalysisHTTPServer::kRequestTimeout / 2);
    client.set_read_timeout(HVXAnalysisHTTPServer::kRequestTimeout / 2);
    const httplib::Result result = client.Get(HVXAnalysisVersionsPath.toStdString());
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    // All 16 must still be connected, or the good request might have been answered only because
    // they were dropped.
    EXPECT_EQ(declared.closedByServer() + chunked.closedByServer(), 0u);
}

// Gives the program 1,024 descriptors and connects 2,016 slow clients, so it cannot hold them all.
// The clients that came first must give way, and an ordinary request must still get a place.
TEST(HVXAnalysisHTTPServer, UnderALowDescriptorLimitTheLongestWaitingMakeRoomForAGoodRequest) {
    constexpr rlim_t kDescriptors = 1024;
    ASSERT_GE(HVXSlowClientCount(), 2000) << "the test needs room for 2,000 clients";
    QProcess program;
    // The modifier runs in the child before the program is started, so the limit does not touch
    // the test process, which needs a descriptor for each client. Setting the hard limit as well
    // keeps an unprivileged program from raising it again.
    program.setChildProcessModifier([] {
        const rlimit limit{kDescriptors, kDescriptors};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    program.start(QStringLiteral(HVX_ANALYSIS_SERVER_PROGRAM), {});
    ASSERT_TRUE(program.waitForReadyRead(30000));
    const QByteArray line = program.readLine().trimmed();
    const int port = line.mid(line.lastIndexOf(':') + 1).toInt();
    ASSERT_GT(port, 0) << line.toStdString();
    {
        const std::string post = "POST /Services/Analysis/AnalyzeSong10 HTTP/1.1\r\n";
        // Connected before the 2,000 others, so these 16 have waited longest and are the ones
        // expected to be closed.
        HVXDrippingClients bodies(port, 16, post + "Content-Length: 1000000\r\n\r\n");
        HVXDrippingClients heads(port, 2000);
        ASSERT_TRUE(bodies.allConnected() && heads.allConnected());
        // More slow clients than the server may hold: the first ones were closed for the later.
        ASSERT_TRUE(waitUntil([&] { return bodies.closedByServer() == 16; }));

        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(HVXAnalysisHTTPServer::kRequestTimeout / 2);
        client.set_read_timeout(HVXAnalysisHTTPServer::kRequestTimeout / 2);
        const httplib::Result result = client.Get(HVXAnalysisVersionsPath.toStdString());
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);
    }
    ::kill(pid_t(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
}
