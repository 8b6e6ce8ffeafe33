#pragma once
/*
 * HVXRequestFraming: where one HTTP/1.x request ends in the bytes a connection sends, read as they
 * arrive: its head (a request line and fields, ended by a blank line; bare line feeds allowed),
 * then its body, of the length its Content-Length field gives, or chunked. A request HTTP/1.1 does
 * not allow is refused as soon as the bytes show it, with the status to answer:
 * - 400: a request line without an HTTP/1.0 or HTTP/1.1 version (such as HTTP/0.9's), a field
 *   line without a colon or folded, a Content-Length that is no number or is given twice, both a
 *   length and chunks, chunk framing that does not read;
 * - 413: a body over the limit, by its declared length or as its chunks arrive;
 * - 431: a head longer than its limit;
 * - 501: a transfer coding other than chunked.
 * Empty lines before the request line are skipped.
 */
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

class HVXRequestFraming {
public:
    enum class State { Incomplete, Whole, Refused };

    HVXRequestFraming(size_t maxHeadBytes, size_t maxBodyBytes);

    // Reads the request's bytes so far: each call gives all of them, the earlier ones unchanged.
    State read(std::string_view bytes);
    State state() const { return m_state; }
    // The whole request's length, once Whole.
    size_t length() const { return m_length; }
    // The status to answer, once Refused.
    int refusal() const { return m_refusal; }
    // Whether the head, read and not refused, asks for "100 Continue" before its body is sent;
    // where its Expect field line lies then.
    bool expectsContinue() const { return m_expectLine.has_value(); }
    std::pair<size_t, size_t> expectLine() const { return m_expectLine.value_or(std::pair{0, 0}); }

private:
    // In the order of the request; the chunked body's parts last.
    enum class Part { RequestLine, Fields, Body, ChunkSize, ChunkData, ChunkEnd, Trailers };

    // The line starting at m_cursor without its line end, and where the next starts; none while
    // it has not ended.
    std::optional<std::pair<std::string_view, size_t>> line(std::string_view bytes) const;
    State readRequestLine(std::string_view line);
    State readField(std::string_view line, size_t start, size_t next);
    State endHead();
    State readChunks(std::string_view bytes);
    State refuse(int status);
    State whole(size_t length);

    const size_t m_maxHeadBytes;
    const size_t m_maxBodyBytes;
    State m_state = State::Incomplete;
    Part m_part = Part::RequestLine;
    size_t m_cursor = 0;
    // Where the search for the current line's end goes on.
    mutable size_t m_searched = 0;
    size_t m_length = 0;
    int m_refusal = 0;
    std::optional<uint64_t> m_contentLength;
    bool m_chunked = false;
    std::optional<std::pair<size_t, size_t>> m_expectLine;
    std::optional<std::pair<size_t, size_t>> m_expectField;
    uint64_t m_chunkLeft = 0;
    uint64_t m_bodyBytes = 0;
};
