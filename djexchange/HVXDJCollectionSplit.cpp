#include "HVXDJCollectionSplit.h"

#include <algorithm>
#include <cctype>

namespace HVXDJ {

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool endsName(char c) { return isSpace(c) || c == '/' || c == '>'; }

bool onlySpaces(std::string_view text) { return std::all_of(text.begin(), text.end(), isSpace); }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

enum class Markup { StartTag, EndTag, Comment, CData, Instruction, DocumentType, Other };

// A cursor over the bytes that steps over whole markup constructs; every step returns false for
// bytes it does not follow, leaving the cursor anywhere.
class Scanner {
public:
    explicit Scanner(std::string_view bytes) : m_bytes(bytes) {}

    size_t position() const { return m_position; }
    void setPosition(size_t position) { m_position = position; }
    bool atEnd() const { return m_position >= m_bytes.size(); }
    char current() const { return m_bytes[m_position]; }
    std::string_view from(size_t begin) const { return m_bytes.substr(begin, m_position - begin); }

    void skipSpaces() {
        while (!atEnd() && isSpace(current())) ++m_position;
    }
    // To the next '<'.
    bool skipToMarkup() {
        const size_t found = m_bytes.find('<', m_position);
        if (found == std::string_view::npos) return false;
        m_position = found;
        return true;
    }

    // What starts at the '<' under the cursor.
    Markup markup() const {
        const std::string_view rest = m_bytes.substr(m_position);
        if (rest.starts_with("</")) return Markup::EndTag;
        if (rest.starts_with("<!--")) return Markup::Comment;
        if (rest.starts_with("<![CDATA[")) return Markup::CData;
        if (rest.starts_with("<!DOCTYPE")) return Markup::DocumentType;
        if (rest.starts_with("<?")) return Markup::Instruction;
        if (rest.size() > 1 && !endsName(rest[1]) && rest[1] != '!') return Markup::StartTag;
        return Markup::Other;
    }

    // The name of the tag under the cursor, which does not move.
    std::string_view tagName() const {
        const size_t begin = m_position + (m_bytes.substr(m_position).starts_with("</") ? 2 : 1);
        size_t end = begin;
        while (end < m_bytes.size() && !endsName(m_bytes[end])) ++end;
        return m_bytes.substr(begin, end - begin);
    }

    // Past a comment, CDATA section or processing instruction.
    bool skipPast(std::string_view terminator) {
        const size_t found = m_bytes.find(terminator, m_position);
        if (found == std::string_view::npos) return false;
        m_position = found + terminator.size();
        return true;
    }

    bool startTag(std::string_view& name, bool& empty) {
        name = tagName();
        if (name.empty()) return false;
        m_position += 1 + name.size();
        for (;;) {
            skipSpaces();
            if (atEnd()) return false;
            if (current() == '>' || m_bytes.substr(m_position).starts_with("/>")) {
                empty = current() == '/';
                m_position += empty ? 2 : 1;
                return true;
            }
            const size_t attribute = m_position;
            while (!atEnd() && !endsName(current()) && current() != '=') ++m_position;
            if (m_position == attribute) return false;
            skipSpaces();
            if (atEnd() || current() != '=') return false;
            ++m_position;
            skipSpaces();
            if (atEnd() || (current() != '"' && current() != '\'')) return false;
            const size_t close = m_bytes.find(current(), m_position + 1);
            if (close == std::string_view::npos) return false;
            m_position = close + 1;
        }
    }

    bool endTag(std::string_view expected) {
        if (tagName() != expected) return false;
        m_position += 2 + expected.size();
        skipSpaces();
        if (atEnd() || current() != '>') return false;
        ++m_position;
        return true;
    }

    // Past a comment, CDATA section or processing instruction under the cursor; false for
    // other markup.
    bool skipNonElement() {
        switch (markup()) {
            case Markup::Comment:
                return skipPast("-->");
            case Markup::CData:
                return skipPast("]]>");
            case Markup::Instruction:
                return skipPast("?>");
            default:
                return false;
        }
    }

    // Past the element whose start tag is under the cursor, without recursion: files nest
    // folders thousands deep.
    bool skipElement() {
        std::vector<std::string_view> open;
        std::string_view name;
        bool empty = false;
        if (!startTag(name, empty)) return false;
        if (!empty) open.push_back(name);
        while (!open.empty()) {
            if (!skipToMarkup()) return false;
            const Markup kind = markup();
            if (kind == Markup::EndTag) {
                if (!endTag(open.back())) return false;
                open.pop_back();
            } else if (kind == Markup::StartTag) {
                if (!startTag(name, empty)) return false;
                if (!empty) open.push_back(name);
            } else if (!skipNonElement()) {
                return false;
            }
        }
        return true;
    }

    // Past a document type declaration, its internal subset included.
    bool skipDocumentType() {
        m_position += 9;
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

private:
    std::string_view m_bytes;
    size_t m_position = 0;
};

// Whether a declaration names an encoding other than UTF-8.
bool declaresOtherEncoding(std::string_view declaration) {
    const size_t key = declaration.find("encoding");
    if (key == std::string_view::npos) return false;
    Scanner scanner(declaration);
    scanner.setPosition(key + 8);
    scanner.skipSpaces();
    if (scanner.atEnd() || scanner.current() != '=') return true;
    scanner.setPosition(scanner.position() + 1);
    scanner.skipSpaces();
    if (scanner.atEnd()) return true;
    const char quote = scanner.current();
    const size_t close = declaration.find(quote, scanner.position() + 1);
    if ((quote != '"' && quote != '\'') || close == std::string_view::npos) return true;
    const std::string_view name =
        declaration.substr(scanner.position() + 1, close - scanner.position() - 1);
    return !equalsIgnoringCase(name, "UTF-8") && !equalsIgnoringCase(name, "UTF8");
}

class CollectionSplitter {
public:
    CollectionSplitter(std::string_view bytes, std::string_view collectionName,
                       std::string_view entryName)
        : m_scanner(bytes), m_collectionName(collectionName), m_entryName(entryName) {}

    Scanner& scanner() { return m_scanner; }
    std::vector<HVXDJCollectionContent>& collections() { return m_collections; }

    // The root element under the cursor, its collections split.
    bool scanRoot() {
        std::string_view root;
        bool empty = false;
        if (!m_scanner.startTag(root, empty)) return false;
        if (empty) return true;
        for (;;) {
            if (!m_scanner.skipToMarkup()) return false;
            switch (m_scanner.markup()) {
                case Markup::EndTag:
                    return m_scanner.endTag(root);
                case Markup::StartTag:
                    if (!(m_scanner.tagName() == m_collectionName ? scanCollection()
                                                                  : m_scanner.skipElement())) {
                        return false;
                    }
                    break;
                default:
                    if (!m_scanner.skipNonElement()) return false;
            }
        }
    }

private:
    bool scanCollection() {
        std::string_view name;
        bool empty = false;
        if (!m_scanner.startTag(name, empty)) return false;
        if (empty) return true;
        HVXDJCollectionContent content;
        content.begin = qint64(m_scanner.position());
        bool plain = true;
        for (;;) {
            const size_t textBegin = m_scanner.position();
            if (!m_scanner.skipToMarkup()) return false;
            plain = plain && onlySpaces(m_scanner.from(textBegin));
            const size_t begin = m_scanner.position();
            const Markup kind = m_scanner.markup();
            if (kind == Markup::EndTag) {
                content.end = qint64(begin);
                if (!m_scanner.endTag(name)) return false;
                if (plain && !content.pieces.empty()) m_collections.push_back(std::move(content));
                return true;
            }
            const bool entry = kind == Markup::StartTag && m_scanner.tagName() == m_entryName;
            if (kind == Markup::StartTag ? !m_scanner.skipElement() : !m_scanner.skipNonElement()) {
                return false;
            }
            // A declaration reads differently among siblings than on its own.
            plain = plain && kind != Markup::CData && !m_scanner.from(begin).starts_with("<?xml");
            content.pieces.push_back({qint64(begin), qint64(m_scanner.position() - begin), entry});
        }
    }

    Scanner m_scanner;
    std::string_view m_collectionName;
    std::string_view m_entryName;
    std::vector<HVXDJCollectionContent> m_collections;
};
}  // namespace

std::optional<std::vector<HVXDJCollectionContent>> hvxSplitCollections(
    std::string_view bytes, std::string_view rootName, std::string_view collectionName,
    std::string_view entryName) {
    // Other encodings than UTF-8 announce themselves in the first bytes.
    const std::string_view start = bytes.substr(0, 4);
    if (start.find('\0') != std::string_view::npos || start.starts_with("\xFE\xFF") ||
        start.starts_with("\xFF\xFE")) {
        return std::nullopt;
    }
    CollectionSplitter splitter(bytes, collectionName, entryName);
    Scanner& scanner = splitter.scanner();
    if (bytes.starts_with("\xEF\xBB\xBF")) scanner.setPosition(3);
    bool rootSeen = false;
    for (;;) {
        scanner.skipSpaces();
        if (scanner.atEnd()) break;
        if (scanner.current() != '<') return std::nullopt;
        const size_t begin = scanner.position();
        bool followed = false;
        switch (scanner.markup()) {
            case Markup::StartTag:
                if (!rootSeen && scanner.tagName() == rootName) {
                    rootSeen = true;
                    followed = splitter.scanRoot();
                } else {
                    followed = scanner.skipElement();
                }
                break;
            case Markup::DocumentType:
                followed = scanner.skipDocumentType();
                break;
            case Markup::Comment:
                followed = scanner.skipNonElement();
                break;
            case Markup::Instruction:
                followed =
                    scanner.skipNonElement() && !(scanner.from(begin).starts_with("<?xml") &&
                                                  declaresOtherEncoding(scanner.from(begin)));
                break;
            default:
                break;
        }
        if (!followed) return std::nullopt;
    }
    return std::move(splitter.collections());
}

}  // namespace HVXDJ
