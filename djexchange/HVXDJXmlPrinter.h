#pragma once
/*
 * Prints XML nodes the way the document they belong to is laid out: its line ends, its
 * indentation, its quotes and how it closes an empty element, as detected from its bytes. Every
 * node prints on its own line below an element without text of its own; an element with text
 * prints its content as it stands, so that no text changes.
 */
#include <functional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace HVXDJ {

struct HVXDJXmlStyle {
    // Between lines: "\n" or "\r\n"; empty for a document on one line.
    std::string newline = "\n";
    // One level of indentation; empty when lines are not indented.
    std::string indent = "  ";
    // How an element without content closes: "/>" or " />"; empty for an end tag, in a
    // document that closes every element with one.
    std::string emptyClose = "/>";
    char quote = '"';

    // The layout of the document in bytes, from its first lines; a document without lines gets
    // neither line ends nor indentation.
    static HVXDJXmlStyle detect(std::string_view bytes);
};

class HVXDJXmlPrinter {
public:
    // Writes a node in the printer's place instead of printing it when it answers true.
    using Substitute = std::function<bool(pugi::xml_node node, pugi::xml_writer& out)>;

    HVXDJXmlPrinter(const HVXDJXmlStyle& style, pugi::xml_writer& out, Substitute substitute = {});

    // Prints the node and everything below it; lineIndent is the indentation of the node's line,
    // and its children are indented one level deeper. A document prints its children on lines
    // of their own, the last one ending its line.
    void print(pugi::xml_node node, std::string_view lineIndent);

    // Ends the start tag of an element without content as the document closes one.
    void closeEmpty(pugi::xml_node element);
    // The attribute value with what the quote cannot hold escaped.
    void writeAttributeValue(const char* value, char quote);
    void write(std::string_view text) { m_out.write(text.data(), text.size()); }

    const HVXDJXmlStyle& style() const { return m_style; }

private:
    // Writes the start of the node; true when its children follow.
    bool open(pugi::xml_node node);
    void close(pugi::xml_node node);
    // A new line indented depth levels deeper than lineIndent.
    void writeLineStart(std::string_view lineIndent, int depth);
    void writeText(const char* text);
    void writeEscaped(const char* value, char quote);

    const HVXDJXmlStyle& m_style;
    pugi::xml_writer& m_out;
    Substitute m_substitute;
};

// Whether the element has text or character data of its own among its children.
bool hvxHoldsText(pugi::xml_node element);

// Whether the nodes and everything below them are equal: types, names, values, and attributes
// in order.
bool hvxSameXmlTree(pugi::xml_node a, pugi::xml_node b);

// The indentation of the line holding the byte at position.
std::string_view hvxLineIndent(std::string_view bytes, size_t position);

}  // namespace HVXDJ
