/*
 * Drives HVXTag::updateAlgorithmVersions with canned transport answers and checks the four stored
 * version numbers and the flag that says they are valid. Both belong to the process, not to an
 * object, so one test runs the steps in a fixed order: no transport, failures, successes, then a
 * late failure.
 */
#include <gtest/gtest.h>

#include <QThreadPool>

#include "tags/HVXTag.h"
#include "tags/HVXTagAlgorithmVersions.h"

namespace {

struct Versions {
    qint64 key, energy, beatGrid, cuePoints;
    bool operator==(const Versions&) const = default;
};

Versions currentVersions() {
    return {HVXTagKey::algorithmVersion(), HVXTagEnergy::algorithmVersion(),
            HVXTagBeatGrid::algorithmVersion(), HVXTagCuePoints::algorithmVersion()};
}

// GoogleTest finds this by argument lookup, so a mismatch prints as "3/7/0/0" instead of raw
// bytes.
void PrintTo(const Versions& v, std::ostream* os) {
    *os << v.key << "/" << v.energy << "/" << v.beatGrid << "/" << v.cuePoints;
}

// One request through a fake transport answering `answer`; waits until it has been applied.
void request(const HVXTagTransportAnswer& answer, QString* askedPath = nullptr) {
    // The answer is captured by value, but askedPath is a bare pointer: the caller's string must
    // outlive the requests that use it.
    HVXTagSetAlgorithmVersionsTransport(
        [answer, askedPath](const QString& method, const QString& path, const QByteArray& body) {
            EXPECT_EQ(method, QStringLiteral("GET"));
            EXPECT_TRUE(body.isEmpty());
            if (askedPath) *askedPath = path;
            return answer;
        });
    HVXTag::updateAlgorithmVersions();
    // The checks that follow would otherwise race with the update on the global pool.
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace

// One process from a fresh start: the failures must come before the first applied answer.
TEST(HVXTagAlgorithmVersionsTest, OnlyASuccessfulObjectAnswerSetsVersionsAndFlag) {
    HVXTagSetAlgorithmVersionsTransport({});
    HVXTag::updateAlgorithmVersions();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(HVXTag::validAlgorithmVersions()) << "no transport";

    // Versions start at zero, and a rejected answer must leave them there, even one that carries a
    // usable "Key".
    const Versions fresh{0, 0, 0, 0};
    struct Failure {
        const char* name;
        HVXTagTransportAnswer answer;
    };
    const Failure failures[] = {
        {"body not JSON", {200, "<html>busy</html>", {}}},
        {"transport error", {0, {}, QStringLiteral("answer larger than the size cap")}},
        {"error status with a JSON object", {500, R"({"Key": 9})", {}}},
        {"array at the top level", {200, R"([{"Key": 9}])", {}}},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        request(failure.answer);
        EXPECT_FALSE(HVXTag::validAlgorithmVersions());
        EXPECT_EQ(currentVersions(), fresh);
    }

    struct Success {
        const char* name;
        QByteArray body;
        Versions expected;
    };
    // Rows build on each other: a key that is missing or ignored keeps its earlier value, so {3,
    // 7, 0, 0} holds the 3 of the row before. Reordering them breaks the expected values.
    const Success successes[] = {
        {"an empty object sets only the flag", "{}", {0, 0, 0, 0}},
        {"only Key", R"({"Key": 3, "Other": 5})", {3, 0, 0, 0}},
        {"a string of digits", R"({"Energy": "7"})", {3, 7, 0, 0}},
        {"negative, fractional and non-numbers are ignored",
         R"({"Key": -1, "Energy": 2.5, "BeatGrid": [1], "CuePoints": 4})",
         {3, 7, 0, 4}},
        {"every key",
         R"({"Key": 11, "Energy": 12, "BeatGrid": 13, "CuePoints": 14})",
         {11, 12, 13, 14}},
    };
    QString askedPath;
    for (const Success& success : successes) {
        SCOPED_TRACE(success.name);
        request({200, success.body, {}}, &askedPath);
        EXPECT_TRUE(HVXTag::validAlgorithmVersions());
        EXPECT_EQ(currentVersions(), success.expected);
    }
    EXPECT_EQ(askedPath, QStringLiteral("/Services/Analysis/LatestAlgorithmVersions"));

    // A failure after a success must leave the stored versions alone, so Key stays 11 and doesn't
    // become 1.
    request({503, R"({"Key": 1})", {}});
    EXPECT_TRUE(HVXTag::validAlgorithmVersions()) << "the flag never goes back";
    EXPECT_EQ(currentVersions(), (Versions{11, 12, 13, 14}));
    // Removes the fake, so nothing run later in this process reaches it.
    HVXTagSetAlgorithmVersionsTransport({});
}
