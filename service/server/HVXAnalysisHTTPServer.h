#pragma once
/*
 * HVXAnalysisHTTPServer: the local analysis service over HTTP, on 127.0.0.1 only.
 *
 * Slow or idle clients cannot starve the others:
 * - an accepted connection waits in an HVXConnectionGate, holding no thread, until its whole
 *   request has arrived, body included (any length up to the service's limit, chunked or not);
 *   only then does one of kWorkerThreads workers answer it, from the bytes read, so no worker
 *   ever waits for a client's bytes. A request HTTP does not allow is answered with its 4xx or
 *   5xx status and the connection closed;
 * - a request must arrive within kRequestTimeout of its connection's admission, with no gap over
 *   kReadTimeout between its bytes; a connection silent for kKeepAliveTimeout before a request is
 *   closed. A connection serves at most kMaxRequestsPerConnection requests, and waits for the next
 *   one in the gate, not in a worker;
 * - whole requests wait for a worker in an HVXRequestQueue, in order of the work they ask for,
 *   charged fairly to their connections; costly ones on at most all workers but two, so a small
 *   request is answered at once beside any number of busy clients, whatever their requests' size;
 * - once the server has been idle for kIdleTrimDelay after answering or after connections closed,
 *   the memory freed is given back to the system;
 * - at most waitingCapacity() connections are open at once (bounded by the descriptors the process
 *   may open), and their waiting requests hold at most kMaxBufferedBytes; beyond either, the
 *   connection that has waited longest is closed, so a new request always gets in;
 * - the listening socket's backlog is the system's maximum (the library's is 5), so a burst of
 *   connections does not make the next client's connection attempt wait for a resend.
 * stop() closes the listening socket and every open connection, so it ends at once whatever the
 * clients are doing.
 * All clients of a loopback-only server share one address, so the bounds are on connections in
 * all, not per address.
 */
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "service/server/HVXConnectionGate.h"
#include "service/server/HVXRequestQueue.h"

class HVXAnalysisHTTPServer {
public:
    static constexpr std::chrono::milliseconds kReadTimeout{500};
    static constexpr std::chrono::seconds kKeepAliveTimeout{2};
    static constexpr std::chrono::seconds kRequestTimeout{10};
    static constexpr std::chrono::seconds kWriteTimeout{5};
    static constexpr size_t kMaxRequestsPerConnection = 100;
    static constexpr size_t kMaxWaitingConnections = 4096;
    static constexpr size_t kMaxHeadBytes = 16 * 1024;
    static constexpr size_t kMaxBufferedBytes = 256 * 1024 * 1024;
    static constexpr size_t kWorkerThreads = 8;
    static constexpr std::chrono::seconds kIdleTrimDelay{1};

    HVXAnalysisHTTPServer();
    ~HVXAnalysisHTTPServer();

    // The port bound on 127.0.0.1 (0: any free port); -1 when none could be bound.
    int bind(int port);
    // Serves until stop(); false when the server could not run.
    bool listen();
    // Stops listening and closes every open connection; listen() then returns. Not for signal
    // handlers.
    void stop();
    // Connections open now, waiting for their request or being answered (for tests and logs).
    size_t openConnections() const;
    size_t waitingCapacity() const { return m_gate.limits().connections; }

private:
    // The library's server, its connections handed to the gate, its backlog widened after binding.
    class Listener : public httplib::Server {
    public:
        // `admit` takes each accepted connection.
        explicit Listener(std::function<bool(int)> admit) : m_admit(std::move(admit)) {}
        bool widenBacklog();
        // Closes the listening socket even before the library's accept loop has started.
        void closeListeningSocket();
        // Answers one request on `stream`; false when the connection must close.
        bool answerOne(httplib::Stream& stream, bool last, bool& closedByClient);

    private:
        bool process_and_close_socket(socket_t sock) override;

        const std::function<bool(int)> m_admit;
    };

    // A new connection: the gate holds it until its request arrives.
    bool admit(int fd);
    void queue(HVXConnectionGate::Request request);
    void work();
    void answer(HVXConnectionGate::Request request);
    void close(int fd);

    Listener m_server;
    int m_port = -1;
    mutable std::mutex m_lock;
    std::condition_variable m_queued;
    HVXRequestQueue m_ready{kWorkerThreads};
    std::set<int> m_answering;
    bool m_stopped = false;
    // What happened since the memory freed was last given back.
    bool m_answeredSinceTrim = false;
    size_t m_connectionsAtTrim = 0;
    std::vector<std::thread> m_workers;
    // Last, so that its thread, which hands connections to the members above, ends first.
    HVXConnectionGate m_gate;
};
