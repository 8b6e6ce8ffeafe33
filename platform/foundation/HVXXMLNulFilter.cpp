#include "HVXXMLNulFilter.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

// References longer than this are not read as NUL references.
constexpr size_t kLongestReference = 32;
constexpr char kNulStandIn = '*';

enum class Match { No, Yes, MaybeLater };

Match startsWith(std::string_view rest, std::string_view mark) {
    if (rest.size() >= mark.size()) return rest.starts_with(mark) ? Match::Yes : Match::No;
    return mark.starts_with(rest) ? Match::MaybeLater : Match::No;
}

// U+FFFF in UTF-8, a character XML cannot hold either.
constexpr std::string_view kNonCharacter = "\xEF\xBF\xBF";

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)); }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)); }

// Whether rest starts with a reference to a NUL or U+FFFF ("&#0;", "&#x000;", "&#65535;",
// "&#xFFFF;"), and its length.
std::pair<Match, size_t> nulReference(std::string_view rest) {
    size_t at = 2;
    const Match start = startsWith(rest, "&#");
    if (start != Match::Yes) return {start, 0};
    const bool hex = at < rest.size() && rest[at] == 'x';
    if (hex) ++at;
    const size_t digits = at;
    uint32_t value = 0;
    while (at < rest.size() && at < kLongestReference &&
           (hex ? isHexDigit(rest[at]) : isDigit(rest[at]))) {
        const char c = char(std::tolower(static_cast<unsigned char>(rest[at])));
        value = std::min<uint32_t>(
            value * (hex ? 16 : 10) + uint32_t(isDigit(c) ? c - '0' : c - 'a' + 10), 0x110000);
        ++at;
    }
    if (at == rest.size() && at < kLongestReference) return {Match::MaybeLater, 0};
    if (at > digits && at < rest.size() && rest[at] == ';' && (value == 0 || value == 0xFFFF))
        return {Match::Yes, at + 1};
    return {Match::No, 0};
}

}  // namespace

std::string_view HVXXMLNulFilter::filter(std::string_view bytes, bool isFinal) {
    m_text.clear();
    // A whole text without a NUL, U+FFFF or a reference passes as it is, whatever its sections.
    if (isFinal && m_held.empty() && m_section != Section::Unfiltered &&
        bytes.find('\0') == std::string_view::npos && bytes.find("&#") == std::string_view::npos &&
        bytes.find(kNonCharacter) == std::string_view::npos) {
        m_written += bytes.size();
        return bytes;
    }
    std::string input = std::exchange(m_held, std::string());
    input.append(bytes);
    if (m_section == Section::Undecided && (input.size() >= 2 || isFinal)) {
        const std::string_view start = std::string_view(input).substr(0, 2);
        const bool utf16 = start == "\xFF\xFE" || start == "\xFE\xFF" ||
                           start == std::string_view("<\0", 2) ||
                           start == std::string_view("\0<", 2);
        m_section = utf16 ? Section::Unfiltered : Section::Text;
    }
    if (m_section == Section::Unfiltered) {
        m_text = std::move(input);
    } else if (m_section == Section::Undecided) {
        m_held = std::move(input);
    } else {
        m_text.reserve(input.size());
        for (size_t at = 0; at < input.size();) {
            const size_t plain = std::min(input.find_first_of(specials(), at), input.size());
            m_text.append(input, at, plain - at);
            at = plain;
            if (at == input.size()) break;
            if (input[at] == 0) {
                writeNul();
                ++at;
                continue;
            }
            const std::string_view rest = std::string_view(input).substr(at);
            const Step step = rest.front() == kNonCharacter.front() ? nonCharacter(rest, isFinal)
                                                                    : next(rest, isFinal);
            if (step.length == 0) {
                m_held = input.substr(at);
                break;
            }
            if (step.isNul) {
                writeNul();
            } else {
                m_text.append(input, at, step.length);
            }
            at += step.length;
        }
    }
    m_written += m_text.size();
    return m_text;
}

HVXXMLNulFilter::Step HVXXMLNulFilter::nonCharacter(std::string_view rest, bool isFinal) {
    const Match match = startsWith(rest, kNonCharacter);
    if (match == Match::Yes) return {kNonCharacter.size(), true};
    return {match == Match::MaybeLater && !isFinal ? 0u : 1u, false};
}

HVXXMLNulFilter::Step HVXXMLNulFilter::next(std::string_view rest, bool isFinal) {
    const auto through = [&](Match match, std::string_view mark, Section section) -> Step {
        if (match == Match::Yes) {
            m_section = section;
            return {mark.size(), false};
        }
        return {match == Match::MaybeLater && !isFinal ? 0u : 1u, false};
    };
    if (m_section == Section::Comment)
        return through(startsWith(rest, "-->"), "-->", Section::Text);
    if (m_section == Section::CData) return through(startsWith(rest, "]]>"), "]]>", Section::Text);
    if (rest.front() == '&') {
        const auto [match, length] = nulReference(rest);
        if (match == Match::Yes) return {length, true};
        return {match == Match::MaybeLater && !isFinal ? 0u : 1u, false};
    }
    if (rest.front() == '<') {
        const Match comment = startsWith(rest, "<!--");
        if (comment != Match::No) return through(comment, "<!--", Section::Comment);
        return through(startsWith(rest, "<![CDATA["), "<![CDATA[", Section::CData);
    }
    return {1, false};
}

std::string_view HVXXMLNulFilter::specials() const {
    using namespace std::string_view_literals;
    if (m_section == Section::Comment) return "-\0\xEF"sv;
    if (m_section == Section::CData) return "]\0\xEF"sv;
    return "&<\0\xEF"sv;
}

void HVXXMLNulFilter::writeNul() {
    m_nuls.push_back(m_written + m_text.size());
    m_text.push_back(kNulStandIn);
}

bool HVXXMLNulFilter::holdsNul(uint64_t start, uint64_t length) {
    while (!m_nuls.empty() && m_nuls.front() < start) m_nuls.pop_front();
    bool holds = false;
    while (!m_nuls.empty() && m_nuls.front() < start + length) {
        m_nuls.pop_front();
        holds = true;
    }
    return holds;
}
