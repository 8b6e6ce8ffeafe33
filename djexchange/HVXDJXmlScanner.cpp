/*
 * Walks a cursor through XML bytes by looking for delimiters, with m_position as the state every
 * step shares. markup() classifies what starts at a '<'; startTag, endTag, skipNonElement and
 * skipDocumentType then move past one construct of that kind. skipElement and items combine these
 * steps to cross a whole element or a range of content. The bytes are viewed, not copied, so they
 * must outlive the scanner. After a false result a caller that wants to go on has to set the
 * position again.
 */
#include "HVXDJXmlScanner.h"

#include <algorithm>

namespace HVXDJ {

namespace {
// '=' is not among these ends, so attributes() tests for it separately when it reads an attribute
// name.
bool endsName(char c) { return hvxIsXmlSpace(c) || c == '/' || c == '>'; }
}  // namespace

bool hvxIsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void HVXDJXmlScanner::skipSpaces() {
    while (!atEnd() && hvxIsXmlSpace(current())) ++m_position;
}

bool HVXDJXmlScanner::skipToMarkup() {
    // A '<' already under the cursor counts as found, so a caller must step past a construct
    // before searching for the next one. Without a match the cursor stays where it was.
    const size_t found = m_bytes.find('<', m_position);
    if (found == std::string_view::npos) return false;
    m_position = found;
    return true;
}

HVXDJMarkup HVXDJXmlScanner::markup() const {
    const std::string_view rest = m_bytes.substr(m_position);
    if (rest.starts_with("</")) return HVXDJMarkup::EndTag;
    if (rest.starts_with("<!--")) return HVXDJMarkup::Comment;
    if (rest.starts_with("<![CDATA[")) return HVXDJMarkup::CData;
    if (rest.starts_with("<!DOCTYPE")) return HVXDJMarkup::DocumentType;
    if (rest.starts_with("<?")) return HVXDJMarkup::Instruction;
    // A '<' at the very end, or one followed by a blank, '/' or '>', is no start tag and falls to
    // Other, as does a "<!" construct not listed above.
    if (rest.size() > 1 && !endsName(rest[1]) && rest[1] != '!') return HVXDJMarkup::StartTag;
    return HVXDJMarkup::Other;
}

std::string_view HVXDJXmlScanner::tagName() const {
    // The cursor must stand on a '<'. At the end of the bytes, begin would lie beyond the size and
    // substr would throw. For "</a >" the name starts after two characters and gives "a".
    const size_t begin = m_position + (m_bytes.substr(m_position).starts_with("</") ? 2 : 1);
    size_t end = begin;
    while (end < m_bytes.size() && !endsName(m_bytes[end])) ++end;
    return m_bytes.substr(begin, end - begin);
}

bool HVXDJXmlScanner::skipPast(std::string_view terminator) {
    const size_t found = m_bytes.find(terminator, m_position);
    if (found == std::string_view::npos) return false;
    m_position = found + terminator.size();
    return true;
}

// Each pass takes one attribute with the blanks before it and stops on the closing characters
// without consuming them. In <a b="1" /> the cursor enters at 2; the attribute gets begin 2,
// nameBegin 3, valueBegin 5 and end 8. The next pass sets closeBegin to 8, before the blank, and
// leaves the cursor on the '/' at 9.
bool HVXDJXmlScanner::attributes(HVXDJTagSpans* spans) {
    for (;;) {
        const size_t begin = m_position;
        skipSpaces();
        if (atEnd()) return false;
        const std::string_view rest = m_bytes.substr(m_position);
        if (rest[0] == '>' || rest.starts_with("/>") || rest.starts_with("?>")) {
            if (spans) spans->closeBegin = begin;
            return true;
        }
        const size_t name = m_position;
        while (!atEnd() && !endsName(current()) && current() != '=') ++m_position;
        // A '=' without a name, or a '/' that does not begin "/>", ends up here.
        if (m_position == name) return false;
        const size_t nameEnd = m_position;
        skipSpaces();
        if (atEnd() || current() != '=') return false;
        ++m_position;
        skipSpaces();
        if (atEnd() || (current() != '"' && current() != '\'')) return false;
        const size_t valueBegin = m_position;
        // The search is for the same quote that opened the value, so the other quote or a '>'
        // inside it does not end it.
        const size_t close = m_bytes.find(current(), m_position + 1);
        if (close == std::string_view::npos) return false;
        m_position = close + 1;
        if (spans) {
            spans->attributes.push_back(
                {begin, name, m_bytes.substr(name, nameEnd - name), valueBegin, m_position});
        }
    }
}

bool HVXDJXmlScanner::startTag(std::string_view& name, bool& empty, HVXDJTagSpans* spans) {
    name = tagName();
    if (name.empty()) return false;
    m_position += 1 + name.size();
    // attributes() also stops at "?>", which closes a declaration but not a start tag.
    if (!attributes(spans) || current() == '?') return false;
    empty = current() == '/';
    m_position += empty ? 2 : 1;
    if (spans) {
        spans->name = name;
        spans->empty = empty;
        spans->end = m_position;
    }
    return true;
}

bool HVXDJXmlScanner::declaration(HVXDJTagSpans& spans) {
    if (!m_bytes.substr(m_position).starts_with("<?xml")) return false;
    // Five is the length of "<?xml". An instruction such as <?xml-stylesheet type="a"?> fails in
    // attributes(), because "-stylesheet" is read as a name with no '=' after it.
    m_position += 5;
    if (!attributes(&spans) || current() != '?') return false;
    m_position += 2;
    spans.name = "xml";
    spans.end = m_position;
    return true;
}

bool HVXDJXmlScanner::endTag(std::string_view expected) {
    // tagName() accepts both kinds of tag, so the caller first makes sure with markup() that an
    // end tag is under the cursor.
    if (tagName() != expected) return false;
    m_position += 2 + expected.size();
    skipSpaces();
    if (atEnd() || current() != '>') return false;
    ++m_position;
    return true;
}

bool HVXDJXmlScanner::skipNonElement() {
    switch (markup()) {
        case HVXDJMarkup::Comment:
            return skipPast("-->");
        case HVXDJMarkup::CData:
            return skipPast("]]>");
        case HVXDJMarkup::Instruction:
            return skipPast("?>");
        default:
            return false;
    }
}

bool HVXDJXmlScanner::skipElement() {
    // Names of the elements still open, innermost last. For <a><b/></a> it holds "a" after the
    // first tag, is unchanged by the empty <b/>, and becomes empty at </a>, which ends the loop.
    // An end tag that does not match the last name fails the whole step.
    std::vector<std::string_view> open;
    std::string_view name;
    bool empty = false;
    if (!startTag(name, empty)) return false;
    if (!empty) open.push_back(name);
    while (!open.empty()) {
        if (!skipToMarkup()) return false;
        const HVXDJMarkup kind = markup();
        if (kind == HVXDJMarkup::EndTag) {
            if (!endTag(open.back())) return false;
            open.pop_back();
        } else if (kind == HVXDJMarkup::StartTag) {
            if (!startTag(name, empty)) return false;
            if (!empty) open.push_back(name);
        } else if (!skipNonElement()) {
            return false;
        }
    }
    return true;
}

bool HVXDJXmlScanner::skipDocumentType() {
    m_position += 9;
    // Depth of '[' brackets. In <!DOCTYPE a [<!ENTITY b "c">]> the '>' of the entity is met at
    // depth 1 and passed over, and the last one, at depth 0, ends the declaration. Quoted strings,
    // comments and instructions are jumped whole, since brackets, quotes or '>' inside them must
    // not count.
    int depth = 0;
    while (!atEnd()) {
        const std::string_view rest = m_bytes.substr(m_position);
        if (rest[0] == '"' || rest[0] == '\'') {
            const size_t close = m_bytes.find(rest[0], m_position + 1);
            if (close == std::string_view::npos) return false;
            m_position = close + 1;
        } else if (rest.starts_with("<!--")) {
            if (!skipPast("-->")) return false;
        } else if (rest.starts_with("<?")) {
            if (!skipPast("?>")) return false;
        } else {
            ++m_position;
            if (rest[0] == '[') ++depth;
            if (rest[0] == ']') --depth;
            if (rest[0] == '>' && depth <= 0) return true;
        }
    }
    return false;
}

bool HVXDJXmlScanner::items(size_t end, std::vector<HVXDJItemSpan>& into) {
    while (m_position < end) {
        const size_t textBegin = m_position;
        // When no '<' follows, find gives npos and min turns it into end, so the remaining text is
        // still looked at. For "a<b/> c" with end 7 the spans are 0 to 1 as text, 1 to 5 as markup
        // and 5 to 7 as text, its leading blank included.
        const size_t markup = std::min(m_bytes.find('<', m_position), end);
        const std::string_view text = m_bytes.substr(textBegin, markup - textBegin);
        if (!std::all_of(text.begin(), text.end(), hvxIsXmlSpace)) {
            into.push_back({textBegin, markup, true});
        }
        m_position = markup;
        if (markup == end) break;
        bool followed = false;
        // The local variable markup hides the method of that name, hence this->.
        switch (this->markup()) {
            case HVXDJMarkup::StartTag:
                followed = skipElement();
                break;
            case HVXDJMarkup::DocumentType:
                followed = skipDocumentType();
                break;
            default:
                followed = skipNonElement();
        }
        // A construct that runs beyond end means the range cuts through it. Spans added before a
        // failure stay in the vector.
        if (!followed || m_position > end) return false;
        into.push_back({markup, m_position, false});
    }
    return m_position == end;
}

}  // namespace HVXDJ
