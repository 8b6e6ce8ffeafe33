/*
 * Walks the top level of the file with one scanner, steps into the first element with the root's
 * name and records byte ranges inside its matching children. The scanner's cursor is the shared
 * state: the tag and skip calls move it forward, and a false result from one of them ends the
 * whole split with nothing. A collection that can be followed but is unfit for splitting is merely
 * left out, without harm to the others. Ranges count from the first input byte, a byte order mark
 * included.
 */
#include "HVXDJCollectionSplit.h"

#include <algorithm>
#include <cctype>

#include "HVXDJXmlScanner.h"

namespace HVXDJ {

namespace {
// Empty text passes too, so elements standing back to back are accepted.
bool onlySpaces(std::string_view text) {
    return std::all_of(text.begin(), text.end(), hvxIsXmlSpace);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts are needed because tolower is undefined for negative values other than
               // EOF, which a plain char may hold.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether a declaration names an encoding other than UTF-8.
bool declaresOtherEncoding(std::string_view declaration) {
    const size_t key = declaration.find("encoding");
    // Without an encoding the declaration means UTF-8, the default of XML.
    if (key == std::string_view::npos) return false;
    HVXDJXmlScanner scanner(declaration);
    // The word just found is 8 characters long, so this lands behind it.
    scanner.setPosition(key + 8);
    scanner.skipSpaces();
    // From here on, anything malformed counts as another encoding, which gives up the split and
    // leaves the file to the full parse.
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
    // Only views are stored, so the bytes and both names must outlive the splitter.
    CollectionSplitter(std::string_view bytes, std::string_view collectionName,
                       std::string_view entryName)
        : m_scanner(bytes), m_collectionName(collectionName), m_entryName(entryName) {}

    HVXDJXmlScanner& scanner() { return m_scanner; }
    std::vector<HVXDJCollectionContent>& collections() { return m_collections; }

    // The root element under the cursor, its collections split.
    bool scanRoot() {
        std::string_view root;
        bool empty = false;
        if (!m_scanner.startTag(root, empty)) return false;
        // An empty-element tag has no end tag to look for, so the root is already complete.
        if (empty) return true;
        for (;;) {
            if (!m_scanner.skipToMarkup()) return false;
            switch (m_scanner.markup()) {
                case HVXDJMarkup::EndTag:
                    return m_scanner.endTag(root);
                case HVXDJMarkup::StartTag:
                    // Only direct children of the root get here. skipElement passes over whole
                    // subtrees, so a deeper element with the collection's name is not split.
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
        // Once false this stays false, but the scan goes on: the cursor must still reach the end
        // tag for the rest of the file to be followed.
        bool plain = true;
        for (;;) {
            const size_t textBegin = m_scanner.position();
            if (!m_scanner.skipToMarkup()) return false;
            plain = plain && onlySpaces(m_scanner.from(textBegin));
            const size_t begin = m_scanner.position();
            const HVXDJMarkup kind = m_scanner.markup();
            if (kind == HVXDJMarkup::EndTag) {
                // The content ends at the first byte of the end tag, so whitespace before that tag
                // belongs to it.
                content.end = qint64(begin);
                if (!m_scanner.endTag(name)) return false;
                if (plain && !content.pieces.empty()) m_collections.push_back(std::move(content));
                return true;
            }
            // The name has to be compared before the skip below moves the cursor off the tag.
            const bool entry = kind == HVXDJMarkup::StartTag && m_scanner.tagName() == m_entryName;
            if (kind == HVXDJMarkup::StartTag ? !m_scanner.skipElement()
                                              : !m_scanner.skipNonElement()) {
                return false;
            }
            // A declaration reads differently among siblings than on its own.
            plain =
                plain && kind != HVXDJMarkup::CData && !m_scanner.from(begin).starts_with("<?xml");
            // An element from byte 120 up to 180 becomes begin 120 and size 60. Whitespace between
            // pieces belongs to none of them and is kept only through the range of the content.
            content.pieces.push_back({qint64(begin), qint64(m_scanner.position() - begin), entry});
        }
    }

    HVXDJXmlScanner m_scanner;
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
    // Markup in UTF-16 or UTF-32 shows a zero byte among its first four even without a byte order
    // mark; the two prefixes are the UTF-16 marks.
    if (start.find('\0') != std::string_view::npos || start.starts_with("\xFE\xFF") ||
        start.starts_with("\xFF\xFE")) {
        return std::nullopt;
    }
    CollectionSplitter splitter(bytes, collectionName, entryName);
    HVXDJXmlScanner& scanner = splitter.scanner();
    // The UTF-8 mark is stepped over, not cut off, so offsets still fit the caller's bytes.
    if (bytes.starts_with("\xEF\xBB\xBF")) scanner.setPosition(3);
    bool rootSeen = false;
    for (;;) {
        scanner.skipSpaces();
        if (scanner.atEnd()) break;
        if (scanner.current() != '<') return std::nullopt;
        const size_t begin = scanner.position();
        bool followed = false;
        switch (scanner.markup()) {
            case HVXDJMarkup::StartTag:
                // A second top-level element with the root's name is skipped like any other.
                if (!rootSeen && scanner.tagName() == rootName) {
                    rootSeen = true;
                    followed = splitter.scanRoot();
                } else {
                    followed = scanner.skipElement();
                }
                break;
            case HVXDJMarkup::DocumentType:
                followed = scanner.skipDocumentType();
                break;
            case HVXDJMarkup::Comment:
                followed = scanner.skipNonElement();
                break;
            case HVXDJMarkup::Instruction:
                // The text is taken after the skip, so it spans the whole instruction from begin
                // to the cursor.
                followed =
                    scanner.skipNonElement() && !(scanner.from(begin).starts_with("<?xml") &&
                                                  declaresOtherEncoding(scanner.from(begin)));
                break;
            // Other markup at the top level, such as a stray end tag, leaves followed false and
            // ends the split.
            default:
                break;
        }
        if (!followed) return std::nullopt;
    }
    // Without a matching root the list is empty instead of absent; parse loads the whole file in
    // both cases.
    return std::move(splitter.collections());
}

}  // namespace HVXDJ
