/*
 * Collects the requests of many connections on one thread, which waits in epoll and reads whatever
 * has arrived without blocking. A connection enters m_waiting by admit() or, after an answer, by
 * readmit(); it leaves when its request is whole or refused and goes to the m_ready callback, or
 * when it is closed for expiry, failure or lack of room. m_lock guards the map and its counters,
 * and the private helpers that touch them expect it held. Each request handed on keeps its place
 * in the capacity until readmit() or release() is called for it, so exactly one of them must
 * follow.
 */
#include "HVXConnectionGate.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr size_t kReadPiece = 64 * 1024;

}  // namespace

HVXConnectionGate::HVXConnectionGate(Limits limits, Timeouts timeouts, Ready ready)
    : m_limits(limits), m_timeouts(timeouts), m_ready(std::move(ready)) {}

HVXConnectionGate::~HVXConnectionGate() {
    stop();
    // Joined before the two descriptors below are closed, because the thread may still be using
    // them.
    if (m_thread.joinable()) m_thread.join();
    if (m_epoll >= 0) ::close(m_epoll);
    if (m_wakeup >= 0) ::close(m_wakeup);
}

bool HVXConnectionGate::start() {
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wakeup = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wakeup{};
    wakeup.events = EPOLLIN;
    wakeup.data.fd = m_wakeup;
    if (m_epoll < 0 || m_wakeup < 0 ||
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeup, &wakeup) != 0) {
        return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

bool HVXConnectionGate::admit(int fd) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto full = [this] { return m_waiting.size() + m_handedOn >= m_limits.connections; };
    // With a limit of 896, 890 waiting and 6 handed on, the longest waiting is closed and the new
    // one gets in. With all 896 handed on there is none to close here, and the new one is refused.
    if (!m_stopped && full() && !m_waiting.empty()) close(longestWaiting());
    if (m_stopped || full()) {
        ::close(fd);
        return false;
    }
    return add(fd, 0, {});
}

void HVXConnectionGate::readmit(int fd, size_t answered, std::string following) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_handedOn > 0) --m_handedOn;
    const bool unread = !following.empty();
    if (m_stopped || !makeRoom(following.size(), -1)) {
        ::close(fd);
        return;
    }
    if (add(fd, answered, std::move(following)) && unread) {
        // These bytes have already left the socket, so epoll will not report them; the list makes
        // run() look at them, as they may hold a whole request.
        m_unread.push_back(fd);
        wake();
    }
}

void HVXConnectionGate::release() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_handedOn > 0) --m_handedOn;
}

void HVXConnectionGate::stop() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stopped) return;
    m_stopped = true;
    for (const auto& entry : m_waiting) ::close(entry.first);
    m_waiting.clear();
    m_buffered = 0;
    if (m_wakeup >= 0) wake();
}

size_t HVXConnectionGate::waiting() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_waiting.size();
}

void HVXConnectionGate::wake() {
    const uint64_t one = 1;
    (void)!::write(m_wakeup, &one, sizeof one);
}

bool HVXConnectionGate::add(int fd, size_t answered, std::string bytes) {
    // Adding a descriptor whose socket already holds bytes raises an event too, so what arrived
    // while the connection was out of epoll is not missed.
    epoll_event event{};
    // Edge-triggered: each arrival of bytes is reported once, and they are read until none is left.
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    event.data.fd = fd;
    if (m_stopped || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
        ::close(fd);
        return false;
    }
    const auto [entry, added] = m_waiting.try_emplace(fd, m_limits, Clock::now(), answered);
    m_buffered += bytes.size();
    entry->second.bytes = std::move(bytes);
    // The thread may be sleeping towards a later time, or without end when no connection was
    // waiting; waking it makes it work out its timeout again.
    if (expiry(entry->second) < m_nextExpiry) {
        m_nextExpiry = expiry(entry->second);
        wake();
    }
    return added;
}

void HVXConnectionGate::run() {
    std::array<epoll_event, 256> events{};
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopped) return;
            if (m_nextExpiry != Clock::time_point::max()) {
                // Rounded up: 0.4 ms left gives a wait of 1 ms, where rounding down would give 0
                // and spin until the time came.
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(m_nextExpiry - Clock::now());
                // A time already past must give 0, since a negative timeout makes epoll_wait wait
                // without end.
                timeout = int(std::max<int64_t>(left.count(), 0));
            }
        }
        const int count = ::epoll_wait(m_epoll, events.data(), int(events.size()), timeout);
        if (count < 0 && errno != EINTR) return;
        std::vector<Request> ready;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopped) return;
            std::vector<int> arrived = std::exchange(m_unread, {});
            for (int i = 0; i < count; ++i) {
                const int fd = events[size_t(i)].data.fd;
                if (fd == m_wakeup) {
                    // The eventfd is not edge-triggered: left unread, it would end every later
                    // wait at once.
                    uint64_t drained = 0;
                    (void)!::read(m_wakeup, &drained, sizeof drained);
                } else {
                    arrived.push_back(fd);
                }
            }
            const Clock::time_point now = Clock::now();
            for (const int fd : arrived) {
                const auto found = m_waiting.find(fd);
                // The connection may have been closed since its event, even by an earlier turn of
                // this loop that needed room for its bytes.
                if (found == m_waiting.end()) continue;
                if (std::optional<Request> request = receive(found, now))
                    ready.push_back(std::move(*request));
            }
            // Comes after the reading, so a request completed by bytes already in the socket is
            // handed on rather than closed as expired.
            if (now >= m_nextExpiry) closeExpired(now);
        }
        // Called without m_lock: the server's queue() takes the server's lock, under which the
        // server calls readmit() and waiting(), so holding both here could deadlock.
        for (Request& request : ready) m_ready(std::move(request));
    }
}

std::optional<HVXConnectionGate::Request> HVXConnectionGate::receive(Entry entry,
                                                                     Clock::time_point now) {
    const int fd = entry->first;
    Waiting& waiting = entry->second;
    std::array<char, kReadPiece> piece;
    for (waiting.framing.read(waiting.bytes);
         waiting.framing.state() == HVXRequestFraming::State::Incomplete;
         waiting.framing.read(waiting.bytes)) {
        if (waiting.framing.expectsContinue() && !waiting.continued) {
            waiting.continued = true;
            ::send(fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        const ssize_t count = ::recv(fd, piece.data(), piece.size(), MSG_DONTWAIT);
        if (count < 0 && errno == EINTR) continue;
        // The socket is now empty, as edge-triggered epoll requires before the next arrival is
        // reported.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
        // The client hung up, or the connection failed, before its request was whole.
        if (count <= 0 || !makeRoom(size_t(count), fd)) {
            close(entry);
            return std::nullopt;
        }
        waiting.bytes.append(piece.data(), size_t(count));
        m_buffered += size_t(count);
        waiting.lastByte = now;
    }
    return handOn(entry);
}

std::optional<HVXConnectionGate::Request> HVXConnectionGate::handOn(Entry entry) {
    Waiting& waiting = entry->second;
    const HVXRequestFraming& framing = waiting.framing;
    Request request{entry->first, waiting.answered, std::move(waiting.bytes), 0, 0};
    m_buffered -= request.bytes.size();
    if (framing.state() == HVXRequestFraming::State::Refused) {
        request.refusal = framing.refusal();
        request.length = request.bytes.size();
    } else {
        request.length = framing.length();
        if (framing.expectsContinue()) {
            // Answered here already: the request handed on no longer asks.
            const auto [start, end] = framing.expectLine();
            request.bytes.erase(start, end - start);
            // Shortened by what was cut: a line from 40 to 62 takes a length of 300 to 278, so
            // bytes of a following request still start right after it.
            request.length -= end - start;
        }
    }
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, entry->first, nullptr);
    m_waiting.erase(entry);
    ++m_handedOn;
    return request;
}

// With 255 MiB held, a limit of 256 and 2 more to come, closing a connection that holds 3 leaves
// 254 in all. The connection being read, keep, is not closed here: when its turn comes the result
// is false and receive() closes it.
bool HVXConnectionGate::makeRoom(size_t bytes, int keep) {
    while (m_buffered + bytes > m_limits.bufferedBytes) {
        const Entry longest = longestWaiting();
        if (longest == m_waiting.end() || longest->first == keep) return false;
        close(longest);
    }
    return true;
}

HVXConnectionGate::Entry HVXConnectionGate::longestWaiting() {
    return std::min_element(m_waiting.begin(), m_waiting.end(), [](const auto& a, const auto& b) {
        return a.second.since < b.second.since;
    });
}

// The sooner of two ends. With the server's timeouts, a connection admitted at 0 s that sends
// nothing expires at 2 s; one whose last byte came at 9.8 s expires at 10 s, not 10.3 s.
HVXConnectionGate::Clock::time_point HVXConnectionGate::expiry(const Waiting& waiting) const {
    const Clock::duration silence = waiting.bytes.empty() ? m_timeouts.idle : m_timeouts.gap;
    return std::min(waiting.since + m_timeouts.request, waiting.lastByte + silence);
}

void HVXConnectionGate::closeExpired(Clock::time_point now) {
    // Worked out anew from the connections that stay; with none left it remains at the maximum,
    // and run() waits without a timeout.
    m_nextExpiry = Clock::time_point::max();
    for (auto entry = m_waiting.begin(); entry != m_waiting.end();) {
        const Clock::time_point closing = expiry(entry->second);
        if (now >= closing) {
            // Stepped on before close() erases the entry, which ends the iterator to it.
            const auto expired = entry++;
            close(expired);
            continue;
        }
        m_nextExpiry = std::min(m_nextExpiry, closing);
        ++entry;
    }
}

void HVXConnectionGate::close(Entry entry) {
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, entry->first, nullptr);
    ::close(entry->first);
    m_buffered -= entry->second.bytes.size();
    m_waiting.erase(entry);
}
