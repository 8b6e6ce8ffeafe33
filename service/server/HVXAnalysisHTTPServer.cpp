#include "HVXAnalysisHTTPServer.h"

#include <sys/socket.h>

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "service/HVXLocalAnalysisService.h"

namespace {

// A thread per connection, at most `limit` at once; the rest wait in arrival order.
class ConnectionThreads : public httplib::TaskQueue {
public:
    ConnectionThreads(size_t limit, std::atomic<size_t>& active)
        : m_limit(limit), m_active(active) {}

    void enqueue(std::function<void()> connection) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_running >= m_limit) {
            m_waiting.push_back(std::move(connection));
            return;
        }
        ++m_running;
        std::thread([this, connection = std::move(connection)]() mutable {
            serve(std::move(connection));
        }).detach();
    }

    // Waits until every connection thread has ended.
    void shutdown() override {
        std::unique_lock<std::mutex> lock(m_lock);
        m_idle.wait(lock, [this] { return m_running == 0; });
    }

private:
    void serve(std::function<void()> connection) {
        while (connection) {
            ++m_active;
            connection();
            --m_active;
            std::lock_guard<std::mutex> guard(m_lock);
            connection = nullptr;
            if (!m_waiting.empty()) {
                connection = std::move(m_waiting.front());
                m_waiting.pop_front();
            } else if (--m_running == 0) {
                m_idle.notify_all();
            }
        }
    }

    const size_t m_limit;
    std::atomic<size_t>& m_active;
    std::mutex m_lock;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_waiting;
    size_t m_running = 0;
};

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
    return bound > 0 && m_server.widenBacklog() ? bound : -1;
}

bool HVXAnalysisHTTPServer::listen() { return m_server.listen_after_bind(); }

void HVXAnalysisHTTPServer::stop() { m_server.stop(); }
