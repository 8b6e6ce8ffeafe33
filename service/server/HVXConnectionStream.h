#pragma once
/*
 * HVXConnectionStream: the HTTP library's stream over one accepted connection, for one request.
 * It buffers nothing, so bytes of a following request stay in the socket. A read waits at most
 * `gap` for the next bytes and never past the request's deadline; a write waits at most
 * `writeTimeout` for room.
 */
#include <httplib.h>

#include <chrono>

class HVXConnectionStream : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    HVXConnectionStream(int fd, Clock::duration gap, Clock::time_point deadline,
                        Clock::duration writeTimeout);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* bytes, size_t size) override;
    ssize_t write(const char* bytes, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_fd; }

private:
    bool ready(short events, Clock::duration wait) const;

    const int m_fd;
    const Clock::duration m_gap;
    const Clock::time_point m_deadline;
    const Clock::duration m_writeTimeout;
};
