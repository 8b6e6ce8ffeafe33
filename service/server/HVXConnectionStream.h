#pragma once
/*
 * HVXConnectionStream: the HTTP library's stream over one accepted connection, for one request
 * whose bytes the connection gate has read whole. Reads take those bytes and end with them, so
 * no read ever waits for the client; what follows the request is left for the next, and a part
 * of the request left unread (the library reads no body of some methods) is dropped. A write
 * waits at most `writeTimeout` for room.
 */
#include <httplib.h>

#include <chrono>
#include <string>

class HVXConnectionStream : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    // request: the request's `length` bytes, then those that followed it.
    HVXConnectionStream(int fd, std::string request, size_t length, Clock::duration writeTimeout);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* bytes, size_t size) override;
    ssize_t write(const char* bytes, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_fd; }

    // The bytes not read, which followed the request.
    std::string unread() const { return m_request.substr(m_length); }

private:
    const int m_fd;
    const std::string m_request;
    const size_t m_length;
    size_t m_read = 0;
    const Clock::duration m_writeTimeout;
};
