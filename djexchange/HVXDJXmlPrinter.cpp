/*
 * Prints pugixml nodes as XML in a layout that can be detected from a file's bytes, and compares
 * two trees for equality. Printing walks the tree in a loop, so deep nesting does not use up the
 * call stack: open writes a node's start and says whether to go down, and close writes the end tag
 * on the way back up. Line breaks are put only around the children of elements that hold no text
 * or CDATA, whose content they would change. A substitute, when given, can write a node in the
 * printer's stead.
 */
#include "HVXDJXmlPrinter.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace HVXDJ {

namespace {
// How much of the file its layout is read from.
constexpr size_t kStyleSample = 1 << 16;

// Compares the nodes alone, not their children. Attributes are compared pairwise in order, so the
// same ones in another order count as a difference.
bool sameNode(pugi::xml_node a, pugi::xml_node b) {
    if (a.type() != b.type() || std::strcmp(a.name(), b.name()) != 0 ||
        std::strcmp(a.value(), b.value()) != 0) {
        return false;
    }
    pugi::xml_attribute x = a.first_attribute();
    pugi::xml_attribute y = b.first_attribute();
    for (; x && y; x = x.next_attribute(), y = y.next_attribute()) {
        if (std::strcmp(x.name(), y.name()) != 0 || std::strcmp(x.value(), y.value()) != 0) {
            return false;
        }
    }
    // Both lists must have run out together, or one node has more attributes.
    return !x && !y;
}

// The character reference of a character that must not stand as itself.
std::string reference(unsigned char c) { return "&#" + std::to_string(unsigned(c)) + ';'; }
}  // namespace

HVXDJXmlStyle HVXDJXmlStyle::detect(std::string_view bytes) {
    HVXDJXmlStyle style;
    const size_t firstLineEnd = bytes.find('\n');
    // Without a newline in the whole file the output stays on one line, since writeLineStart then
    // writes nothing.
    if (firstLineEnd == std::string_view::npos) {
        style.newline.clear();
        style.indent.clear();
    } else {
        style.newline = firstLineEnd > 0 && bytes[firstLineEnd - 1] == '\r' ? "\r\n" : "\n";
    }
    const std::string_view sample = bytes.substr(0, kStyleSample);
    if (!style.newline.empty()) {
        // The least indentation of a line that starts with markup.
        size_t spaces = 0;
        bool tabs = false;
        for (size_t line = sample.find('\n'); line != std::string_view::npos && !tabs;
             line = sample.find('\n', line + 1)) {
            size_t end = line + 1;
            while (end < sample.size() && (sample[end] == ' ' || sample[end] == '\t')) ++end;
            // Lines without indentation, lines cut off by the end of the sample and lines that go
            // on with text say nothing about the indent.
            if (end == line + 1 || end >= sample.size() || sample[end] != '<') continue;
            tabs = sample[line + 1] == '\t';
            // The least indentation stands for one level: lines indented by 4, 2 and 6 spaces give
            // 2. The first line indented with a tab ends the search instead.
            if (spaces == 0 || end - line - 1 < spaces) spaces = end - line - 1;
        }
        style.indent = tabs ? std::string("\t") : std::string(spaces, ' ');
    }
    const size_t emptyClose = sample.find("/>");
    if (emptyClose != std::string_view::npos && emptyClose > 0) {
        style.emptyClose = sample[emptyClose - 1] == ' ' ? " />" : "/>";
    } else if (emptyClose == std::string_view::npos &&
               sample.find("></") != std::string_view::npos) {
        // The sample writes empty elements as a start and an end tag; an empty emptyClose tells
        // closeEmpty to do the same.
        style.emptyClose.clear();
    }
    const size_t doubleQuoted = sample.find("=\"");
    const size_t singleQuoted = sample.find("='");
    // A quote that is not found has the position npos, the largest value, so it loses the
    // comparison. With neither found, the style keeps its default.
    if (singleQuoted < doubleQuoted) style.quote = '\'';
    return style;
}

HVXDJXmlPrinter::HVXDJXmlPrinter(const HVXDJXmlStyle& style, pugi::xml_writer& out,
                                 Substitute substitute)
    : m_style(style), m_out(out), m_substitute(std::move(substitute)) {}

void HVXDJXmlPrinter::print(pugi::xml_node root, std::string_view lineIndent) {
    if (root.type() == pugi::node_document) {
        for (const pugi::xml_node child : root.children()) {
            // Newlines go between top-level nodes, and one more follows the last.
            if (child != root.first_child()) write(m_style.newline);
            print(child, lineIndent);
        }
        write(m_style.newline);
        return;
    }
    // Whether the children of each open element go on lines of their own.
    std::vector<bool> laidOut;
    pugi::xml_node node = root;
    for (;;) {
        if (open(node)) {
            // One entry is pushed for each element opened and popped when it closes, so the size
            // is the depth of the children being written.
            laidOut.push_back(!hvxHoldsText(node));
            node = node.first_child();
            if (laidOut.back()) writeLineStart(lineIndent, int(laidOut.size()));
            continue;
        }
        // Climbs past each last child, closing its parent. The test against root comes first, so
        // the walk never goes on to root's own siblings.
        while (node != root && !node.next_sibling()) {
            node = node.parent();
            // The end tag stands one level above the children: with one element open, they are at
            // depth 1 and its end tag at depth 0. The entry is read before it is popped.
            if (laidOut.back()) writeLineStart(lineIndent, int(laidOut.size()) - 1);
            laidOut.pop_back();
            close(node);
        }
        if (node == root) break;
        node = node.next_sibling();
        if (laidOut.back()) writeLineStart(lineIndent, int(laidOut.size()));
    }
}

bool HVXDJXmlPrinter::open(pugi::xml_node node) {
    // True from the substitute means the node is fully written, so its children are not visited
    // and no end tag follows.
    if (m_substitute && m_substitute(node, m_out)) return false;
    switch (node.type()) {
        case pugi::node_document:
            return bool(node.first_child());
        case pugi::node_element:
        case pugi::node_declaration: {
            const bool declaration = node.type() == pugi::node_declaration;
            write(declaration ? "<?" : "<");
            write(node.name());
            for (const pugi::xml_attribute attribute : node.attributes()) {
                write(" ");
                write(attribute.name());
                write(std::string_view("=", 1));
                writeAttributeValue(attribute.value(), m_style.quote);
            }
            if (declaration) {
                write("?>");
                return false;
            }
            if (node.first_child()) {
                write(">");
                return true;
            }
            closeEmpty(node);
            return false;
        }
        case pugi::node_pcdata:
            writeText(node.value());
            return false;
        case pugi::node_cdata: {
            // "]]>" cannot stand in a section: it ends one and the next starts at its ">".
            std::string_view value = node.value();
            write("<![CDATA[");
            for (size_t end = value.find("]]>"); end != std::string_view::npos;
                 end = value.find("]]>")) {
                // For "a]]>b" the first section holds "a]]" and the next ">b". Leaving the ">" in
                // the remainder loses nothing when the sections are read back together.
                write(value.substr(0, end + 2));
                write("]]><![CDATA[");
                value.remove_prefix(end + 2);
            }
            write(value);
            write("]]>");
            return false;
        }
        // Written without escaping, because a parser does not expand references inside a comment.
        case pugi::node_comment:
            write("<!--");
            write(node.value());
            write("-->");
            return false;
        case pugi::node_pi:
            write("<?");
            write(node.name());
            if (*node.value()) {
                write(" ");
                write(node.value());
            }
            write("?>");
            return false;
        case pugi::node_doctype:
            write("<!DOCTYPE ");
            write(node.value());
            write(">");
            return false;
        default:
            return false;
    }
}

void HVXDJXmlPrinter::closeEmpty(pugi::xml_node element) {
    if (m_style.emptyClose.empty()) {
        write(">");
        close(element);
    } else {
        write(m_style.emptyClose);
    }
}

void HVXDJXmlPrinter::close(pugi::xml_node node) {
    if (node.type() != pugi::node_element) return;
    write("</");
    write(node.name());
    write(">");
}

// The depth is counted from the line that holds the printed root, whose own indentation comes
// first.
void HVXDJXmlPrinter::writeLineStart(std::string_view lineIndent, int depth) {
    if (m_style.newline.empty()) return;
    write(m_style.newline);
    write(lineIndent);
    for (int i = 0; i < depth; ++i) write(m_style.indent);
}

// The caller chooses the quote, so a changed value can keep the kind it had in the file; only that
// kind is escaped inside it.
void HVXDJXmlPrinter::writeAttributeValue(const char* value, char quote) {
    write(std::string_view(&quote, 1));
    writeEscaped(value, quote);
    write(std::string_view(&quote, 1));
}

void HVXDJXmlPrinter::writeText(const char* text) { writeEscaped(text, '\0'); }

// Text escapes markup and control characters but keeps tabs and newlines; an attribute value (its
// quote given) escapes those too, and its own quote.
void HVXDJXmlPrinter::writeEscaped(const char* value, char quote) {
    const bool inAttribute = quote != '\0';
    // Start of the bytes not yet written. Ordinary characters only lengthen this run, which goes
    // out in one piece before the next escape or at the end.
    const char* run = value;
    for (const char* c = value; *c; ++c) {
        // Unsigned, because bytes of multi-byte UTF-8 characters may be negative as char and would
        // pass the test for control characters.
        const auto byte = static_cast<unsigned char>(*c);
        std::string escaped;
        if (byte == '&') {
            escaped = "&amp;";
        } else if (byte == '<') {
            escaped = "&lt;";
        } else if (byte == '>') {
            escaped = "&gt;";
        } else if (inAttribute && byte == '"' && quote == '"') {
            escaped = "&quot;";
        } else if (inAttribute && byte == '\'' && quote == '\'') {
            escaped = "&apos;";
        } else if (byte < 0x20 && (inAttribute || (byte != '\t' && byte != '\n'))) {
            // A parser turns a plain tab or newline in an attribute into a space, and a plain
            // carriage return in text into a newline. As a reference such as "&#10;" the character
            // survives reading.
            escaped = reference(byte);
        } else {
            continue;
        }
        write(std::string_view(run, size_t(c - run)));
        write(escaped);
        run = c + 1;
    }
    write(run);
}

// Looks at direct children only. One such child keeps all of the element's content on its line.
bool hvxHoldsText(pugi::xml_node element) {
    for (const pugi::xml_node child : element.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return true;
    }
    return false;
}

// Walks both trees in step, without recursion, and stops at the first difference. Siblings of the
// two starting nodes play no part.
bool hvxSameXmlTree(pugi::xml_node a, pugi::xml_node b) {
    const pugi::xml_node root = a;
    for (;;) {
        if (!sameNode(a, b)) return false;
        if (a.first_child() || b.first_child()) {
            if (!a.first_child() || !b.first_child()) return false;
            a = a.first_child();
            b = b.first_child();
            continue;
        }
        while (a != root && !a.next_sibling()) {
            // The first tree has no more siblings here, so one left in the second means an extra
            // child.
            if (b.next_sibling()) return false;
            a = a.parent();
            b = b.parent();
        }
        if (a == root) return true;
        if (!b.next_sibling()) return false;
        a = a.next_sibling();
        b = b.next_sibling();
    }
}

std::string_view hvxLineIndent(std::string_view bytes, size_t position) {
    const size_t newline = bytes.rfind('\n', position == 0 ? 0 : position - 1);
    // At position 0 the search can still find a newline at index 0, which is not before the
    // position and must not count.
    const size_t begin = newline == std::string_view::npos || newline >= position ? 0 : newline + 1;
    size_t end = begin;
    while (end < position && (bytes[end] == ' ' || bytes[end] == '\t')) ++end;
    // Only the leading blanks of the line are returned, even when other markup stands between them
    // and the position.
    return bytes.substr(begin, end - begin);
}

}  // namespace HVXDJ
