/*
 * Runs a small HTTP/1.1 listener on a loopback socket inside the test process. The thread in run()
 * accepts connections and gives each to a worker, where serve() wraps the socket in a Connection,
 * readRequest() collects and parses the bytes, and the chosen answer is written back. The workers
 * share answers, handler, recorded requests and TLS context through State and take its mutex to
 * reach them. Waits for connections and request bytes are cut into short slices so that the
 * threads notice stopping soon; the destructor joins them before it frees what they use.
 */
#include "HVXCannedAnswerServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr qsizetype kMaxRequestBytes = 64 * 1024 * 1024;
// Longest single wait for input, in milliseconds, and so about how late a waiting loop notices
// stopping.
constexpr int kPollMs = 50;

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            // A status not listed still needs some phrase: 418 goes out as "HTTP/1.1 418 Status".
            return "Status";
    }
}

// Gives the first header whose name matches in any letter case, or a null array. Trimming also
// removes the '\r' left by splitting at '\n', so "content-length: 12\r" gives "12".
QByteArray headerValue(const QList<QByteArray>& lines, const QByteArray& name) {
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower()) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return {};
}

// The socket stays open here, as SSL_set_fd does not hand over its ownership; run() closes it
// after the Connection is gone.
struct SSLDeleter {
    void operator()(SSL* ssl) const {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
};

// One accepted connection, plain or TLS; reads wait at most kPollMs.
class Connection {
public:
    Connection(int socket, SSL_CTX* context) : m_socket(socket) {
        if (!context) return;
        // tv_usec must stay below one million, so kPollMs must stay below 1000; 50 gives 50000.
        // The time limit sits on the socket because poll() would not see bytes that OpenSSL has
        // already taken from it and still holds.
        timeval wait{0, kPollMs * 1000};
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        m_ssl.reset(SSL_new(context));
        SSL_set_fd(m_ssl.get(), socket);
        if (SSL_accept(m_ssl.get()) != 1) m_failed = true;
    }

    bool failed() const { return m_failed; }

    // Bytes read, 0 when none came in time, -1 at the end or on failure.
    ssize_t read(char* buffer, size_t size) {
        if (!m_ssl) {
            pollfd descriptor{m_socket, POLLIN, 0};
            if (poll(&descriptor, 1, kPollMs) <= 0) return 0;
            const ssize_t got = recv(m_socket, buffer, size, 0);
            // A readable socket that yields 0 bytes means the peer has closed. It must not be
            // reported as 0, which readRequest() takes as a reason to try again.
            return got > 0 ? got : -1;
        }
        const int got = SSL_read(m_ssl.get(), buffer, int(size));
        if (got > 0) return got;
        // A read that ran into the socket's time limit ends as SSL_ERROR_WANT_READ and may be
        // repeated; other results end the connection.
        return SSL_get_error(m_ssl.get(), got) == SSL_ERROR_WANT_READ ? 0 : -1;
    }

    ssize_t write(const char* bytes, size_t size) {
        if (m_ssl) return SSL_write(m_ssl.get(), bytes, int(size));
        // MSG_NOSIGNAL turns a write to a client that has hung up into an error instead of a
        // SIGPIPE, which would end the test process.
        return send(m_socket, bytes, size, MSG_NOSIGNAL);
    }

private:
    int m_socket;
    std::unique_ptr<SSL, SSLDeleter> m_ssl;
    bool m_failed = false;
};

}  // namespace

// Kept on the heap at a fixed address, so the threads can use a plain pointer to it; they are
// joined before it is destroyed.
struct HVXCannedAnswerServer::State {
    int listener = -1;
    int port = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock;
    std::condition_variable stopped;
    // Never empty: setAnswers() puts a default answer in place of an empty list, and serve()
    // relies on that for its index.
    QList<HVXCannedAnswer> answers{HVXCannedAnswer{}};
    Handler handler;
    QList<HVXCannedRequest> requests;
    SSL_CTX* tls = nullptr;

    // Reads until the whole request is in, the peer closes or the server stops.
    bool readRequest(Connection& connection, HVXCannedRequest* request) {
        QByteArray buffer;
        qsizetype headerEnd = -1;
        qsizetype contentLength = 0;
        QList<QByteArray> lines;
        while (!stopping) {
            // The 4 is the blank line's "\r\n\r\n". With headerEnd at 23 and a Content-Length of
            // 5, the request is whole at 32 bytes; without a body, at 27.
            if (headerEnd >= 0 && buffer.size() >= headerEnd + 4 + contentLength) break;
            char chunk[65536];
            const ssize_t got = connection.read(chunk, sizeof chunk);
            if (got == 0) continue;
            if (got < 0) return false;
            buffer.append(chunk, got);
            if (buffer.size() > kMaxRequestBytes) return false;
            if (headerEnd < 0 && (headerEnd = buffer.indexOf("\r\n\r\n")) >= 0) {
                lines = buffer.left(headerEnd).split('\n');
                bool ok = false;
                contentLength = headerValue(lines, "Content-Length").toLongLong(&ok);
                // A missing or unreadable length counts as no body, so the request is complete at
                // the end of its headers.
                if (!ok || contentLength < 0) contentLength = 0;
                // Refused before the length enters the sum at the top of the loop, which a huge
                // value could overflow.
                if (contentLength > kMaxRequestBytes) return false;
            }
        }
        if (stopping || lines.isEmpty()) return false;
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        request->method = requestLine.value(0);
        request->path = QString::fromLatin1(requestLine.value(1));
        request->body = buffer.mid(headerEnd + 4, contentLength);
        request->contentType = headerValue(lines, "Content-Type");
        request->userAgent = headerValue(lines, "User-Agent");
        return true;
    }

    void serve(int socket) {
        SSL_CTX* context = nullptr;
        {
            // The context is read once per connection, so one accepted before the HTTPS
            // constructor sets it is served as plain HTTP.
            std::lock_guard<std::mutex> guard(lock);
            context = tls;
        }
        Connection connection(socket, context);
        if (connection.failed()) return;
        HVXCannedRequest request;
        if (!readRequest(connection, &request)) return;
        HVXCannedAnswer answer;
        Handler chosenHandler;
        {
            std::lock_guard<std::mutex> guard(lock);
            // The number of requests recorded so far picks the answer: with two answers,
            // successive requests get indexes 0, 1, 1. The count runs from construction, and
            // setAnswers() does not reset it. Recording under the same lock gives concurrent
            // requests distinct positions.
            const qsizetype index = std::min(requests.size(), answers.size() - 1);
            requests.append(request);
            answer = answers.value(index);
            chosenHandler = handler;
        }
        // Called without the lock, so a handler may itself call requests() or take its time.
        // Handlers for different connections can run at once and must guard what they share.
        if (chosenHandler) answer = chosenHandler(request);
        if (answer.delayMs > 0) {
            std::unique_lock<std::mutex> guard(lock);
            // Waiting releases the lock, so other connections go on. When the server stops, the
            // wait ends early and the reply is still attempted.
            stopped.wait_for(guard, std::chrono::milliseconds(answer.delayMs),
                             [this] { return stopping.load(); });
        }
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                           reasonPhrase(answer.status) + "\r\nContent-Type: " + answer.contentType +
                           "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                           "\r\nConnection: close\r\n\r\n" + answer.body;
        qsizetype sent = 0;
        // One write may take only part of the reply, so the rest is offered again until all is
        // sent or the connection fails.
        while (sent < reply.size()) {
            const ssize_t n =
                connection.write(reply.constData() + sent, size_t(reply.size() - sent));
            if (n <= 0) break;
            sent += n;
        }
    }

    void run() {
        std::vector<std::thread> workers;
        while (!stopping) {
            pollfd descriptor{listener, POLLIN, 0};
            if (poll(&descriptor, 1, kPollMs) <= 0) continue;
            const int connection = accept(listener, nullptr, nullptr);
            if (connection < 0) continue;
            // Each connection on its own thread, so a held-back reply does not hold up the next.
            workers.emplace_back([this, connection] {
                serve(connection);
                shutdown(connection, SHUT_WR);
                close(connection);
            });
        }
        // The workers use this State, so run() returns only after the last has finished.
        for (std::thread& worker : workers) worker.join();
    }
};

HVXCannedAnswerServer::HVXCannedAnswerServer() : m_state(std::make_unique<State>()) {
    State* state = m_state.get();
    state->listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname() below then reads back which one.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (state->listener < 0 ||
        bind(state->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(state->listener, 16) != 0 ||
        getsockname(state->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE_AT(__FILE__, __LINE__);
        // No thread is started and port stays 0; the destructor copes with this half-built state.
        return;
    }
    state->port = ntohs(address.sin_port);
    state->thread = std::thread([state] { state->run(); });
}

HVXCannedAnswerServer::HVXCannedAnswerServer(const QString& certificatePath, const QString& keyPath)
    : HVXCannedAnswerServer() {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context ||
        SSL_CTX_use_certificate_chain_file(context, certificatePath.toLocal8Bit().constData()) !=
            1 ||
        SSL_CTX_use_PrivateKey_file(context, keyPath.toLocal8Bit().constData(), SSL_FILETYPE_PEM) !=
            1) {
        ADD_FAILURE() << "TLS set-up failed";
        SSL_CTX_free(context);
        return;
    }
    // The delegated constructor has already started the accept thread, so the context is handed
    // over under the lock, and only once certificate and key are loaded.
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->tls = context;
}

HVXCannedAnswerServer::~HVXCannedAnswerServer() {
    {
        // Setting the flag under the lock keeps a worker from checking it, missing the
        // notification and then sleeping through its whole delay.
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->stopping = true;
    }
    m_state->stopped.notify_all();
    // Joining comes first, since the accept loop still polls the listener and workers may still
    // use the TLS context.
    if (m_state->thread.joinable()) m_state->thread.join();
    if (m_state->listener >= 0) close(m_state->listener);
    SSL_CTX_free(m_state->tls);
}

void HVXCannedAnswerServer::setAnswers(const QList<HVXCannedAnswer>& answers) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->answers = answers.isEmpty() ? QList<HVXCannedAnswer>{HVXCannedAnswer{}} : answers;
    // Dropped because a handler would otherwise override the new list.
    m_state->handler = nullptr;
}

void HVXCannedAnswerServer::setHandler(Handler handler) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->handler = std::move(handler);
}

int HVXCannedAnswerServer::port() const { return m_state->port; }

QString HVXCannedAnswerServer::address() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_state->tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_state->port);
}

QList<HVXCannedRequest> HVXCannedAnswerServer::requests() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    // A copy, so the caller can read it while workers append further requests.
    return m_state->requests;
}

int HVXCannedAnswerServer::requestCount() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return int(m_state->requests.size());
}
