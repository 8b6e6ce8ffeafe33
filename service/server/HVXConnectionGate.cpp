#include "HVXConnectionGate.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<size_t> HVXConnectionGate::requestLength(std::string_view bytes) {
    // A blank line ends the head ("\r\n\r\n", or bare line feeds).
    size_t headEnd = std::string_view::npos;
    for (size_t lineEnd = bytes.find('\n'); lineEnd != std::string_view::npos;
         lineEnd = bytes.find('\n', lineEnd + 1)) {
        const size_t next = lineEnd + 1;
        if (next < bytes.size() && bytes[next] == '\n') {
            headEnd = next + 1;
        } else if (next + 1 < bytes.size() && bytes[next] == '\r' && bytes[next + 1] == '\n') {
            headEnd = next + 2;
        }
        if (headEnd != std::string_view::npos) break;
    }
    if (headEnd == std::string_view::npos) return std::nullopt;
    // A body of a declared length small enough to wait for is part of the request; any other
    // body (chunked, large, or a length that does not read) is left to the HTTP layer.
    size_t bodyLength = 0;
    for (size_t start = bytes.find('\n') + 1; start < headEnd;) {
        const size_t end = bytes.find('\n', start);
        const std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        static constexpr std::string_view kLengthField = "content-length:";
        if (!startsWithNoCase(line, kLengthField)) continue;
        std::string_view value = line.substr(kLengthField.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
            value.remove_suffix(1);
        size_t length = 0;
        const auto [rest, error] =
            std::from_chars(value.data(), value.data() + value.size(), length);
        if (error != std::errc() || rest != value.data() + value.size() ||
            length > kMaxWaitedBodyBytes)
            return headEnd;
        bodyLength = length;
    }
    return headEnd + bodyLength;
}

HVXConnectionGate::HVXConnectionGate(size_t capacity, Timeouts timeouts, Ready ready)
    : m_capacity(capacity), m_timeouts(timeouts), m_ready(std::move(ready)) {}

HVXConnectionGate::~HVXConnectionGate() {
    stop();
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
    std::unique_lock<std::mutex> lock(m_lock);
    m_room.wait(lock, [this] { return m_stopped || m_waiting.size() < m_capacity; });
    return add(fd, 0);
}

void HVXConnectionGate::readmit(int fd, size_t answered) {
    std::lock_guard<std::mutex> lock(m_lock);
    add(fd, answered);
}

void HVXConnectionGate::stop() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stopped) return;
    m_stopped = true;
    for (const auto& entry : m_waiting) ::close(entry.first);
    m_waiting.clear();
    m_room.notify_all();
    const uint64_t one = 1;
    if (m_wakeup >= 0) (void)!::write(m_wakeup, &one, sizeof one);
}

size_t HVXConnectionGate::waiting() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_waiting.size();
}

bool HVXConnectionGate::add(int fd, size_t answered) {
    epoll_event event{};
    // Edge-triggered: each arrival of bytes is reported once, while they stay unread.
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    event.data.fd = fd;
    if (m_stopped || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
        ::close(fd);
        return false;
    }
    const Clock::time_point now = Clock::now();
    Waiting& waiting = m_waiting[fd];
    waiting = Waiting{now, now, 0, answered};
    if (expiry(waiting) < m_nextExpiry) {
        m_nextExpiry = expiry(waiting);
        const uint64_t one = 1;
        (void)!::write(m_wakeup, &one, sizeof one);
    }
    return true;
}

void HVXConnectionGate::run() {
    std::array<epoll_event, 256> events{};
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopped) return;
            if (m_nextExpiry != Clock::time_point::max()) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(m_nextExpiry - Clock::now());
                timeout = int(std::max<int64_t>(left.count(), 0));
            }
        }
        const int count = ::epoll_wait(m_epoll, events.data(), int(events.size()), timeout);
        if (count < 0 && errno != EINTR) return;
        std::vector<std::pair<int, size_t>> ready;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopped) return;
            const Clock::time_point now = Clock::now();
            for (int i = 0; i < count; ++i) {
                const int fd = events[size_t(i)].data.fd;
                if (fd == m_wakeup) {
                    uint64_t drained = 0;
                    (void)!::read(m_wakeup, &drained, sizeof drained);
                    continue;
                }
                const auto found = m_waiting.find(fd);
                if (found == m_waiting.end()) continue;
                const size_t answered = found->second.answered;
                if (requestArrived(fd, found->second, now)) {
                    ready.emplace_back(fd, answered);
                } else if (events[size_t(i)].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                    // The peer stopped sending before its head was whole.
                    remove(fd);
                    ::close(fd);
                }
            }
            if (now >= m_nextExpiry) closeExpired(now);
        }
        for (const auto& [fd, answered] : ready) m_ready(fd, answered);
    }
}

bool HVXConnectionGate::requestArrived(int fd, Waiting& waiting, Clock::time_point now) {
    m_peeked.resize(kMaxHeadBytes + kMaxWaitedBodyBytes);
    const ssize_t peeked = ::recv(fd, m_peeked.data(), m_peeked.size(), MSG_PEEK | MSG_DONTWAIT);
    if (peeked <= 0) return false;
    const std::string_view bytes(m_peeked.data(), size_t(peeked));
    const std::optional<size_t> whole = requestLength(bytes.substr(0, kMaxHeadBytes));
    if ((whole && bytes.size() >= *whole) || (!whole && bytes.size() >= kMaxHeadBytes)) {
        remove(fd);
        return true;
    }
    if (bytes.size() > waiting.bytes) {
        waiting.bytes = bytes.size();
        waiting.lastByte = now;
    }
    return false;
}

HVXConnectionGate::Clock::time_point HVXConnectionGate::expiry(const Waiting& waiting) const {
    const Clock::duration silence = waiting.bytes == 0 ? m_timeouts.idle : m_timeouts.gap;
    return std::min(waiting.since + m_timeouts.head, waiting.lastByte + silence);
}

void HVXConnectionGate::closeExpired(Clock::time_point now) {
    m_nextExpiry = Clock::time_point::max();
    for (auto entry = m_waiting.begin(); entry != m_waiting.end();) {
        const Clock::time_point closing = expiry(entry->second);
        if (now >= closing) {
            ::close(entry->first);
            entry = m_waiting.erase(entry);
            m_room.notify_one();
            continue;
        }
        m_nextExpiry = std::min(m_nextExpiry, closing);
        ++entry;
    }
}

void HVXConnectionGate::remove(int fd) {
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    m_waiting.erase(fd);
    m_room.notify_one();
}
