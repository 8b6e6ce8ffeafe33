#pragma once
/*
 * HVXRequestQueue: the whole requests waiting for a worker, in the order the workers take them.
 *
 * A request's cost is the work it asks for (workOf): the bytes to parse and the values to decode
 * and analyse. Requests are taken in order of fair finishing time: each connection's requests are
 * charged their work one after another, from the time of the request last taken or the end of
 * the connection's own earlier work, whichever is later. So a small request goes before larger
 * ones that arrived first, and a connection sending many requests, of whatever size, gets its
 * share of the workers and no more. A costly request (over kCostlyWork) may hold at most all
 * workers but two at once: those stay free for the others. Each connection has at most one
 * request here or at a worker.
 *
 * Not thread-safe: the server guards it with its own lock.
 */
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "service/server/HVXConnectionGate.h"

class HVXRequestQueue {
public:
    using Request = HVXConnectionGate::Request;
    // A number to decode and analyse weighs as much as this many bytes to parse.
    static constexpr uint64_t kWorkPerValue = 16;
    static constexpr uint64_t kCostlyWork = 1024 * 1024;

    // workers: how many workers take requests; costly requests may hold all but two of them.
    explicit HVXRequestQueue(size_t workers);

    // The work the request asks for: its bytes and kWorkPerValue for each value it lists.
    static uint64_t workOf(const Request& request);

    // Queues the request, asking for work (workOf(request), found before taking the lock).
    void push(Request request, uint64_t work);
    struct Taken {
        Request request;
        bool costly;
    };
    // The request a free worker takes now; nothing when none may be taken.
    std::optional<Taken> take();
    // A worker finished a request taken from here.
    void finished(bool costly);
    // The connection on fd closed, or a new one opened on it: it starts with no work charged.
    void forget(int fd) { m_finishOf.erase(fd); }
    bool canTake() const;
    bool isEmpty() const { return m_light.empty() && m_costly.empty(); }
    size_t size() const { return m_light.size() + m_costly.size(); }
    // Hands every waiting request to close, emptying the queue.
    template <typename Close>
    void clear(Close close) {
        for (auto* lane : {&m_light, &m_costly}) {
            for (const auto& [order, waiting] : *lane) close(waiting.request);
            lane->clear();
        }
    }

private:
    struct Waiting {
        Request request;
        uint64_t start;
    };
    // By finishing time, then arrival.
    using Lane = std::map<std::pair<uint64_t, uint64_t>, Waiting>;

    const size_t m_costlyWorkers;
    size_t m_costlyRunning = 0;
    // The start of the request last taken, in work charged.
    uint64_t m_now = 0;
    uint64_t m_arrivals = 0;
    // When each open connection's work charged so far ends.
    std::unordered_map<int, uint64_t> m_finishOf;
    Lane m_light;
    Lane m_costly;
};
