#pragma once
/*
 * HVXXMLNulFilter: XML text as the XML parser is given it. A NUL or U+FFFF (a byte sequence, or
 * a character reference outside comments and CDATA sections) makes XML ill-formed and would stop
 * the parse; each is written as one '*' instead (no name character, nor whitespace), and its
 * place in the written text is kept so that the parser can refuse the key or string that held it
 * and read the rest. A text in UTF-16 (by its first bytes) is passed on unchanged.
 */
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

class HVXXMLNulFilter {
public:
    // The text to parse for the next bytes, isFinal with the last; valid until the next call (and
    // while bytes are, when it is bytes). Bytes that may begin a reference or the mark of a
    // comment's or section's start or end are held until the next call.
    std::string_view filter(std::string_view bytes, bool isFinal);
    // Whether a NUL or U+FFFF was written within the written text's bytes [start, start + length);
    // places before start are forgotten, so the parser asks in the order of the text.
    bool holdsNul(uint64_t start, uint64_t length);

private:
    enum class Section : uint8_t { Undecided, Text, Comment, CData, Unfiltered };

    struct Step {
        size_t length;  // 0: more bytes are needed to tell
        bool isNul;     // a NUL or U+FFFF, else bytes written through
    };

    // What the bytes at the start of rest (no NUL nor U+FFFF) are, following comments and sections.
    Step next(std::string_view rest, bool isFinal);
    // Whether rest starts with U+FFFF, in any section.
    static Step nonCharacter(std::string_view rest, bool isFinal);
    // The bytes that may begin a NUL, U+FFFF or a mark in the current section.
    std::string_view specials() const;
    void writeNul();

    Section m_section = Section::Undecided;
    std::string m_held;
    std::string m_text;
    uint64_t m_written = 0;
    std::deque<uint64_t> m_nuls;
};
