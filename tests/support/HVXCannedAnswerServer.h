#pragma once
/*
 * HVXCannedAnswerServer: a minimal HTTP/1.1 server on 127.0.0.1 (a free port picked at start)
 * that answers every request with crafted answers: any status, an empty or broken body, or a
 * reply held back for a while. Answers are given in the order set, the last one repeating; a
 * handler may decide them instead. Every request is recorded. Each connection is served on its
 * own thread, one request per connection ("Connection: close"); requests over 64 MiB are dropped
 * unanswered. The server runs from construction until destruction; a held-back reply is cut
 * short when the server stops. Given a certificate and its key (PEM files), it speaks only
 * HTTPS.
 */
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

struct HVXCannedAnswer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    // Milliseconds before the reply is sent.
    int delayMs = 0;
};

struct HVXCannedRequest {
    QByteArray method;
    QString path;
    QByteArray body;
    QByteArray contentType;
    QByteArray userAgent;
};

class HVXCannedAnswerServer {
public:
    using Handler = std::function<HVXCannedAnswer(const HVXCannedRequest& request)>;

    HVXCannedAnswerServer();
    // An HTTPS server with this certificate (chain) and private key.
    HVXCannedAnswerServer(const QString& certificatePath, const QString& keyPath);
    ~HVXCannedAnswerServer();
    HVXCannedAnswerServer(const HVXCannedAnswerServer&) = delete;
    HVXCannedAnswerServer& operator=(const HVXCannedAnswerServer&) = delete;

    void setAnswer(const HVXCannedAnswer& answer) { setAnswers({answer}); }
    void setAnswers(const QList<HVXCannedAnswer>& answers);
    void setHandler(Handler handler);

    int port() const;
    // "http://127.0.0.1:<port>", or https.
    QString address() const;
    QList<HVXCannedRequest> requests() const;
    int requestCount() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
