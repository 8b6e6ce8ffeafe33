/*
 * Performs an HTTP request on the calling thread and sorts its outcome into an answer or an error
 * code. loadRequest repeats attempt while the failure is one that may pass; each attempt clears
 * the previous results, checks the URL, sets up a fresh curl handle and runs it. While curl runs,
 * it calls back into writeBody, which stores the body and enforces the cap, and checkCancelled,
 * which watches the flag set by cancel. Both work on a Transfer on the attempt's stack, whose
 * flags later tell why a transfer was stopped.
 */
#include "HVXLoader.h"

#include <curl/curl.h>

#include <QHostAddress>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/assert/HVXAssert.h"

namespace {

// State shared with curl's callbacks for one attempt. The pointers are borrowed and must stay
// valid until curl_easy_perform returns. The body goes to file when one is set, otherwise to data.
struct Transfer {
    QByteArray* data;
    QFile* file;
    qint64 cap;
    const std::atomic<bool>* cancelled;
    qint64 received = 0;
    bool overflow = false;
    bool fileFailed = false;
};

size_t writeBody(char* bytes, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const size_t length = size * count;
    // The piece is refused whole before any of it is stored: with a cap of 65536 and 60000
    // received, 6000 more would make 66000. A body of exactly the cap is accepted.
    if (transfer->received + qint64(length) > transfer->cap) {
        transfer->overflow = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    transfer->received += qint64(length);
    if (!transfer->file) {
        transfer->data->append(bytes, qsizetype(length));
    } else if (transfer->file->write(bytes, qint64(length)) != qint64(length)) {
        transfer->fileFailed = true;
        return 0;
    }
    return length;
}

// Called by curl often, also while waiting; a non-zero answer aborts the transfer.
int checkCancelled(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(context)->cancelled->load() ? 1 : 0;
}

void initialiseCurlOnce() {
    static std::once_flag once;
    // The global set-up must come before the first handle and run once, even when loaders start on
    // several threads together.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

qint64 urlErrorCode(CURLcode code) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
            return HVXLoaderBadURLError;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return HVXLoaderUnsupportedURLError;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HVXLoaderCannotFindHostError;
        case CURLE_COULDNT_CONNECT:
            return HVXLoaderCannotConnectToHostError;
        case CURLE_OPERATION_TIMEDOUT:
            return HVXLoaderTimedOutError;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            return HVXLoaderSecureConnectionFailedError;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        // The connection closed before the announced length had arrived.
        case CURLE_PARTIAL_FILE:
            return HVXLoaderConnectionLostError;
        default:
            return HVXLoaderUnknownError;
    }
}

// Failures that another attempt may cure.
bool isTransient(qint64 code) {
    // A bad URL, a failed TLS check or an unknown error would most likely repeat, so those end the
    // load at once.
    return code == HVXLoaderCannotConnectToHostError || code == HVXLoaderTimedOutError ||
           code == HVXLoaderConnectionLostError || code == HVXLoaderCannotFindHostError;
}

}  // namespace

QVariantMap HVXURLResponse::dictionary() const {
    return {{QStringLiteral("StatusCode"), statusCode}, {QStringLiteral("URL"), url.toString()}};
}

std::unique_ptr<HVXLoader> HVXLoader::loader() { return std::make_unique<HVXLoader>(); }

bool HVXLoader::isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool HVXLoader::loadRequest(const HVXURLRequest& request, bool waitUntilDone) {
    HVX_ASSERT(waitUntilDone);
    m_attempts = 0;
    for (;;) {
        ++m_attempts;
        bool retryable = false;
        if (attempt(request, &retryable)) return true;
        // With three attempts allowed, the first and second failures are followed by a pause and
        // the third returns. The error kept is that of the last attempt.
        if (!retryable || m_attempts >= m_maxAttempts || m_cancelled) return false;
        std::this_thread::sleep_for(std::chrono::duration<double>(m_retryDelay));
    }
}

bool HVXLoader::attempt(const HVXURLRequest& request, bool* retryable) {
    // Cleared first, so that an early return below cannot leave the results of an earlier attempt
    // looking like those of this one.
    m_error = HVXError();
    m_response.reset();
    m_data.clear();
    *retryable = false;
    // A failed attempt may have left part of a body in the file. Both steps are needed: resize
    // drops the old bytes, and seek makes the next write start at the beginning.
    if (m_bodyFile && !(m_bodyFile->resize(0) && m_bodyFile->seek(0))) {
        m_error =
            HVXError(HVXURLErrorDomain, HVXLoaderUnknownError,
                     {{HVXLocalizedDescriptionKey, QStringLiteral("body file not writable")}});
        return false;
    }

    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        m_error = HVXError(HVXURLErrorDomain, HVXLoaderBadURLError,
                           {{HVXLocalizedDescriptionKey, QStringLiteral("bad URL")}});
        return false;
    }
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        m_error = HVXError(HVXURLErrorDomain, HVXLoaderUnsupportedURLError,
                           {{HVXLocalizedDescriptionKey, QStringLiteral("unsupported URL")}});
        return false;
    }
    if (scheme == QLatin1String("http") && !isLoopbackHost(request.url.host())) {
        m_error = HVXError(HVXURLErrorDomain, HVXLoaderInsecureConnectionRefusedError,
                           {{HVXLocalizedDescriptionKey,
                             QStringLiteral("plain http is allowed to this machine only")}});
        return false;
    }

    initialiseCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        m_error = HVXError(HVXURLErrorDomain, HVXLoaderUnknownError,
                           {{HVXLocalizedDescriptionKey, QStringLiteral("curl unavailable")}});
        return false;
    }
    CURL* handle = curl.get();
    const QByteArray url = request.url.toEncoded();
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is handed back as the answer, so the request never moves on to an address that
    // has not passed the checks above.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its time-outs, which would disturb other threads in the
    // process.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // A proxy from the environment must never sit between us and a service on this machine.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    const QByteArray caFile = m_caFile.toLocal8Bit();
    if (!caFile.isEmpty()) curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());
    // The limit covers one attempt, not the whole load: 1.0 becomes 1000 ms, and each retry starts
    // a new count.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(request.timeoutInterval * 1000.0));
    if (request.idleTimeoutInterval > 0) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // curl counts whole seconds here: 2.9 becomes 2, and 0.5, which would be cut to 0 and
        // switch the check off, is raised to 1.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                         std::max(1L, long(request.idleTimeoutInterval)));
    }
    if (request.method != "GET") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }
    // A POST with an empty body still comes here, so that curl sends it as a POST of length 0. The
    // explicit size allows zero bytes within the body. curl does not copy these bytes, so the
    // request must outlive the transfer.
    if (request.method == "POST" || !request.body.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }

    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    auto addHeader = [&headers](const QByteArray& line) {
        curl_slist* list = curl_slist_append(headers.get(), line.constData());
        // curl returns the head of the list, or null on failure with the old list intact. The old
        // pointer is released before the reset, since resetting directly would free nodes that the
        // returned list still contains.
        if (list) {
            (void)headers.release();
            headers.reset(list);
        }
    };
    for (const auto& [name, value] : request.headers) addHeader(name + ": " + value);
    if (request.reloadIgnoringCacheData) addHeader("Cache-Control: no-cache");
    addHeader("Expect:");  // no 100-continue round trip for larger bodies
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    Transfer transfer{&m_data, m_bodyFile, m_maxBodySize, &m_cancelled};
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &checkCancelled);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    // curl calls the progress function only when progress is switched on, so cancelling depends on
    // this line.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, message);

    const CURLcode result = curl_easy_perform(handle);
    // The order of these tests matters. A cancelled transfer and a refused write reach curl's
    // result as general codes, so the specific causes are read from the flags before the result is
    // looked at. A cancel that arrives just as the transfer ends still wins.
    if (m_cancelled) {
        m_data.clear();
        m_error = HVXError(HVXURLErrorDomain, HVXLoaderCancelledError,
                           {{HVXLocalizedDescriptionKey, QStringLiteral("cancelled")}});
        return false;
    }
    if (transfer.fileFailed) {
        m_error =
            HVXError(HVXURLErrorDomain, HVXLoaderUnknownError,
                     {{HVXLocalizedDescriptionKey, QStringLiteral("body file not writable")}});
        return false;
    }
    if (transfer.overflow) {
        m_data.clear();
        m_error = HVXError(HVXURLErrorDomain, HVXLoaderBodyTooLargeError,
                           {{HVXLocalizedDescriptionKey,
                             QStringLiteral("answer longer than %1 bytes").arg(m_maxBodySize)}});
        return false;
    }
    if (result != CURLE_OK) {
        m_data.clear();
        const qint64 code = urlErrorCode(result);
        // curl does not fill the buffer for every failure; its general text for the code is used
        // when the buffer is empty.
        const QString text =
            message[0] ? QString::fromUtf8(message) : QString::fromUtf8(curl_easy_strerror(result));
        m_error = HVXError(HVXURLErrorDomain, code, {{HVXLocalizedDescriptionKey, text}});
        *retryable = isTransient(code);
        return false;
    }
    // Any status counts as a completed exchange, so a 404 or 500 also returns true and the caller
    // must look at HTTPStatusCode.
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    m_response = HVXURLResponse{qint64(status), request.url};
    return true;
}
