#pragma once
/*
 * A cursor over XML bytes that steps over whole markup constructs without building anything:
 * tags with their attributes, elements with everything inside, comments, CDATA sections,
 * processing instructions and the document type. It is a lenient outline, not a validator:
 * every step returns false for bytes it does not follow, leaving the cursor anywhere.
 */
#include <string_view>
#include <vector>

namespace HVXDJ {

enum class HVXDJMarkup { StartTag, EndTag, Comment, CData, Instruction, DocumentType, Other };

// One attribute of a tag: from the blanks before its name to past its closing quote.
struct HVXDJAttributeSpan {
    size_t begin = 0;
    size_t nameBegin = 0;
    std::string_view name;
    // The opening quote.
    size_t valueBegin = 0;
    size_t end = 0;
};

// A start tag, or the declaration "<?xml ...?>": its attributes and where its closing "/>",
// ">" or "?>" starts (blanks before it included).
struct HVXDJTagSpans {
    std::string_view name;
    std::vector<HVXDJAttributeSpan> attributes;
    size_t closeBegin = 0;
    size_t end = 0;
    bool empty = false;
};

// One node-forming construct of an element's content: markup, or a run of text between markup
// that is not only blanks.
struct HVXDJItemSpan {
    size_t begin = 0;
    size_t end = 0;
    bool isText = false;
};

bool hvxIsXmlSpace(char c);

class HVXDJXmlScanner {
public:
    explicit HVXDJXmlScanner(std::string_view bytes) : m_bytes(bytes) {}

    size_t position() const { return m_position; }
    void setPosition(size_t position) { m_position = position; }
    bool atEnd() const { return m_position >= m_bytes.size(); }
    char current() const { return m_bytes[m_position]; }
    std::string_view from(size_t begin) const { return m_bytes.substr(begin, m_position - begin); }

    void skipSpaces();
    // To the next '<'.
    bool skipToMarkup();
    // What starts at the '<' under the cursor.
    HVXDJMarkup markup() const;
    // The name of the tag under the cursor, which does not move.
    std::string_view tagName() const;
    // Past the terminator, from the cursor.
    bool skipPast(std::string_view terminator);

    // Past the start tag under the cursor; its spans when asked.
    bool startTag(std::string_view& name, bool& empty, HVXDJTagSpans* spans = nullptr);
    // Past the declaration "<?xml ...?>" under the cursor, with its spans.
    bool declaration(HVXDJTagSpans& spans);
    bool endTag(std::string_view expected);
    // Past a comment, CDATA section or processing instruction; false for other markup.
    bool skipNonElement();
    // Past the element whose start tag is under the cursor, without recursion: files nest
    // folders thousands deep.
    bool skipElement();
    // Past a document type declaration, its internal subset included.
    bool skipDocumentType();
    // The constructs from the cursor up to end, which must close the last one; blanks between
    // them are left out.
    bool items(size_t end, std::vector<HVXDJItemSpan>& into);

private:
    // The attributes from the cursor to the tag's close, which the caller checks.
    bool attributes(HVXDJTagSpans* spans);

    std::string_view m_bytes;
    size_t m_position = 0;
};

}  // namespace HVXDJ
