#include "HVXConnectionStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace {

void describe(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

HVXConnectionStream::HVXConnectionStream(int fd, Clock::duration gap, Clock::time_point deadline,
                                         Clock::duration writeTimeout)
    : m_fd(fd), m_gap(gap), m_deadline(deadline), m_writeTimeout(writeTimeout) {}

bool HVXConnectionStream::ready(short events, Clock::duration wait) const {
    const auto until = std::chrono::ceil<std::chrono::milliseconds>(wait);
    pollfd entry{m_fd, events, 0};
    int result = 0;
    do {
        result = ::poll(&entry, 1, int(std::max<std::chrono::milliseconds::rep>(until.count(), 0)));
    } while (result < 0 && errno == EINTR);
    return result > 0 && (entry.revents & events);
}

bool HVXConnectionStream::is_readable() const {
    return ready(POLLIN, std::min(m_gap, m_deadline - Clock::now()));
}

bool HVXConnectionStream::is_writable() const { return ready(POLLOUT, m_writeTimeout); }

ssize_t HVXConnectionStream::read(char* bytes, size_t size) {
    if (!is_readable()) return -1;
    return ::recv(m_fd, bytes, size, MSG_DONTWAIT);
}

ssize_t HVXConnectionStream::write(const char* bytes, size_t size) {
    if (!is_writable()) return -1;
    return ::send(m_fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void HVXConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        describe(address, ip, port);
    }
}

void HVXConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        describe(address, ip, port);
    }
}
