#pragma once
/*
 * HVXRequestQueue: the whole requests waiting for a worker, in the order the workers take them.
 *
 * A request's cost grows with its length (parsing and analysing its features), so a costly one
 * (over kCostlyBytes) may hold at most kCostlyWorkers workers at once: the rest stay free for the
 * light requests (the versions, a song's usual analysis), which are taken first, each lane in the
 * order of arrival. A costly request that has waited kLongestWait goes before the light ones, so a
 * stream of light requests never holds the costly ones back for good. Each connection has at most
 * one request here or at a worker, so one client's requests take turns with everyone else's.
 *
 * Not thread-safe: the server guards it with its own lock.
 */
#include <chrono>
#include <deque>
#include <optional>

#include "service/server/HVXConnectionGate.h"

class HVXRequestQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Request = HVXConnectionGate::Request;
    static constexpr size_t kCostlyBytes = 1024 * 1024;
    static constexpr std::chrono::seconds kLongestWait{2};

    // workers: how many workers take requests; costly requests may hold all but two of them.
    explicit HVXRequestQueue(size_t workers);

    static bool isCostly(const Request& request) { return request.length > kCostlyBytes; }

    void push(Request request, Clock::time_point now);
    // The request a free worker takes now; nothing when none may be taken.
    std::optional<Request> take(Clock::time_point now);
    // A worker finished a request taken from here.
    void finished(bool costly);
    bool canTake() const;
    bool isEmpty() const { return m_light.empty() && m_costly.empty(); }
    size_t size() const { return m_light.size() + m_costly.size(); }
    // Hands every waiting request to close, emptying the queue.
    template <typename Close>
    void clear(Close close) {
        for (auto* lane : {&m_light, &m_costly}) {
            for (const Waiting& waiting : *lane) close(waiting.request);
            lane->clear();
        }
    }

private:
    struct Waiting {
        Request request;
        Clock::time_point since;
    };

    const size_t m_costlyWorkers;
    size_t m_costlyRunning = 0;
    std::deque<Waiting> m_light;
    std::deque<Waiting> m_costly;
};
