#pragma once
/*
 * HVXAnalysisHTTPServer: the local analysis service over HTTP, on 127.0.0.1 only.
 *
 * Slow or idle clients cannot starve the others:
 * - every connection has a thread of its own, up to kMaxConnectionThreads at once; connections
 *   beyond that are not accepted until a thread is free, so they wait in the listen queue;
 * - a request must keep coming: a gap of more than kReadTimeout between its bytes, or a kept-alive
 *   connection silent for kKeepAliveTimeout, closes the connection; a connection serves at most
 *   kMaxRequestsPerConnection requests.
 * - the listening socket's backlog is the system's maximum (the library's is 5), so a burst of
 *   connections does not make the next client's connection attempt wait for a resend.
 * stop() closes the listening socket and every open connection, so it ends at once whatever the
 * clients are doing.
 * All clients of a loopback-only server share one address, so the bound is on connections in
 * all, not per address.
 */
#include <httplib.h>

#include <atomic>
#include <chrono>

class HVXAnalysisHTTPServer {
public:
    static constexpr std::chrono::milliseconds kReadTimeout{500};
    static constexpr std::chrono::seconds kKeepAliveTimeout{2};
    static constexpr size_t kMaxRequestsPerConnection = 100;
    static constexpr size_t kMaxConnectionThreads = 1024;

    HVXAnalysisHTTPServer();

    // The port bound on 127.0.0.1 (0: any free port); -1 when none could be bound.
    int bind(int port);
    // Serves until stop(); false when the server could not run.
    bool listen();
    // Stops listening and closes every open connection; listen() then returns. Not for signal
    // handlers.
    void stop();
    // Connections being served now (for tests and logs).
    size_t activeConnections() const { return m_activeConnections.load(); }

private:
    // The library's server with the listening socket's backlog widened after binding.
    class Listener : public httplib::Server {
    public:
        bool widenBacklog();
    };

    Listener m_server;
    int m_port = -1;
    std::atomic<size_t> m_activeConnections{0};
};
