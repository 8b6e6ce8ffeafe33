/*
 * Checks that a changed pugixml tree can be written back on the basis of the text it was read
 * from, keeping the bytes of what did not change. The tests share one route, patched(): it parses
 * the text again as a reference, detects its style and lets the patch write the current tree
 * through a printer into a string. One test makes random edits and compares trees after reading
 * the result back; the others make chosen edits and compare exact bytes.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "djexchange/HVXDJXml.h"
#include "djexchange/HVXDJXmlPatch.h"

using namespace HVXDJ;

namespace {
class StringWriter : public pugi::xml_writer {
public:
    // The data comes in pieces without a closing null, so the size has to be passed on.
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
    std::string text;
};

// Reference, edited and reread trees all come through this call with the same parse options, so a
// difference between them cannot stem from how they were read.
bool parse(const std::string& text, pugi::xml_document& into) {
    return bool(into.load_buffer(text.data(), text.size(), kHVXDJParseOptions));
}

// The document as the patch writes it against the text it was read from.
std::string patched(const std::string& text, const pugi::xml_document& current) {
    // Parsed afresh from the text, so it still shows the state before the edits, however much the
    // caller has changed its own tree.
    pugi::xml_document reference;
    EXPECT_TRUE(parse(text, reference));
    const HVXDJXmlStyle style = HVXDJXmlStyle::detect(text);
    StringWriter out;
    HVXDJXmlPrinter printer(style, out);
    HVXDJXmlPatch patch(text, printer);
    // When the patch declines, the whole document is printed instead, so the caller gets a full
    // text either way.
    if (!patch.writeDocument(current, reference)) printer.print(current, "");
    return out.text;
}

// Every node of the document in order, the document itself left out.
std::vector<pugi::xml_node> nodes(const pugi::xml_document& document) {
    // Goes down to the first child where there is one, otherwise climbs until a node has a next
    // sibling. After the last node the climb passes the document, whose parent is null, and that
    // ends the loop.
    std::vector<pugi::xml_node> all;
    for (pugi::xml_node node = document.first_child(); node;) {
        all.push_back(node);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling()) node = node.parent();
        if (node) node = node.next_sibling();
    }
    return all;
}

// The texts differ in what has to be carried over: the first has a byte order mark, CRLF line
// ends, a DOCTYPE holding "]>" inside quotes, CDATA and mixed content; the second has indented
// lines and uneven blanks within tags; the third is a single line with single quotes.
const char* const kDocuments[] = {
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!DOCTYPE NML [<!ENTITY a \"]>\">]>\r\n<!-- before -->\r\n"
    "<NML VERSION='19'><HEAD A=\"&lt;&amp;&gt;\"/>\r\n<COLLECTION ENTRIES=\"4\">\r\n"
    "<ENTRY TITLE=\"Caf&#233;\tx\" B='\"q\"'><LOCATION DIR=\"/:a/:\"/>"
    "<INFO>text &amp; more</INFO><NOTE><![CDATA[<raw>]]></NOTE></ENTRY>\r\n"
    "<!-- between -->  <?keep this?>\r\n<ENTRY/>\r\n<OTHER><ENTRY/></OTHER>"
    "<ENTRY><CUE_V2 NAME=\"a\"><GRID BPM=\"120\"/></CUE_V2>mixed<CUE_V2/></ENTRY>\r\n"
    "</COLLECTION>\r\n<PLAYLISTS/></NML>\r\n<!-- after -->\r\n",
    "<DJ_PLAYLISTS Version=\"1.0.0\">\n  <COLLECTION Entries=\"2\">\n"
    "    <TRACK TrackID=\"1\" >\n      <TEMPO Bpm=\"120\" />\n    </TRACK>\n"
    "    <TRACK\n      TrackID = '2'\n      Name=\"x\"/>\n  </COLLECTION>\n"
    "  <PLAYLISTS>\n    <NODE Type=\"0\" Name=\"ROOT\"></NODE>\n  </PLAYLISTS>\n"
    "</DJ_PLAYLISTS>",
    "<?xml version='1.0'?><A><B x='1'><C/><C y='2'/></B><D></D><E>  </E></A>",
};

// Text with what attributes and text must escape, never only blanks.
std::string randomText(std::mt19937& random) {
    static const std::vector<std::string> kPieces = {"a",  "&",  "<",  ">", "\"",       "'",
                                                     "\n", "\t", "\r", " ", "\xC3\xA9", "]]>"};
    // The leading x keeps the text from being empty or blank throughout; pugixml drops blank-only
    // text unless told to keep it, and the reread tree would then differ.
    std::string text = "x";
    for (int i = int(random() % 6); i > 0; --i) text += kPieces[random() % kPieces.size()];
    return text;
}

void editAtRandom(pugi::xml_document& document, std::mt19937& random) {
    // The nodes are listed before the edit. There is an element to pick from each time, since the
    // removal below spares the document element.
    const std::vector<pugi::xml_node> all = nodes(document);
    std::vector<pugi::xml_node> elements;
    for (const pugi::xml_node node : all) {
        if (node.type() == pugi::node_element) elements.push_back(node);
    }
    pugi::xml_node element = elements[random() % elements.size()];
    const std::string value = randomText(random);
    switch (random() % 7) {
        // With three names to draw from, several edits can give one element the same attribute
        // name twice, which pugixml accepts.
        case 0:
            element.append_attribute(("N" + std::to_string(random() % 3)).c_str())
                .set_value(value.c_str());
            break;
        case 1:
            if (element.first_attribute()) element.first_attribute().set_value(value.c_str());
            break;
        case 2:
            if (element.last_attribute()) element.remove_attribute(element.last_attribute());
            break;
        case 3: {
            // The new element goes in front of the first child about half the time and otherwise
            // to the end, so insertion is tried at both edges.
            pugi::xml_node child = element.first_child() && random() % 2
                                       ? element.insert_child_before("NEW", element.first_child())
                                       : element.append_child("NEW");
            child.append_attribute("v").set_value(value.c_str());
            if (random() % 2) child.append_child("INNER");
            break;
        }
        case 4: {
            pugi::xml_node node = all[random() % all.size()];
            // Without its document element the text would not parse again, and later edits would
            // have no element to choose.
            if (node != document.document_element() && node.type() != pugi::node_declaration) {
                node.parent().remove_child(node);
            }
            break;
        }
        case 5:
            // Two text nodes side by side would be read back as one, so text is added only after
            // another kind of node or into an empty element.
            if (!element.last_child() || element.last_child().type() != pugi::node_pcdata) {
                element.append_child(pugi::node_pcdata).set_value(value.c_str());
            }
            break;
        default:
            element.append_child(pugi::node_comment).set_value("note");
    }
}
}  // namespace

// Whatever changed, the patched bytes read back as the changed document; unchanged, they are the
// bytes read.
TEST(HVXDJXmlPatch, WhatIsWrittenReadsBackAsTheDocument) {
    // A fixed seed gives the same edits on each run, so a failure can be repeated.
    std::mt19937 random(82);
    for (const char* text : kDocuments) {
        pugi::xml_document unchanged;
        ASSERT_TRUE(parse(text, unchanged));
        EXPECT_EQ(patched(text, unchanged), text);
        for (int i = 0; i < 400; ++i) {
            pugi::xml_document current;
            ASSERT_TRUE(parse(text, current));
            // One to four edits are stacked on a fresh tree, so a later one can hit a node that an
            // earlier one added.
            for (int edits = 1 + int(random() % 4); edits > 0; --edits) {
                editAtRandom(current, random);
            }
            const std::string written = patched(text, current);
            SCOPED_TRACE(written);
            pugi::xml_document reread;
            ASSERT_TRUE(parse(written, reread));
            // Trees are compared, not bytes, as the edits leave open how new parts are laid out.
            ASSERT_TRUE(hvxSameXmlTree(current, reread));
        }
    }
}

// A changed element keeps every byte of what it still holds: the attributes that kept their
// values, their quotes and blanks, and the lines of its other children.
TEST(HVXDJXmlPatch, ChangedElementKeepsTheBytesOfWhatDidNotChange) {
    const std::string text =
        "<A>\n\t<B  one = 'x'\n\t   two=\"&lt;y\" gone=\"z\" >\n\t\t<C/>\n\n\t\t<D>keep &amp; "
        "this</D>\n\t\t<E/>\n\t</B>\n</A>\n";
    pugi::xml_document current;
    ASSERT_TRUE(parse(text, current));
    pugi::xml_node b = current.child("A").child("B");
    // The attribute stays in single quotes, so the apostrophe in its new value has to be written
    // as &apos;.
    b.attribute("one").set_value("it's");
    b.remove_attribute("gone");
    b.append_attribute("added").set_value("1");
    b.remove_child("E");
    // F gets a line of its own with the indent of its neighbours, and the empty line that stood
    // before D still does.
    b.insert_child_after("F", b.child("C")).append_attribute("g").set_value("2");
    EXPECT_EQ(patched(text, current),
              "<A>\n\t<B  one = 'it&apos;s'\n\t   two=\"&lt;y\" added=\"1\" >\n\t\t<C/>\n"
              "\t\t<F g=\"2\"/>\n\n\t\t<D>keep &amp; this</D>\n\t</B>\n</A>\n");
}

// A changed element is written over its own bytes, not those of a sibling removed before it, and
// its attributes come in its own order.
TEST(HVXDJXmlPatch, AChangedElementKeepsItsOwnBytesAndAttributeOrder) {
    const std::string text =
        "<C>\n  <T Id='1' Name='One'  Cue='1'/>\n  <T Id='2' Name='Two'  Cue='2'/>\n"
        "  <T Id='3' Name='Three' Cue='3'/>\n</C>\n";
    pugi::xml_document current;
    ASSERT_TRUE(parse(text, current));
    pugi::xml_node collection = current.child("C");
    // The element with Id 2 is now the first child, where the removed one stood in the text.
    // Matching by position alone would write it over the bytes of Id 1.
    collection.remove_child(collection.first_child());
    pugi::xml_node two = collection.first_child();
    two.attribute("Cue").set_value("9");
    // Taken out and put back: now the last of its attributes.
    two.remove_attribute("Id");
    two.append_attribute("Id").set_value("2");
    // The two blanks before Cue stay, and the Id that was put back has single quotes like the
    // rest.
    EXPECT_EQ(patched(text, current),
              "<C>\n  <T Name='Two'  Cue='9' Id='2'/>\n  <T Id='3' Name='Three' Cue='3'/>\n"
              "</C>\n");
}
