/*
 * Drives the loader against a local server with canned answers and checks when a load ends, when
 * it is tried again and which error it leaves. An HTTP answer of any status ends the exchange,
 * while a refused connection or a timeout uses up further attempts. An oversized body, an
 * unsupported address and a cancel each stop after the first attempt. Requests to the server come
 * from one builder, so the tests differ mainly in the answers and the loader's limits.
 */
#include <gtest/gtest.h>

#include <QTemporaryFile>
#include <chrono>
#include <thread>

#include "platform/toolkit/HVXLoader.h"
#include "tests/support/HVXCannedAnswerServer.h"

namespace {

HVXURLRequest post(const QString& address, const QByteArray& body) {
    HVXURLRequest request;
    request.url = QUrl(address + QStringLiteral("/Services/Test"));
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                       {"User-Agent", "Harmovexia Mac"}};
    request.body = body;
    request.timeoutInterval = 5.0;
    return request;
}

// A port on which nothing listens: bound once, then released.
int closedPort() {
    HVXCannedAnswerServer server;
    return server.port();
}

}  // namespace

TEST(HVXLoader, AnswersOfAnyStatusEndTheExchangeAtOnce) {
    struct Case {
        const char* name;
        HVXCannedAnswer answer;
    };
    const Case cases[] = {
        {"ok", {200, "{\"a\":1}"}},
        {"server error", {500, "oops"}},
        {"redirect is not followed", {302, ""}},
        {"empty body", {200, ""}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        HVXCannedAnswerServer server;
        server.setAnswer(row.answer);
        auto loader = HVXLoader::loader();
        // Three attempts are allowed, so the single request seen by the server proves that not
        // even a 500 is retried.
        loader->setMaxNumberOfAttempts(3);
        EXPECT_TRUE(loader->loadRequest(post(server.address(), "{\"x\":2}"), true));
        EXPECT_TRUE(loader->error().isNull());
        EXPECT_EQ(loader->HTTPStatusCode(), row.answer.status);
        EXPECT_EQ(loader->data(), row.answer.body);
        EXPECT_EQ(loader->attempts(), 1);
        ASSERT_EQ(server.requestCount(), 1);
        const HVXCannedRequest sent = server.requests().first();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, QStringLiteral("/Services/Test"));
        EXPECT_EQ(sent.body, "{\"x\":2}");
        EXPECT_EQ(sent.userAgent, "Harmovexia Mac");
    }
}

TEST(HVXLoader, TransportFailuresAreRetriedUpToTheAttemptCount) {
    auto loader = HVXLoader::loader();
    loader->setMaxNumberOfAttempts(3);
    loader->setRetryDelay(0.01);
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    EXPECT_FALSE(loader->loadRequest(post(address, "{}"), true));
    EXPECT_EQ(loader->error().domain(), HVXURLErrorDomain);
    EXPECT_EQ(loader->error().code(), HVXLoaderCannotConnectToHostError);
    EXPECT_EQ(loader->attempts(), 3);
    // No answer ever arrived, so there is neither a status nor a response.
    EXPECT_EQ(loader->HTTPStatusCode(), 0);
    EXPECT_FALSE(loader->response());
}

TEST(HVXLoader, SlowAnswerTimesOutAndIsRetried) {
    HVXCannedAnswerServer server;
    // The first answer is held back past the 0.3 s limit set below, so the first attempt times
    // out; the second answer ends the load.
    server.setAnswers({{200, "late", "application/json", 3000}, {200, "{}"}});
    auto loader = HVXLoader::loader();
    loader->setMaxNumberOfAttempts(2);
    loader->setRetryDelay(0.0);
    HVXURLRequest request = post(server.address(), "{}");
    request.timeoutInterval = 0.3;
    EXPECT_TRUE(loader->loadRequest(request, true));
    EXPECT_EQ(loader->attempts(), 2);
    EXPECT_EQ(loader->data(), "{}");
}

TEST(HVXLoader, RefusesBodiesOverTheCapAndUnsupportedAddresses) {
    HVXCannedAnswerServer server;
    // A body of 100,000 bytes against a cap of 1,000: the load fails without a retry and leaves no
    // partial data behind.
    server.setAnswer({200, QByteArray(100000, 'x')});
    auto loader = HVXLoader::loader();
    loader->setMaxNumberOfAttempts(3);
    loader->setMaxBodySize(1000);
    EXPECT_FALSE(loader->loadRequest(post(server.address(), "{}"), true));
    EXPECT_EQ(loader->error().code(), HVXLoaderBodyTooLargeError);
    EXPECT_TRUE(loader->data().isEmpty());
    EXPECT_EQ(loader->attempts(), 1);

    // The loader is reused, so attempts() must start afresh with each load to read 1 every time.
    for (const char* address : {"ftp://127.0.0.1/x", "file:///etc/passwd", "not a url"}) {
        SCOPED_TRACE(address);
        HVXURLRequest request;
        request.url = QUrl(QString::fromLatin1(address));
        EXPECT_FALSE(loader->loadRequest(request, true));
        EXPECT_FALSE(loader->error().isNull());
        EXPECT_EQ(loader->attempts(), 1);
    }
}

TEST(HVXLoader, StreamsIntoABodyFileAndRefusesPlainHTTPAwayFromThisMachine) {
    HVXCannedAnswerServer server;
    server.setAnswer({200, QByteArray(200000, 'b')});
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // These bytes leave the file position at 5; the comparison below fails if they remain ahead of
    // the body.
    file.write("stale");
    auto loader = HVXLoader::loader();
    loader->setBodyFile(&file);
    ASSERT_TRUE(loader->loadRequest(post(server.address(), "{}"), true));
    EXPECT_TRUE(loader->data().isEmpty());
    file.seek(0);
    EXPECT_EQ(file.readAll(), QByteArray(200000, 'b'));

    // Refused before any connection is tried.
    HVXURLRequest request;
    // The address lies in a block reserved for documentation, so the test needs no real host.
    request.url = QUrl(QStringLiteral("http://192.0.2.1/x"));
    auto plain = HVXLoader::loader();
    EXPECT_FALSE(plain->loadRequest(request, true));
    EXPECT_EQ(plain->error().code(), HVXLoaderInsecureConnectionRefusedError);
    EXPECT_TRUE(HVXLoader::isLoopbackHost(QStringLiteral("localhost")));
    EXPECT_TRUE(HVXLoader::isLoopbackHost(QStringLiteral("::1")));
    // A name may begin like a loopback address and still belong to another host.
    EXPECT_FALSE(HVXLoader::isLoopbackHost(QStringLiteral("127.example.com")));
}

TEST(HVXLoader, CancelEndsAHeldBackExchangeAtOnce) {
    HVXCannedAnswerServer server;
    server.setAnswer({200, "late", "application/json", 60000});
    auto loader = HVXLoader::loader();
    loader->setMaxNumberOfAttempts(3);
    // loadRequest() blocks this thread, so the cancel has to come from another. Waiting for the
    // server to count the request makes sure that an exchange is in progress when the cancel
    // comes.
    std::thread cancelling([&] {
        while (server.requestCount() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        loader->cancel();
    });
    EXPECT_FALSE(loader->loadRequest(post(server.address(), "{}"), true));
    // Destroying a std::thread that is still joinable ends the process, so the join must come
    // before the end of the test.
    cancelling.join();
    EXPECT_EQ(loader->error().code(), HVXLoaderCancelledError);
    EXPECT_EQ(loader->attempts(), 1);
}
