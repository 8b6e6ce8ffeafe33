#pragma once
/*
 * Writes a document, or one element of it, through the bytes it was read from: whatever still
 * reads as it was read is copied byte for byte, blanks between nodes included, and only what
 * changed is written anew.
 *
 * - Children are paired with the nodes read in order: an equal node keeps its bytes (nodes
 *   between that have no equal are gone), an element of the same name that changed is written
 *   the same way one level down, any other node is new.
 * - A changed element keeps the bytes of every attribute that kept its value, writes a changed
 *   value between the quotes it had, leaves out removed attributes and adds new ones at the end.
 * - New nodes are printed on lines like their siblings' (see HVXDJXmlPrinter). An element whose
 *   bytes the outline cannot follow, or that holds text (CDATA sections aside), is printed anew
 *   as a whole.
 *
 * What is written reads back as the current nodes, whatever changed.
 */
#include <functional>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

#include "HVXDJXmlPrinter.h"
#include "HVXDJXmlScanner.h"

namespace HVXDJ {

class HVXDJXmlPatch {
public:
    // Writes the bytes [begin, end) of the text, which stand as they were read.
    using Copy = std::function<void(size_t begin, size_t end)>;

    // text is what the nodes were read from; copy defaults to writing its bytes unchanged.
    HVXDJXmlPatch(std::string_view text, HVXDJXmlPrinter& printer, Copy copy = {});

    // Writes the document, of which reference is the text parsed anew; false, having written
    // nothing, when the outline cannot follow the text's top level.
    bool writeDocument(pugi::xml_node current, pugi::xml_node reference);
    // Writes the element read from the bytes [begin, end), which reference holds parsed alone.
    void writeElement(pugi::xml_node current, pugi::xml_node reference, size_t begin, size_t end);

private:
    struct Content {
        size_t begin = 0;
        size_t end = 0;
        std::vector<HVXDJItemSpan> items;
        // The nodes read from the items, one for each.
        std::vector<pugi::xml_node> references;
        // The indentation of the line that holds the content's element.
        std::string_view lineIndent;
        bool document = false;
    };

    // Outlines the content from begin to end; false when it does not follow the reference.
    bool outline(pugi::xml_node reference, size_t begin, size_t end, Content& content) const;
    void writeContent(pugi::xml_node current, const Content& content);
    void writeStartTag(pugi::xml_node current, pugi::xml_node reference, size_t begin,
                       const HVXDJTagSpans& tag);
    void writeNew(pugi::xml_node node, const Content& content, bool afterKeptNode);
    void copy(size_t begin, size_t end) { m_copy(begin, end); }

    std::string_view m_text;
    HVXDJXmlPrinter& m_printer;
    Copy m_copy;
};

}  // namespace HVXDJ
