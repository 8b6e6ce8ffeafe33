#include "HVXAnalysisHTTPServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "service/HVXLocalAnalysisService.h"

namespace {

// A thread per connection, at most `limit` at once. At the limit the accept loop waits in
// enqueue, so further connections wait in the system's listen queue and hold no descriptor.
class ConnectionThreads : public httplib::TaskQueue {
public:
    ConnectionThreads(size_t limit, std::atomic<size_t>& active)
        : m_limit(limit), m_active(active) {}

    void enqueue(std::function<void()> connection) override {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_running < m_limit; });
        ++m_running;
        std::thread([this, connection = std::move(connection)] {
            ++m_active;
            connection();
            --m_active;
            std::lock_guard<std::mutex> guard(m_lock);
            --m_running;
            m_changed.notify_all();
        }).detach();
    }

    // Waits until every connection thread has ended.
    void shutdown() override {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_running == 0; });
    }

private:
    const size_t m_limit;
    std::atomic<size_t>& m_active;
    std::mutex m_lock;
    std::condition_variable m_changed;
    size_t m_running = 0;
};

// Shuts down every connection accepted on the loopback port (the library keeps no list of
// them), so that reads waiting on them end at once.
void shutDownConnectionsOnPort(int port) {
    DIR* descriptors = ::opendir("/proc/self/fd");
    if (!descriptors) return;
    while (const dirent* entry = ::readdir(descriptors)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || end == entry->d_name || fd == ::dirfd(descriptors)) continue;
        struct stat status {};
        if (::fstat(int(fd), &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (::getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
            local.sin_family == AF_INET && ntohs(local.sin_port) == port &&
            ::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0)
            ::shutdown(int(fd), SHUT_RDWR);
    }
    ::closedir(descriptors);
}

void answer(const httplib::Request& request, httplib::Response& response) {
    int status = 500;
    const QByteArray body = HVXLocalAnalysisService::answer(
        QByteArray::fromStdString(request.method), QString::fromStdString(request.path),
        QByteArray::fromStdString(request.body), &status);
    response.status = status;
    response.set_content(body.toStdString(), "application/json");
}

}  // namespace

HVXAnalysisHTTPServer::HVXAnalysisHTTPServer() {
    m_server.set_payload_max_length(size_t(HVXLocalAnalysisService::kMaxRequestBytes));
    m_server.set_read_timeout(kReadTimeout);
    m_server.set_keep_alive_timeout(kKeepAliveTimeout.count());
    m_server.set_keep_alive_max_count(kMaxRequestsPerConnection);
    m_server.new_task_queue = [this] {
        return new ConnectionThreads(kMaxConnectionThreads, m_activeConnections);
    };
    m_server.Get(".*", answer);
    m_server.Post(".*", answer);
}

bool HVXAnalysisHTTPServer::Listener::widenBacklog() {
    // listen(2) on a listening socket only changes its backlog.
    return ::listen(svr_sock_, SOMAXCONN) == 0;
}

int HVXAnalysisHTTPServer::bind(int port) {
    static const char* const kHost = "127.0.0.1";
    int bound = -1;
    if (port == 0) {
        bound = m_server.bind_to_any_port(kHost);
    } else if (m_server.bind_to_port(kHost, port)) {
        bound = port;
    }
    m_port = bound > 0 && m_server.widenBacklog() ? bound : -1;
    return m_port;
}

bool HVXAnalysisHTTPServer::listen() { return m_server.listen_after_bind(); }

void HVXAnalysisHTTPServer::stop() {
    m_server.stop();
    if (m_port > 0) shutDownConnectionsOnPort(m_port);
}
