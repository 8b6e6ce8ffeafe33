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
#include <thread>
#include <vector>

#include "Harmovexia/shell/HVXAnalysisServiceClient.h"
#include "service/server/HVXAnalysisHTTPServer.h"

namespace {

using namespace std::chrono_literals;

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) ::close(fd);
    return -1;
}

// True when the server closed the connection within the time given.
bool closedByServer(int fd, std::chrono::milliseconds within) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, int(within.count())) <= 0) return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, 0) <= 0;
}

class RunningServer {
public:
    RunningServer() : m_port(m_server.bind(0)), m_thread([this] { m_server.listen(); }) {}
    ~RunningServer() {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    HVXAnalysisHTTPServer m_server;
    int m_port;
    std::thread m_thread;
};

}  // namespace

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
        for (int count = 0; count < 300; ++count) idle.push_back(connectTo(server.port()));
        std::vector<int> slow;
        for (int count = 0; count < 50; ++count) slow.push_back(connectTo(server.port()));
        std::atomic<bool> sending{true};
        std::thread slowClients([&] {
            const std::string request = "POST /Services/Analysis/AnalyzeSong10 HTTP/1.1\r\n";
            for (size_t next = 0; sending && next < request.size(); ++next) {
                for (const int fd : slow) ::send(fd, &request[next], 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(row.byteInterval);
            }
        });
        std::this_thread::sleep_for(row.byteInterval * 2);

        httplib::Client client("127.0.0.1", server.port());
        client.set_connection_timeout(1s);
        client.set_read_timeout(1s);
        client.set_write_timeout(1s);
        const httplib::Result result = client.Get(HVXAnalysisVersionsPath.toStdString());
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);

        // Idle connections are closed by the server, not kept for ever.
        EXPECT_TRUE(closedByServer(idle.front(), HVXAnalysisHTTPServer::kKeepAliveTimeout + 3s));
        sending = false;
        slowClients.join();
        for (const int fd : idle) ::close(fd);
        for (const int fd : slow) ::close(fd);
    }
}

namespace {

// Clients that send a request one byte at a time, each within the read time-out, for as long as
// they live.
class DrippingClients {
public:
    DrippingClients(int port, int count) {
        for (int i = 0; i < count; ++i) m_fds.push_back(connectTo(port));
        m_thread = std::thread([this] {
            const std::string request = "POST /Services/Analysis/AnalyzeSong10 HTTP/1.1\r\nX: ";
            for (size_t next = 0; m_sending; ++next) {
                const char byte = next < request.size() ? request[next] : 'x';
                for (const int fd : m_fds) ::send(fd, &byte, 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(100ms);
            }
        });
    }
    ~DrippingClients() {
        m_sending = false;
        m_thread.join();
        for (const int fd : m_fds) ::close(fd);
    }
    bool allConnected() const {
        return std::none_of(m_fds.begin(), m_fds.end(), [](int fd) { return fd < 0; });
    }
    // The server sends a waiting client nothing, so a readable or hung-up socket was closed by it.
    size_t closedByServer() const {
        std::vector<pollfd> entries;
        for (const int fd : m_fds) entries.push_back({fd, POLLIN, 0});
        return size_t(std::max(::poll(entries.data(), entries.size(), 0), 0));
    }

private:
    std::vector<int> m_fds;
    std::atomic<bool> m_sending{true};
    std::thread m_thread;
};

bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace

TEST(HVXAnalysisHTTPServer, StopEndsListeningWhileClientsDripTheirRequests) {
    HVXAnalysisHTTPServer server;
    const int port = server.bind(0);
    ASSERT_GT(port, 0);
    std::atomic<bool> listening{true};
    std::thread serving([&] {
        server.listen();
        listening = false;
    });
    DrippingClients clients(port, 5);
    ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 5; }));
    server.stop();
    EXPECT_TRUE(waitUntil([&] { return !listening; })) << "a dripping client held the server";
    serving.join();
}

// As many slow clients as this process may open descriptors for, up to 2,000.
int slowClientCount() {
    rlimit descriptors{};
    ::getrlimit(RLIMIT_NOFILE, &descriptors);
    descriptors.rlim_cur = descriptors.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &descriptors);
    ::getrlimit(RLIMIT_NOFILE, &descriptors);
    return int(std::min<rlim_t>(2000, descriptors.rlim_cur - 256));
}

TEST(HVXAnalysisHTTPServer, TheProgramAnswersBesideManySlowClientsAndEndsOnSigterm) {
    QProcess program;
    program.start(QStringLiteral(HVX_ANALYSIS_SERVER_PROGRAM), {});
    ASSERT_TRUE(program.waitForReadyRead(30000));
    const QByteArray line = program.readLine().trimmed();
    const int port = line.mid(line.lastIndexOf(':') + 1).toInt();
    ASSERT_GT(port, 0) << line.toStdString();
    const int count = slowClientCount();
    RecordProperty("slowClients", count);
    DrippingClients clients(port, count);
    ASSERT_TRUE(clients.allConnected());

    // The good request's connection is accepted after every slow one.
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(30s);
    client.set_read_timeout(30s);
    const httplib::Result result = client.Get(HVXAnalysisVersionsPath.toStdString());
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(clients.closedByServer(), 0u) << "slow clients were dropped to make room";

    ::kill(pid_t(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(30000)) << "a dripping client held the server";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}
