#pragma once
/*
 * HVXConnectionGate: accepted connections wait here, without a thread of their own, until a whole
 * request has arrived: its head and its whole body, of any length up to the body limit, chunked
 * or not (HVXRequestFraming), read into the connection's buffer as it comes. Then they are handed
 * to the `ready` callback, on the gate's thread, with the bytes read; a request the framing
 * refuses is handed on at once with the status to answer. A head asking for "100 Continue" gets it
 * from the gate, unless its request is refused; the request handed on no longer asks.
 *
 * - A connection is closed when its request does not arrive in time: silent for `idle` before its
 *   first byte, a gap of more than `gap` between bytes, or no whole request within `request` of
 *   its admission.
 * - At most `connections` connections are open at once, waiting here or handed on (until they are
 *   readmitted or released). When they are all taken, a new connection makes the gate close the
 *   one that has waited longest: slow clients cannot keep a new request out. The bytes buffered
 *   for waiting requests stay within `bufferedBytes` the same way.
 * - stop() closes every waiting connection; it is not for signal handlers.
 */
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "service/server/HVXRequestFraming.h"

class HVXConnectionGate {
public:
    using Clock = std::chrono::steady_clock;
    struct Timeouts {
        Clock::duration idle;
        Clock::duration gap;
        Clock::duration request;
    };
    struct Limits {
        size_t connections;
        size_t headBytes;
        size_t bodyBytes;
        size_t bufferedBytes;
    };
    // A connection handed on.
    struct Request {
        int fd = -1;
        // How many requests the connection had answered before.
        size_t answered = 0;
        // The request's bytes, then any the client sent after them.
        std::string bytes;
        // How many of the bytes are the request's (all of them when it is refused).
        size_t length = 0;
        // 0, or the status that refuses the request (HVXRequestFraming).
        int refusal = 0;
    };
    using Ready = std::function<void(Request)>;

    HVXConnectionGate(Limits limits, Timeouts timeouts, Ready ready);
    ~HVXConnectionGate();
    HVXConnectionGate(const HVXConnectionGate&) = delete;
    HVXConnectionGate& operator=(const HVXConnectionGate&) = delete;

    // False when the gate could not be set up.
    bool start();
    // Takes a new connection, closing the longest waiting one when the gate is full; false (the
    // connection closed) once stopped, or when every place is held by a connection handed on.
    bool admit(int fd);
    // Takes back a connection handed on, after `answered` requests, with the bytes it sent after
    // its request; closes it once stopped.
    void readmit(int fd, size_t answered, std::string following);
    // A connection handed on was closed.
    void release();
    void stop();

    const Limits& limits() const { return m_limits; }
    size_t waiting() const;

private:
    struct Waiting {
        Waiting(const Limits& limits, Clock::time_point now, size_t answered)
            : since(now),
              lastByte(now),
              answered(answered),
              framing(limits.headBytes, limits.bodyBytes) {}
        Clock::time_point since;
        Clock::time_point lastByte;
        size_t answered;
        std::string bytes;
        HVXRequestFraming framing;
        bool continued = false;
    };
    using Entry = std::unordered_map<int, Waiting>::iterator;

    bool add(int fd, size_t answered, std::string bytes);
    void run();
    // Reads what the connection has sent; a request handed on (whole or refused) when it ended.
    std::optional<Request> receive(Entry entry, Clock::time_point now);
    std::optional<Request> handOn(Entry entry);
    // Makes room for `bytes` more buffered bytes, closing the longest waiting connections other
    // than `keep`; false when `keep` itself is the longest waiting.
    bool makeRoom(size_t bytes, int keep);
    Entry longestWaiting();
    // When the connection is closed unless its request arrives first.
    Clock::time_point expiry(const Waiting& waiting) const;
    void closeExpired(Clock::time_point now);
    void close(Entry entry);
    void wake();

    const Limits m_limits;
    const Timeouts m_timeouts;
    const Ready m_ready;
    int m_epoll = -1;
    int m_wakeup = -1;
    mutable std::mutex m_lock;
    std::unordered_map<int, Waiting> m_waiting;
    // Readmitted connections whose buffered bytes are to be read before any new ones arrive.
    std::vector<int> m_unread;
    size_t m_handedOn = 0;
    size_t m_buffered = 0;
    Clock::time_point m_nextExpiry = Clock::time_point::max();
    bool m_stopped = false;
    std::thread m_thread;
};
