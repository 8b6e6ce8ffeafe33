#pragma once
/*
 * HVXLoader: one synchronous HTTP exchange over libcurl, with retries.
 *
 * - loadRequest runs the exchange on the calling thread and returns when it is over, retries
 *   included. Only transport failures (no connection, time-out, broken transfer) are retried, up
 *   to maxNumberOfAttempts with a short pause between attempts; any HTTP answer, whatever its
 *   status, ends the exchange at once.
 * - Redirects are not followed; peer and host verification stay on for https. Only the http and
 *   https schemes are accepted, and plain http only to a loopback host
 *   (HVXLoaderInsecureConnectionRefusedError otherwise).
 * - The body is capped (maxBodySize, 64 MiB unless set): a longer answer fails with
 *   HVXLoaderBodyTooLargeError and is not retried. With a body file set, the body is streamed
 *   into that file (emptied first) in place of data().
 * - cancel(), from any thread, ends a running exchange within a moment with
 *   HVXLoaderCancelledError; a cancelled loader makes no further attempt.
 * - After the load: error() is null on success (an answer with any status), else an error in
 *   HVXURLErrorDomain whose description is curl's text; HTTPStatusCode() and response() describe
 *   the last answer (0 and no response when none came); data() holds its body.
 * One loader serves one exchange at a time; loaders are independent of each other.
 */
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <optional>

#include "platform/foundation/HVXError.h"

// Codes in HVXURLErrorDomain, with the platform's values.
inline constexpr qint64 HVXLoaderUnknownError = -1;
inline constexpr qint64 HVXLoaderCancelledError = -999;
inline constexpr qint64 HVXLoaderBadURLError = -1000;
inline constexpr qint64 HVXLoaderTimedOutError = -1001;
inline constexpr qint64 HVXLoaderUnsupportedURLError = -1002;
inline constexpr qint64 HVXLoaderCannotFindHostError = -1003;
inline constexpr qint64 HVXLoaderCannotConnectToHostError = -1004;
inline constexpr qint64 HVXLoaderConnectionLostError = -1005;
inline constexpr qint64 HVXLoaderBodyTooLargeError = -1103;
inline constexpr qint64 HVXLoaderSecureConnectionFailedError = -1200;
inline constexpr qint64 HVXLoaderInsecureConnectionRefusedError = -1022;

struct HVXURLRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    double timeoutInterval = 60.0;
    // Send "Cache-Control: no-cache" so that no cache between us and the server answers.
    bool reloadIgnoringCacheData = false;
    // Seconds without a byte received after which the exchange times out; 0 for none.
    double idleTimeoutInterval = 0.0;
};

struct HVXURLResponse {
    qint64 statusCode = 0;
    QUrl url;
    // As a value for error user-info entries.
    QVariantMap dictionary() const;
};

class HVXLoader {
public:
    static constexpr qint64 kDefaultMaxBodySize = 64 * 1024 * 1024;

    static std::unique_ptr<HVXLoader> loader();

    void setMaxNumberOfAttempts(int attempts) { m_maxAttempts = attempts < 1 ? 1 : attempts; }
    int maxNumberOfAttempts() const { return m_maxAttempts; }
    void setMaxBodySize(qint64 bytes) { m_maxBodySize = bytes; }
    // Pause between two attempts, seconds.
    void setRetryDelay(double seconds) { m_retryDelay = seconds; }
    // PEM file of extra certificate authorities (a local service's own CA); empty for the
    // system's.
    void setCAFile(const QString& path) { m_caFile = path; }
    // The open file that receives the body in place of data(); borrowed for the load.
    void setBodyFile(QFile* file) { m_bodyFile = file; }
    void cancel() { m_cancelled = true; }

    // Whether plain http may go to this host: loopback names and addresses only.
    static bool isLoopbackHost(const QString& host);

    // Only synchronous loading is offered: waitUntilDone must be true. Returns whether an answer
    // came.
    bool loadRequest(const HVXURLRequest& request, bool waitUntilDone = true);

    const HVXError& error() const { return m_error; }
    qint64 HTTPStatusCode() const { return m_response ? m_response->statusCode : 0; }
    const std::optional<HVXURLResponse>& response() const { return m_response; }
    const QByteArray& data() const { return m_data; }
    // Attempts made by the last load.
    int attempts() const { return m_attempts; }

private:
    bool attempt(const HVXURLRequest& request, bool* retryable);

    int m_maxAttempts = 1;
    qint64 m_maxBodySize = kDefaultMaxBodySize;
    double m_retryDelay = 0.25;
    QString m_caFile;
    QFile* m_bodyFile = nullptr;
    std::atomic<bool> m_cancelled{false};
    HVXError m_error;
    std::optional<HVXURLResponse> m_response;
    QByteArray m_data;
    int m_attempts = 0;
};
