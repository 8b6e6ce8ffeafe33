/*
 * Moves each connection round three stages: the library's accept loop gives its socket to m_gate,
 * the gate's thread passes a whole request to queue(), and a worker answers it, then returns the
 * connection to the gate or closes it. bind() must succeed before listen(), which runs the accept
 * loop in its caller's thread and joins the workers at the end. m_lock guards the request queue,
 * the descriptors being answered and the stop flag. The gate's own lock may be taken while m_lock
 * is held, never the other way round.
 */
#include "HVXAnalysisHTTPServer.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <functional>

#include "service/HVXLocalAnalysisService.h"
#include "service/server/HVXConnectionStream.h"

namespace {

// Descriptors kept free of waiting connections: workers' connections, files, the listening socket.
constexpr size_t kReservedDescriptors = 128;

// The library's accept loop runs each accepted connection's task at once; the task only hands the
// connection to the gate, waiting while the gate is full.
class HandOver : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> connection) override { connection(); }
    void shutdown() override {}
};

// With a limit of 1024 descriptors, 896 connections may be open; with 200, too few to set 128
// aside, half of them, 100. An unlimited or unreadable limit leaves 4096, which is also the
// ceiling.
size_t capacityForDescriptors() {
    rlimit descriptors{};
    size_t capacity = HVXAnalysisHTTPServer::kMaxWaitingConnections;
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY) {
        const size_t open = size_t(descriptors.rlim_cur);
        capacity = std::min(
            capacity, open > 2 * kReservedDescriptors ? open - kReservedDescriptors : open / 2);
    }
    return capacity;
}

// The answer to a request refused before it was read: its status, said in words.
std::string refusal(int status) {
    const char* reason = "Bad Request";
    if (status == 413) reason = "Payload Too Large";
    if (status == 431) reason = "Request Header Fields Too Large";
    if (status == 501) reason = "Not Implemented";
    const std::string body = std::string(reason) + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

void answerRequest(const httplib::Request& request, httplib::Response& response) {
    int status = 500;
    const QByteArray body = HVXLocalAnalysisService::answer(
        QByteArray::fromStdString(request.method), QString::fromStdString(request.path),
        QByteArray::fromStdString(request.body), &status);
    response.status = status;
    response.set_content(body.toStdString(), "application/json");
}

}  // namespace

HVXAnalysisHTTPServer::HVXAnalysisHTTPServer()
    : m_server([this](int fd) { return admit(fd); }),
      m_gate({capacityForDescriptors(), kMaxHeadBytes,
              size_t(HVXLocalAnalysisService::kMaxRequestBytes), kMaxBufferedBytes},
             {kKeepAliveTimeout, kReadTimeout, kRequestTimeout},
             [this](HVXConnectionGate::Request request) { queue(std::move(request)); }) {
    m_server.set_payload_max_length(size_t(HVXLocalAnalysisService::kMaxRequestBytes));
    m_server.new_task_queue = [] { return new HandOver; };
    m_server.Get(".*", answerRequest);
    m_server.Post(".*", answerRequest);
}

HVXAnalysisHTTPServer::~HVXAnalysisHTTPServer() { stop(); }

bool HVXAnalysisHTTPServer::Listener::widenBacklog() {
    // listen(2) on a listening socket only changes its backlog.
    return ::listen(svr_sock_, SOMAXCONN) == 0;
}

void HVXAnalysisHTTPServer::Listener::closeListeningSocket() {
    const socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening == INVALID_SOCKET) return;
    // Shutting the socket down ends an accept() waiting on it.
    ::shutdown(listening, SHUT_RDWR);
    ::close(listening);
}

bool HVXAnalysisHTTPServer::Listener::answerOne(httplib::Stream& stream, bool last,
                                                bool& closedByClient) {
    return process_request(stream, last, closedByClient, nullptr);
}

// Replaces the library's own reading of the socket. Despite the name a connection taken stays
// open: the gate owns the descriptor from here on.
bool HVXAnalysisHTTPServer::Listener::process_and_close_socket(socket_t sock) {
    return m_admit(sock);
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

bool HVXAnalysisHTTPServer::listen() {
    {
        // Check and start share one lock, so a stop() already finished makes this return false,
        // and a later one finds the workers and wakes them.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopped || !m_gate.start()) return false;
        for (size_t i = 0; i < kWorkerThreads; ++i) m_workers.emplace_back([this] { work(); });
    }
    const bool served = m_server.listen_after_bind();
    // The accept loop can also end by itself; without this the workers would wait on and the joins
    // below never return.
    stop();
    for (std::thread& worker : m_workers) worker.join();
    m_workers.clear();
    return served;
}

void HVXAnalysisHTTPServer::stop() {
    // Accepting ends first, then the waiting in the gate. A request the gate's thread still hands
    // over meanwhile is either in m_ready when that is cleared or finds m_stopped set in queue().
    m_server.stop();
    m_server.closeListeningSocket();
    m_gate.stop();
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopped = true;
    // Queued descriptors have no other owner and are closed here. Those being answered are only
    // shut down, as their worker still uses the number and closes it itself.
    m_ready.clear([](const HVXConnectionGate::Request& request) { ::close(request.fd); });
    // Reads and writes waiting on connections being answered end at once.
    for (const int fd : m_answering) ::shutdown(fd, SHUT_RDWR);
    m_queued.notify_all();
}

size_t HVXAnalysisHTTPServer::openConnections() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_gate.waiting() + m_ready.size() + m_answering.size();
}

bool HVXAnalysisHTTPServer::admit(int fd) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The system reuses descriptor numbers, and the gate closes waiting connections without
        // telling m_ready, so what it holds under this number from an earlier connection is
        // dropped first.
        m_ready.forget(fd);
    }
    return m_gate.admit(fd);
}

void HVXAnalysisHTTPServer::queue(HVXConnectionGate::Request request) {
    const uint64_t work = HVXRequestQueue::workOf(request);
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stopped) {
        ::close(request.fd);
        return;
    }
    m_ready.push(std::move(request), work);
    m_queued.notify_one();
}

void HVXAnalysisHTTPServer::work() {
    for (;;) {
        std::unique_lock<std::mutex> lock(m_lock);
        const bool woken = m_queued.wait_for(lock, kIdleTrimDelay,
                                             [this] { return m_stopped || m_ready.canTake(); });
        if (m_stopped) return;
        if (!woken) {
            // A burst's requests parse into hundreds of megabytes, and its connections hold their
            // bytes until they close: once the server has been idle a while after either, the
            // memory freed goes back to the system.
            const size_t connections = m_gate.waiting();
            const bool idle = m_ready.isEmpty() && m_answering.empty();
            // Trims once per change: when 40 waiting connections have dropped to 0, the first
            // worker to time out records 0 and trims, and the others then find nothing new.
            if (idle && (m_answeredSinceTrim || connections != m_connectionsAtTrim)) {
                m_answeredSinceTrim = false;
                m_connectionsAtTrim = connections;
                lock.unlock();
                ::malloc_trim(0);
            }
            continue;
        }
        std::optional<HVXRequestQueue::Taken> taken = m_ready.take();
        if (!taken) continue;
        const bool costly = taken->costly;
        // Entered before the lock is let go, so stop() finds the descriptor either in the queue or
        // here.
        m_answering.insert(taken->request.fd);
        lock.unlock();
        answer(std::move(taken->request));
        lock.lock();
        m_ready.finished(costly);
        m_answeredSinceTrim = true;
        // A costly request's worker freed lets the next costly one run.
        if (costly) m_queued.notify_one();
    }
}

void HVXAnalysisHTTPServer::answer(HVXConnectionGate::Request request) {
    const int fd = request.fd;
    HVXConnectionStream stream(fd, std::move(request.bytes), request.length, kWriteTimeout);
    if (request.refusal != 0) {
        const std::string answer = refusal(request.refusal);
        stream.write(answer.data(), answer.size());
        return close(fd);
    }
    // The count holds the requests before this one: with a limit of 100, the request that finds 99
    // is the last.
    const bool last = request.answered + 1 >= kMaxRequestsPerConnection;
    bool closedByClient = false;
    const bool keep = m_server.answerOne(stream, last, closedByClient) && !last && !closedByClient;
    if (!keep) return close(fd);
    // Held from the erase to the readmission: should the gate hand on a next request at once,
    // queue() waits until this worker is done with the descriptor.
    std::lock_guard<std::mutex> lock(m_lock);
    m_answering.erase(fd);
    if (m_stopped) {
        ::close(fd);
    } else {
        m_gate.readmit(fd, request.answered + 1, stream.unread());
    }
}

void HVXAnalysisHTTPServer::close(int fd) {
    {
        // Once closed, the number may belong to a new connection. Erasing and closing under one
        // lock keeps stop() from shutting down that connection by a stale entry.
        std::lock_guard<std::mutex> lock(m_lock);
        m_answering.erase(fd);
        m_ready.forget(fd);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    // Gives back the place the gate has counted since it handed the request on; otherwise its
    // capacity would shrink by one for good.
    m_gate.release();
}
