// Where a request ends, or why it is refused, whether its bytes arrive at once or one by one.
#include <gtest/gtest.h>

#include <string>

#include "service/server/HVXRequestFraming.h"

namespace {

using State = HVXRequestFraming::State;

// What a framing has come to, folded into one value so that a row states it in one place and a
// single comparison checks both parts.
struct Outcome {
    State state;
    // The request's length in bytes when Whole, the refusal's status such as 413 when Refused, and
    // 0 when Incomplete.
    size_t lengthOrRefusal;

    // Compares state and number together, so a request refused with 400 where 413 is expected
    // fails the row.
    bool operator==(const Outcome&) const = default;
};

// Asks for the length only once the request is whole and for the refusal only once it is refused;
// an unfinished request gets 0 in place of either.
Outcome outcome(const HVXRequestFraming& framing) {
    if (framing.state() == State::Whole) return {State::Whole, framing.length()};
    if (framing.state() == State::Refused) return {State::Refused, size_t(framing.refusal())};
    return {State::Incomplete, 0};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Outcome.
// A failure then shows the state's number and the length or refusal, such as 42 after the slash.
void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << int(outcome.state) << "/" << outcome.lengthOrRefusal;
}

}  // namespace

TEST(HVXRequestFraming, FindsTheRequestsEndOrItsRefusalAsBytesArrive) {
    constexpr size_t kMaxHead = 256;
    // The rows sit on this edge: a declared 1001 is refused, and a chunk of 3e8, hexadecimal for
    // 1000, just fills it, so that the next chunk of 1 gets 413.
    constexpr size_t kMaxBody = 1000;
    const std::string post = "POST /a HTTP/1.1\r\n";
    // Ends with the blank line, so rows append chunks directly, while rows built on post must end
    // the head themselves.
    const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
    const struct {
        const char* label;
        std::string bytes;
        Outcome expected;  // a length counts the bytes of the request, not what follows it
    } rows[] = {
        {"head without a body", "GET / HTTP/1.1\r\nHost: a\r\n\r\nnext", {State::Whole, 27}},
        {"bare line feeds and an HTTP/1.0 line", "GET / HTTP/1.0\nA: b\n\n", {State::Whole, 21}},
        {"empty lines before the request line",
         "\r\n\r\nGET / HTTP/1.1\r\n\r\n",
         {State::Whole, 22}},
        {"declared body", post + "content-LENGTH: 3\r\n\r\nabcdef", {State::Whole, 42}},
        {"declared body not yet whole",
         post + "Content-Length: 9\r\n\r\nabc",
         {State::Incomplete, 0}},
        {"head not yet ended", post + "Host: a\r\n", {State::Incomplete, 0}},
        {"chunked body with an extension and a trailer",
         chunked + "3;x=y\r\nabc\r\n2\r\nde\r\n0\r\nT: v\r\n\r\nnext",
         {State::Whole, 78}},
        {"chunked body not yet ended", chunked + "3\r\nabc\r\n0\r\n", {State::Incomplete, 0}},
        {"HTTP/0.9 request line", "GET /\r\n", {State::Refused, 400}},
        {"unknown version", "GET / HTTP/2.0\r\n\r\n", {State::Refused, 400}},
        {"field without a colon", post + "Host a\r\n\r\n", {State::Refused, 400}},
        {"folded field", post + "A: b\r\n c\r\n\r\n", {State::Refused, 400}},
        {"two lengths",
         post + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc",
         {State::Refused, 400}},
        {"length that does not read", post + "Content-Length: 3x\r\n\r\n", {State::Refused, 400}},
        {"length and chunks",
         post + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
         {State::Refused, 400}},
        {"other coding", post + "Transfer-Encoding: gzip\r\n\r\n", {State::Refused, 501}},
        {"declared body over the limit",
         post + "Content-Length: 1001\r\n\r\n",
         {State::Refused, 413}},
        {"chunks over the limit",
         chunked + "3e8\r\n" + std::string(1000, 'a') + "\r\n1\r\n",
         {State::Refused, 413}},
        {"chunk size that does not read", chunked + "xyz\r\n", {State::Refused, 400}},
        {"chunk without its line end", chunked + "1\r\nab\r\n", {State::Refused, 400}},
        {"head over its limit", post + "A: " + std::string(300, 'a'), {State::Refused, 431}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        HVXRequestFraming atOnce(kMaxHead, kMaxBody);
        atOnce.read(row.bytes);
        EXPECT_EQ(outcome(atOnce), row.expected);
        HVXRequestFraming byteByByte(kMaxHead, kMaxBody);
        // Each read gets the whole prefix so far, from empty to complete, not just the new byte.
        // The loop stops at the first decision, so bytes after a whole request are never shown to
        // this framing, yet its length must match the one read at once.
        for (size_t size = 0; size <= row.bytes.size(); ++size) {
            if (byteByByte.read(std::string_view(row.bytes).substr(0, size)) != State::Incomplete)
                break;
        }
        EXPECT_EQ(outcome(byteByByte), row.expected);
    }
}

TEST(HVXRequestFraming, AnExpectedContinueIsForABodyItTakes) {
    // Keeps its line end, because the range from expectLine covers it too.
    const std::string expect = "Expect: 100-continue\r\n";
    const std::string head = "POST / HTTP/1.1\r\n" + expect;
    const struct {
        const char* label;
        std::string bytes;
        bool expectsContinue;
    } rows[] = {
        {"declared body", head + "Content-Length: 5\r\n\r\n", true},
        {"chunked body", head + "Transfer-Encoding: chunked\r\n\r\n", true},
        {"no body", head + "\r\n", false},
        {"refused body", head + "Content-Length: 5000\r\n\r\n", false},
        {"head not ended", head, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        HVXRequestFraming framing(256, 1000);
        framing.read(row.bytes);
        EXPECT_EQ(framing.expectsContinue(), row.expectsContinue);
        if (row.expectsContinue) {
            // Offsets into the bytes read, the end exclusive: the request line takes 17 bytes and
            // the field 22, so the range here is 17 to 39.
            const auto [start, end] = framing.expectLine();
            EXPECT_EQ(row.bytes.substr(start, end - start), expect);
        }
    }
}
