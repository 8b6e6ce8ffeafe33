#include "HVXDJXmlPatch.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace HVXDJ {

namespace {
// How many nodes read a child's equal is looked for among, from the next one not yet written.
constexpr size_t kLookAhead = 256;

// Whether the bytes of an item are those of a node of that type.
bool isNodeOfItem(pugi::xml_node node, const HVXDJItemSpan& item, std::string_view text) {
    const std::string_view bytes = text.substr(item.begin, item.end - item.begin);
    switch (node.type()) {
        case pugi::node_pcdata:
            return item.isText;
        case pugi::node_element:
            return !item.isText && !bytes.starts_with("<!") && !bytes.starts_with("<?");
        case pugi::node_comment:
            return bytes.starts_with("<!--");
        case pugi::node_cdata:
            return bytes.starts_with("<![CDATA[");
        case pugi::node_doctype:
            return bytes.starts_with("<!DOCTYPE");
        case pugi::node_declaration:
            return bytes.starts_with("<?xml");
        case pugi::node_pi:
            return bytes.starts_with("<?");
        default:
            return false;
    }
}

// Whether the element holds text of its own, whose blanks new lines between its children would
// change; CDATA sections keep theirs, new lines beside them.
bool holdsCharacters(pugi::xml_node element) {
    for (const pugi::xml_node child : element.children()) {
        if (child.type() == pugi::node_pcdata) return true;
    }
    return false;
}

// Whether the tag's attributes are, one for one, those of the node, each name once.
bool sameAttributeNames(const HVXDJTagSpans& tag, pugi::xml_node node) {
    size_t index = 0;
    for (const pugi::xml_attribute attribute : node.attributes()) {
        if (index == tag.attributes.size() || tag.attributes[index].name != attribute.name() ||
            node.attribute(attribute.name()) != attribute) {
            return false;
        }
        ++index;
    }
    return index == tag.attributes.size();
}

// Whether a changed node takes the place of the node read: an element of the same name, or
// the declaration.
bool replaces(pugi::xml_node node, pugi::xml_node read) {
    return node.type() == read.type() &&
           ((node.type() == pugi::node_element && std::strcmp(node.name(), read.name()) == 0) ||
            node.type() == pugi::node_declaration);
}
// How many of the node's attributes the read node holds with the same value.
int sharedAttributeValues(pugi::xml_node node, pugi::xml_node read) {
    int shared = 0;
    for (const pugi::xml_attribute attribute : node.attributes()) {
        const pugi::xml_attribute other = read.attribute(attribute.name());
        if (other && std::strcmp(other.value(), attribute.value()) == 0) ++shared;
    }
    return shared;
}

// The node read, from first on, that a changed child is written over: of those it may replace,
// the one sharing most of its attribute values (the earliest of equals), so that a changed
// element does not take the bytes of a sibling removed before it; one the next child equals is
// left to it. end when there is none.
size_t changedPair(pugi::xml_node child, const std::vector<pugi::xml_node>& references,
                   size_t first, size_t end) {
    size_t pair = end;
    int best = -1;
    const pugi::xml_node nextChild = child.next_sibling();
    for (size_t i = first; i < end; ++i) {
        if (!replaces(child, references[i]) ||
            (nextChild && hvxSameXmlTree(nextChild, references[i])))
            continue;
        const int shared = sharedAttributeValues(child, references[i]);
        if (shared > best) {
            best = shared;
            pair = i;
        }
    }
    return pair;
}
}  // namespace

HVXDJXmlPatch::HVXDJXmlPatch(std::string_view text, HVXDJXmlPrinter& printer, Copy copy)
    : m_text(text), m_printer(printer), m_copy(std::move(copy)) {
    if (!m_copy) {
        m_copy = [this](size_t begin, size_t end) {
            m_printer.write(m_text.substr(begin, end - begin));
        };
    }
}

bool HVXDJXmlPatch::outline(pugi::xml_node reference, size_t begin, size_t end,
                            Content& content) const {
    content.begin = begin;
    content.end = end;
    HVXDJXmlScanner scanner(m_text);
    scanner.setPosition(begin);
    if (!scanner.items(end, content.items)) return false;
    pugi::xml_node read = reference.first_child();
    for (const HVXDJItemSpan& item : content.items) {
        if (!read || !isNodeOfItem(read, item, m_text)) return false;
        content.references.push_back(read);
        read = read.next_sibling();
    }
    return !read;
}

bool HVXDJXmlPatch::writeDocument(pugi::xml_node current, pugi::xml_node reference) {
    const size_t start = m_text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    Content content;
    content.document = true;
    if (!outline(reference, start, m_text.size(), content)) return false;
    copy(0, start);
    writeContent(current, content);
    return true;
}

void HVXDJXmlPatch::writeElement(pugi::xml_node current, pugi::xml_node reference, size_t begin,
                                 size_t end) {
    const std::string_view lineIndent = hvxLineIndent(m_text, begin);
    HVXDJXmlScanner scanner(m_text);
    scanner.setPosition(begin);
    HVXDJTagSpans tag;
    bool followed = false;
    if (current.type() == pugi::node_declaration) {
        followed = scanner.declaration(tag);
    } else {
        std::string_view name;
        bool empty = false;
        followed = scanner.startTag(name, empty, &tag) && name == current.name() &&
                   !holdsCharacters(current) && !holdsCharacters(reference);
    }
    followed = followed && replaces(current, reference) && sameAttributeNames(tag, reference);
    Content content;
    content.lineIndent = lineIndent;
    size_t endTag = end;
    if (followed && current.type() == pugi::node_element && !tag.empty) {
        endTag = m_text.rfind("</", end - 1);
        followed = endTag != std::string_view::npos && endTag >= tag.end &&
                   outline(reference, tag.end, endTag, content);
    } else if (followed) {
        content.begin = content.end = tag.end;
    }
    if (!followed) {
        m_printer.print(current, lineIndent);
        return;
    }
    writeStartTag(current, reference, begin, tag);
    if (!current.first_child()) return;
    writeContent(current, content);
    if (tag.empty) {
        m_printer.write("</");
        m_printer.write(current.name());
        m_printer.write(">");
    } else {
        copy(endTag, end);
    }
}

void HVXDJXmlPatch::writeStartTag(pugi::xml_node current, pugi::xml_node reference, size_t begin,
                                  const HVXDJTagSpans& tag) {
    const std::vector<HVXDJAttributeSpan>& spans = tag.attributes;
    copy(begin, spans.empty() ? tag.closeBegin : spans.front().begin);
    const char quote = spans.empty() ? m_printer.style().quote : m_text[spans.back().valueBegin];
    // In the element's own order: an attribute read keeps its bytes, its value written anew
    // between its quotes when it changed.
    for (const pugi::xml_attribute attribute : current.attributes()) {
        const auto span = std::find_if(spans.begin(), spans.end(), [&](const auto& read) {
            return read.name == attribute.name();
        });
        if (span == spans.end()) {
            m_printer.write(" ");
            m_printer.write(attribute.name());
            m_printer.write("=");
            m_printer.writeAttributeValue(attribute.value(), quote);
        } else if (std::strcmp(attribute.value(), reference.attribute(attribute.name()).value()) ==
                   0) {
            copy(span->begin, span->end);
        } else {
            copy(span->begin, span->valueBegin);
            m_printer.writeAttributeValue(attribute.value(), m_text[span->valueBegin]);
        }
    }
    if (current.type() == pugi::node_declaration || bool(current.first_child()) != tag.empty) {
        copy(tag.closeBegin, tag.end);
    } else if (tag.empty) {
        m_printer.write(">");
    } else {
        m_printer.closeEmpty(current);
    }
}

void HVXDJXmlPatch::writeContent(pugi::xml_node current, const Content& content) {
    const std::vector<HVXDJItemSpan>& items = content.items;
    const size_t count = items.size();
    const auto gapBefore = [&](size_t index) {
        copy(index == 0 ? content.begin : items[index - 1].end, items[index].begin);
    };
    size_t next = 0;
    bool kept = false;
    for (const pugi::xml_node child : current.children()) {
        size_t read = count;
        bool same = false;
        for (size_t i = next; i < count && i < next + kLookAhead && !same; ++i) {
            same = hvxSameXmlTree(child, content.references[i]);
            if (same) read = i;
        }
        if (!same)
            read = changedPair(child, content.references, next, std::min(count, next + kLookAhead));
        if (read == count) {
            writeNew(child, content, kept);
            continue;
        }
        gapBefore(read);
        if (same) {
            copy(items[read].begin, items[read].end);
        } else {
            writeElement(child, content.references[read], items[read].begin, items[read].end);
        }
        next = read + 1;
        kept = true;
    }
    if (count > 0) {
        copy(items.back().end, content.end);
    } else if (!content.document && !m_printer.style().newline.empty()) {
        m_printer.write(m_printer.style().newline);
        m_printer.write(content.lineIndent);
    }
}

void HVXDJXmlPatch::writeNew(pugi::xml_node node, const Content& content, bool afterKeptNode) {
    const HVXDJXmlStyle& style = m_printer.style();
    if (content.document) {
        // A line of its own at the top level.
        if (afterKeptNode) m_printer.write(style.newline);
        m_printer.print(node, "");
        if (!afterKeptNode) m_printer.write(style.newline);
        return;
    }
    const std::vector<HVXDJItemSpan>& items = content.items;
    std::string indent = std::string(content.lineIndent) + style.indent;
    if (items.empty()) {
        if (!style.newline.empty()) {
            m_printer.write(style.newline);
            m_printer.write(indent);
        }
    } else {
        // The blanks before the last child read, and its indentation.
        const size_t from = items.size() > 1 ? items[items.size() - 2].end : content.begin;
        const std::string_view gap = m_text.substr(from, items.back().begin - from);
        m_printer.write(gap);
        const size_t lineStart = gap.rfind('\n');
        if (lineStart != std::string_view::npos) indent = std::string(gap.substr(lineStart + 1));
    }
    m_printer.print(node, indent);
}

}  // namespace HVXDJ
