/*
 * Plays one buffered request back to the HTTP library and sends the answer straight to the socket.
 * read() moves m_read towards m_length without touching the descriptor, while write() polls before
 * each send. Nothing here closes m_fd.
 */
#include "HVXConnectionStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

// A family other than IPv4 or IPv6 leaves the port as it was and the ip empty.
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

// The length is cut to the bytes held, so unread() can't pass substr() a start beyond the end.
HVXConnectionStream::HVXConnectionStream(int fd, std::string request, size_t length,
                                         Clock::duration writeTimeout)
    : m_fd(fd),
      m_request(std::move(request)),
      m_length(std::min(length, m_request.size())),
      m_writeTimeout(writeTimeout) {}

bool HVXConnectionStream::is_readable() const { return m_read < m_length; }

bool HVXConnectionStream::is_writable() const {
    // Rounded up, since a wait of 500 microseconds cut to 0 ms would make poll() return at once.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_writeTimeout);
    pollfd entry{m_fd, POLLOUT, 0};
    int result = 0;
    do {
        result = ::poll(&entry, 1, int(wait.count()));
    } while (result < 0 && errno == EINTR);
    return result > 0 && (entry.revents & POLLOUT);
}

ssize_t HVXConnectionStream::read(char* bytes, size_t size) {
    // At the end the count is 0, which the caller gets as end of stream; m_read never passes
    // m_length, so the subtraction can't wrap.
    const size_t count = std::min(size, m_length - m_read);
    m_request.copy(bytes, count, m_read);
    m_read += count;
    return ssize_t(count);
}

ssize_t HVXConnectionStream::write(const char* bytes, size_t size) {
    // The send itself doesn't block and may take fewer bytes than given; a closed peer gives an
    // error instead of SIGPIPE.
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
