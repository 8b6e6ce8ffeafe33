/*
 * Finds where a request ends by keeping offsets into the caller's buffer, never pointers, so the
 * buffer may be reallocated between calls. read() takes the head line by line, with m_part telling
 * what the next line is; endHead() then picks a counted body or leaves the rest to readChunks().
 * The helpers report through m_state, which ends the loops once refuse() or whole() sets it. After
 * that, further calls to read() return the same state without looking at the bytes.
 */
#include "HVXRequestFraming.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace {

// Chunk-size and trailer lines longer than this are refused.
constexpr size_t kLongestChunkLine = 4096;

// Only text is folded, so lowered must be given in lower case.
bool equalsNoCase(std::string_view text, std::string_view lowered) {
    return text.size() == lowered.size() &&
           std::equal(text.begin(), text.end(), lowered.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The number text gives wholly in the base, none when it gives none or overflows.
std::optional<uint64_t> number(std::string_view text, int base) {
    uint64_t value = 0;
    // from_chars takes no sign, space or 0x prefix here, and stops at the first character that is
    // no digit: "12a" in base 10 leaves end before the "a", so it counts as no number.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
    return value;
}

}  // namespace

HVXRequestFraming::HVXRequestFraming(size_t maxHeadBytes, size_t maxBodyBytes)
    : m_maxHeadBytes(maxHeadBytes), m_maxBodyBytes(maxBodyBytes) {}

std::optional<std::pair<std::string_view, size_t>> HVXRequestFraming::line(
    std::string_view bytes) const {
    // Starting at m_searched keeps a line that comes in small pieces from being scanned anew each
    // time; m_cursor is the larger once earlier lines or chunk data have been passed.
    const size_t end = bytes.find('\n', std::max(m_cursor, m_searched));
    if (end == std::string_view::npos) {
        m_searched = bytes.size();
        return std::nullopt;
    }
    std::string_view text = bytes.substr(m_cursor, end - m_cursor);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return std::pair{text, end + 1};
}

HVXRequestFraming::State HVXRequestFraming::read(std::string_view bytes) {
    while (m_state == State::Incomplete) {
        if (m_part == Part::Body) {
            // With neither a length nor chunks the body counts as 0 bytes, so the request is whole
            // as soon as its head ends.
            if (bytes.size() - m_cursor < m_contentLength.value_or(0)) return m_state;
            return whole(m_cursor + size_t(m_contentLength.value_or(0)));
        }
        // Relies on the chunked parts standing last in Part.
        if (m_part >= Part::ChunkSize) return readChunks(bytes);
        const auto next = line(bytes);
        if (!next) {
            if (bytes.size() > m_maxHeadBytes) return refuse(431);
            return m_state;
        }
        const auto [text, following] = *next;
        // Checked for finished lines too, because a long head may arrive complete in a single
        // call.
        if (following > m_maxHeadBytes) return refuse(431);
        const size_t start = m_cursor;
        m_cursor = following;
        if (m_part == Part::RequestLine) {
            // Skipped empty lines still move m_cursor, so they count towards the head limit.
            if (!text.empty()) readRequestLine(text);
        } else if (text.empty()) {
            endHead();
        } else {
            readField(text, start, following);
        }
    }
    return m_state;
}

HVXRequestFraming::State HVXRequestFraming::readRequestLine(std::string_view line) {
    const size_t method = line.find(' ');
    const size_t target = method == std::string_view::npos ? method : line.find(' ', method + 1);
    // Two spaces in a row give an empty target and are refused; a third space further on ends up
    // in the version, which then matches neither one.
    if (target == std::string_view::npos || method == 0 || target == method + 1) return refuse(400);
    const std::string_view version = line.substr(target + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return refuse(400);
    m_part = Part::Fields;
    return m_state;
}

HVXRequestFraming::State HVXRequestFraming::readField(std::string_view line, size_t start,
                                                      size_t next) {
    const size_t colon = line.find(':');
    if (line.front() == ' ' || line.front() == '\t' || colon == std::string_view::npos ||
        colon == 0)
        return refuse(400);
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (equalsNoCase(name, "content-length")) {
        const std::optional<uint64_t> length = number(value, 10);
        // A second Content-Length is refused even when it repeats the same number.
        if (!length || m_contentLength) return refuse(400);
        m_contentLength = length;
    } else if (equalsNoCase(name, "transfer-encoding")) {
        if (m_chunked) return refuse(400);
        if (!equalsNoCase(value, "chunked")) return refuse(501);
        m_chunked = true;
    } else if (equalsNoCase(name, "expect") && equalsNoCase(value, "100-continue")) {
        m_expectField = std::pair{start, next};
    }
    return m_state;
}

HVXRequestFraming::State HVXRequestFraming::endHead() {
    if (m_chunked && m_contentLength) return refuse(400);
    // An absent length compares less than any number, so it passes.
    if (m_contentLength > m_maxBodyBytes) return refuse(413);
    const bool hasBody = m_chunked || m_contentLength.value_or(0) > 0;
    // Without a body to wait for, the Expect field is ignored.
    if (hasBody) m_expectLine = m_expectField;
    m_part = m_chunked ? Part::ChunkSize : Part::Body;
    return m_state;
}

// Resumes at m_part on each call. For "4\r\nabcd\r\n0\r\n\r\n" the cursor moves 3, 7, 9, 12 and 14
// bytes on from the end of the head, and the empty line after the zero chunk makes the request
// whole.
HVXRequestFraming::State HVXRequestFraming::readChunks(std::string_view bytes) {
    while (m_state == State::Incomplete) {
        if (m_part == Part::ChunkData) {
            const uint64_t available = bytes.size() - m_cursor;
            // The cursor stays at the chunk's start until all its data is there.
            if (available < m_chunkLeft) return m_state;
            m_cursor += size_t(m_chunkLeft);
            m_part = Part::ChunkEnd;
            continue;
        }
        const auto next = line(bytes);
        if (!next) {
            if (bytes.size() - m_cursor > kLongestChunkLine) return refuse(400);
            return m_state;
        }
        const auto [text, following] = *next;
        if (following - m_cursor > kLongestChunkLine) return refuse(400);
        m_cursor = following;
        if (m_part == Part::ChunkEnd) {
            if (!text.empty()) return refuse(400);
            m_part = Part::ChunkSize;
        } else if (m_part == Part::Trailers) {
            if (text.empty()) return whole(m_cursor);
        } else {
            // A chunk extension is cut off at the semicolon: "1A;x=y" gives 26.
            const std::optional<uint64_t> size =
                number(trimmed(text.substr(0, text.find(';'))), 16);
            if (!size) return refuse(400);
            // Subtracting avoids an overflow that adding a huge size could cause. With a limit of
            // 100 and 90 bytes counted, a chunk of A (10) passes and one of B (11) is refused.
            if (*size > m_maxBodyBytes - m_bodyBytes) return refuse(413);
            m_bodyBytes += *size;
            m_chunkLeft = *size;
            m_part = *size == 0 ? Part::Trailers : Part::ChunkData;
        }
        // Framing may not outgrow the body it carries many times over.
        if (m_cursor > m_maxHeadBytes + 2 * m_maxBodyBytes) return refuse(413);
    }
    return m_state;
}

HVXRequestFraming::State HVXRequestFraming::refuse(int status) {
    m_refusal = status;
    // Chunks can be refused after the head was accepted, so a pending request for "100 Continue"
    // is withdrawn here.
    m_expectLine.reset();
    return m_state = State::Refused;
}

HVXRequestFraming::State HVXRequestFraming::whole(size_t length) {
    m_length = length;
    return m_state = State::Whole;
}
