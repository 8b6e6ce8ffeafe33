#pragma once
// Clients of a local server that open connections and send their requests a byte at a time, for
// tests and benchmarks of a server that slow clients must not stall.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// A connection to the port on the loopback interface; -1 when refused.
inline int HVXConnectToLoopback(int port) {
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

// As many slow clients as this process may open descriptors for, up to 2,000 (the soft limit is
// raised to the hard one first).
inline int HVXSlowClientCount() {
    rlimit descriptors{};
    ::getrlimit(RLIMIT_NOFILE, &descriptors);
    descriptors.rlim_cur = descriptors.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &descriptors);
    ::getrlimit(RLIMIT_NOFILE, &descriptors);
    return int(std::min<rlim_t>(2000, descriptors.rlim_cur - 256));
}

inline const std::string HVXSlowHead = "POST /Services/Analysis/AnalyzeSong10 HTTP/1.1\r\nX: ";

// Clients that send a request one byte at a time, each within the read time-out, for as long as
// they live: the request's start, then 'x' after 'x'.
class HVXDrippingClients {
public:
    HVXDrippingClients(int port, int count, std::string request = HVXSlowHead) {
        for (int i = 0; i < count; ++i) m_fds.push_back(HVXConnectToLoopback(port));
        m_thread = std::thread([this, request] {
            for (size_t next = 0; m_sending; ++next) {
                const char byte = next < request.size() ? request[next] : 'x';
                for (const int fd : m_fds) ::send(fd, &byte, 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~HVXDrippingClients() {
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
