#pragma once
/*
 * HVXConnectionGate: accepted connections wait here, without a thread of their own, until a whole
 * request has arrived: its head, and its body when the head declares a length of at most
 * kMaxWaitedBodyBytes (a larger or chunked body is left to the HTTP layer; a head longer than
 * kMaxHeadBytes too). Then they are handed to the `ready` callback, on the gate's thread.
 *
 * - A connection is closed when its request does not arrive in time: silent for `idle` before its
 *   first byte, a gap of more than `gap` between bytes, or no whole request within `head`.
 * - At most `capacity` connections wait at once: admit() blocks while the gate is full, so the
 *   accept loop calling it stops and further connections wait in the system's listen queue.
 *   readmit() returns a kept-alive connection after a request and never blocks (that connection
 *   already holds its descriptor).
 * - stop() closes every waiting connection and ends admit()'s wait; it is not for signal handlers.
 */
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

class HVXConnectionGate {
public:
    using Clock = std::chrono::steady_clock;
    struct Timeouts {
        Clock::duration idle;
        Clock::duration gap;
        Clock::duration head;
    };
    // The connection's descriptor and how many requests it has had answered.
    using Ready = std::function<void(int fd, size_t answered)>;

    // The most bytes a request head may take; a connection that sent this much without ending its
    // head is handed on for the HTTP layer to refuse.
    static constexpr size_t kMaxHeadBytes = 16 * 1024;
    static constexpr size_t kMaxWaitedBodyBytes = 64 * 1024;

    // The length of the request at the start of `bytes` that the gate waits for: its head and a
    // body of a declared length up to kMaxWaitedBodyBytes; none while the head has not ended.
    static std::optional<size_t> requestLength(std::string_view bytes);

    HVXConnectionGate(size_t capacity, Timeouts timeouts, Ready ready);
    ~HVXConnectionGate();
    HVXConnectionGate(const HVXConnectionGate&) = delete;
    HVXConnectionGate& operator=(const HVXConnectionGate&) = delete;

    // False when the gate could not be set up.
    bool start();
    // Takes a new connection, waiting while the gate is full; false (the connection closed) once
    // the gate is stopped.
    bool admit(int fd);
    // Takes back a connection that had `answered` requests answered; closes it once stopped.
    void readmit(int fd, size_t answered);
    void stop();

    size_t capacity() const { return m_capacity; }
    size_t waiting() const;

private:
    struct Waiting {
        Clock::time_point since;
        Clock::time_point lastByte;
        size_t bytes = 0;
        size_t answered = 0;
    };

    bool add(int fd, size_t answered);
    void run();
    // Looks at what `fd` has sent; true when its request is whole and it was taken off the gate.
    bool requestArrived(int fd, Waiting& waiting, Clock::time_point now);
    // When the connection is closed unless its head arrives first.
    Clock::time_point expiry(const Waiting& waiting) const;
    void closeExpired(Clock::time_point now);
    void remove(int fd);

    const size_t m_capacity;
    const Timeouts m_timeouts;
    const Ready m_ready;
    int m_epoll = -1;
    int m_wakeup = -1;
    mutable std::mutex m_lock;
    std::condition_variable m_room;
    std::unordered_map<int, Waiting> m_waiting;
    std::vector<char> m_peeked;  // the gate thread's
    Clock::time_point m_nextExpiry = Clock::time_point::max();
    bool m_stopped = false;
    std::thread m_thread;
};
