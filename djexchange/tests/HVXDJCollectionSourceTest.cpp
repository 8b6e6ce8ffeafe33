/*
 * Checks that a collection can be cut into the source text of its entries and still be written
 * back exactly. hvxSplitCollections is tested on its own for the pieces it finds and the bytes it
 * refuses. HVXDJCollectionSource is then taken through its whole path: parse the bytes, visit the
 * entries, build some of them as elements, edit them and write the result. Unedited entries must
 * come out with their original bytes, and randomly damaged input must be accepted exactly when
 * pugixml accepts the whole document.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <random>
#include <string>

#include "djexchange/HVXDJCollectionSource.h"
#include "djexchange/HVXDJCollectionSplit.h"
#include "djexchange/HVXDJXml.h"

using namespace HVXDJ;

namespace {
// The names of the root, the collection and the entry element, in that order.
const HVXDJCollectionSource::Names kTraktor{"NML", "COLLECTION", "ENTRY"};
const HVXDJCollectionSource::Names kRekordbox{"DJ_PLAYLISTS", "COLLECTION", "TRACK"};

// Entries and their neighbours in every form the outline meets.
const QByteArray kOddEntries =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!DOCTYPE NML [<!ENTITY a \"]>\">]>\r\n<!-- before -->\r\n"
    "<NML VERSION='19'><HEAD A=\"&lt;&amp;&gt;\"/>\r\n<COLLECTION ENTRIES=\"4\">\r\n"
    "<ENTRY TITLE=\"Caf&#233;\tx\" B='\"q\"'><LOCATION DIR=\"/:a/:\"/>"
    "<INFO>text &amp; more</INFO><NOTE><![CDATA[<raw>]]></NOTE></ENTRY>\r\n"
    "<!-- between -->  <?keep this?>\r\n<ENTRY/>\r\n<OTHER><ENTRY/></OTHER>"
    "<ENTRY><CUE_V2 NAME=\"a\"><GRID BPM=\"120\"/></CUE_V2>mixed<CUE_V2/></ENTRY>\r\n"
    "</COLLECTION>\r\n<COLLECTION>\r\n<ENTRY TITLE=\"second\"/></COLLECTION>\r\n"
    "<PLAYLISTS/></NML>\r\n<!-- after -->\r\n";

QByteArray written(HVXDJCollectionSource& source) {
    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    // EXPECT is used because ASSERT can only return from a void function; after a failed write the
    // caller still gets the text written so far.
    EXPECT_TRUE(source.write(buffer));
    return text;
}

// The pieces' texts, one list per split collection.
std::vector<std::vector<std::string>> pieceTexts(std::string_view bytes) {
    std::vector<std::vector<std::string>> texts;
    const auto collections = hvxSplitCollections(bytes, "NML", "COLLECTION", "ENTRY");
    // A refusal must not look like an empty result. "(none)" means that the bytes could not be
    // followed at all, an empty list that they could but held no collection to split.
    if (!collections) return {{"(none)"}};
    for (const HVXDJCollectionContent& content : *collections) {
        texts.emplace_back();
        for (const HVXDJCollectionPiece& piece : content.pieces) {
            // A piece is a position and a size within bytes, so this shows the exact source text,
            // quotes and spacing included. The prefix tells entries from what stands beside them.
            texts.back().push_back((piece.isEntry ? "entry " : "other ") +
                                   std::string(bytes.substr(piece.begin, piece.size)));
        }
    }
    return texts;
}
}  // namespace

// The outline finds each piece whatever its tags and attributes hold, leaves out collections that
// would not print piece by piece, and gives up on bytes it cannot follow.
TEST(HVXDJCollectionSplit, PiecesAndRefusals) {
    using Texts = std::vector<std::vector<std::string>>;
    const Texts none{{"(none)"}};
    // Some rows hide a ">" or an end tag in an attribute, a CDATA section or the document type,
    // where it must not end anything. Text beside entries or a collection below another child
    // gives an empty list, while broken markup or a foreign encoding gives none. The UTF-16 row
    // states its length of 6, since a plain literal would end at the first zero byte, after three.
    const struct {
        const char* name;
        std::string bytes;
        Texts expected;
    } rows[] = {
        {"entries, comment and instruction",
         "<NML><COLLECTION>\n <ENTRY A='>' B=\"</ENTRY>\"><X/></ENTRY><!-- c --><?p q?>"
         "<OTHER/>\n</COLLECTION></NML>",
         {{"entry <ENTRY A='>' B=\"</ENTRY>\"><X/></ENTRY>", "other <!-- c -->", "other <?p q?>",
           "other <OTHER/>"}}},
        {"cdata inside an entry",
         "<NML><COLLECTION><ENTRY><![CDATA[</ENTRY>]]></ENTRY></COLLECTION></NML>",
         {{"entry <ENTRY><![CDATA[</ENTRY>]]></ENTRY>"}}},
        {"text beside entries", "<NML><COLLECTION>x<ENTRY/></COLLECTION></NML>", {}},
        {"cdata beside entries", "<NML><COLLECTION><![CDATA[x]]><ENTRY/></COLLECTION></NML>", {}},
        {"empty collections", "<NML><COLLECTION/><COLLECTION> </COLLECTION></NML>", {}},
        {"collection below a child", "<NML><X><COLLECTION><ENTRY/></COLLECTION></X></NML>", {}},
        {"second collection",
         "<NML><COLLECTION><ENTRY/></COLLECTION><COLLECTION><E/></COLLECTION></NML>",
         {{"entry <ENTRY/>"}, {"other <E/>"}}},
        {"document type with brackets",
         "<?xml version='1.0' encoding='utf-8'?><!DOCTYPE NML [<!ENTITY a \"]>\">]>"
         "<NML><COLLECTION><ENTRY/></COLLECTION></NML>",
         {{"entry <ENTRY/>"}}},
        {"mismatched end", "<NML><COLLECTION><ENTRY></ENTRI></COLLECTION></NML>", none},
        {"unclosed", "<NML><COLLECTION><ENTRY>", none},
        {"unquoted attribute", "<NML><COLLECTION><ENTRY A=1/></COLLECTION></NML>", none},
        {"other encoding",
         "<?xml version=\"1.0\" "
         "encoding=\"ISO-8859-1\"?><NML><COLLECTION><ENTRY/></COLLECTION></NML>",
         none},
        {"utf-16", std::string("\xFF\xFE<\0N\0", 6), none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pieceTexts(row.bytes), row.expected);
    }
    // The collection stands behind 20000 nested elements, so it is found only if the whole nest is
    // passed. A walk that called itself once per level could run out of stack here.
    std::string deep = "<NML><PLAYLISTS>";
    for (int i = 0; i < 20000; ++i) deep += "<NODE>";
    for (int i = 0; i < 20000; ++i) deep += "</NODE>";
    deep += "</PLAYLISTS><COLLECTION><ENTRY/></COLLECTION></NML>";
    EXPECT_EQ(pieceTexts(deep), (Texts{{"entry <ENTRY/>"}}));
}

// Saved without a change, a collection comes out byte for byte as it was read, whether it was
// split or (for bytes the outline does not follow) parsed whole.
TEST(HVXDJCollectionSource, UnchangedWriteIsTheFileByteForByte) {
    // The split column tells which way the bytes were read; the written result must be the same
    // for both. One suitable collection is enough for a split: in "text beside entries" the first
    // has loose text and only the second qualifies. An empty collection offers nothing to split,
    // and the Latin-1 bytes are refused by the outline, so both are parsed whole.
    const struct {
        const char* name;
        const HVXDJCollectionSource::Names& names;
        QByteArray bytes;
        bool split;
    } rows[] = {
        {"odd entries", kTraktor, kOddEntries, true},
        {"rekordbox", kRekordbox,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">\n"
         "  <COLLECTION Entries=\"2\">\n    <TRACK TrackID=\"1\"><TEMPO Bpm=\"120\" /></TRACK>\n"
         "    <TRACK   TrackID = '2'\n      Name=\"x\"/>\n  </COLLECTION>\n  <PLAYLISTS><NODE "
         "Type=\"0\"/></PLAYLISTS>\n"
         "</DJ_PLAYLISTS>\n\n",
         true},
        {"text beside entries", kTraktor,
         "<NML><COLLECTION>loose <ENTRY A=\"1\"/> text</COLLECTION>"
         "<COLLECTION><ENTRY B=\"2\"/></COLLECTION></NML>",
         true},
        {"marker text in the file", kTraktor,
         "<NML><!-- hvx-collection-entries --><COLLECTION><ENTRY/></COLLECTION></NML>", false},
        {"empty collection", kRekordbox,
         "<DJ_PLAYLISTS>\r\n\t<COLLECTION Entries=\"0\"/>\r\n</DJ_PLAYLISTS>", false},
        {"latin-1", kTraktor,
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><NML><COLLECTION><ENTRY T=\"Caf\xE9\"/>"
         "</COLLECTION></NML>",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto source = HVXDJCollectionSource::parse(row.bytes, row.names, true, nullptr);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->isSplit(), row.split);
        EXPECT_FALSE(source->changed());
        EXPECT_EQ(written(*source).toStdString(), row.bytes.toStdString());
    }
}

// A built entry that changed is written anew in its place, between the bytes of the others;
// one built but unchanged keeps its bytes.
TEST(HVXDJCollectionSource, ChangedEntryIsWrittenInItsPlace) {
    // The third entry has two spaces, single quotes and a space before its end. Printing it anew
    // would lose these, so finding them in the result proves that its bytes were kept.
    const QByteArray bytes =
        "<NML><COLLECTION><ENTRY N=\"1\"/><!-- c --><ENTRY N=\"2\"><CUE_V2/></ENTRY>"
        "<ENTRY  N='3' /></COLLECTION></NML>";
    const auto source = HVXDJCollectionSource::parse(bytes, kTraktor, true, nullptr);
    ASSERT_TRUE(source);
    const pugi::xml_node collection = source->document()->child("NML").child("COLLECTION");
    std::vector<const HVXDJCollectionPiece*> pieces;
    ASSERT_TRUE(source->forEachEntry(
        collection,
        [&](pugi::xml_node, const HVXDJCollectionPiece* piece) { pieces.push_back(piece); }));
    // The comment between the entries is a piece too, but it is not visited as an entry.
    ASSERT_EQ(pieces.size(), 3u);
    pugi::xml_node built = source->buildEntry(*pieces[1]);
    ASSERT_TRUE(built);
    // Building a piece again returns the same element, so an edit made through one handle is seen
    // through the other.
    EXPECT_EQ(source->buildEntry(*pieces[1]), built);
    ASSERT_TRUE(source->buildEntry(*pieces[2]));
    // Two entries are built by now, but building alone does not count as a change.
    EXPECT_FALSE(source->changed());
    built.attribute("N").set_value("two");
    // Without its only child the entry is expected as an empty element, <ENTRY N="two"/>.
    built.remove_child("CUE_V2");
    EXPECT_TRUE(source->changed());

    QByteArray changed = bytes;
    changed.replace("<ENTRY N=\"2\"><CUE_V2/></ENTRY>", "<ENTRY N=\"two\"/>");
    EXPECT_EQ(written(*source).toStdString(), changed.toStdString());
}

// Damaged copies of a collection load split exactly when the whole document parses, entries
// included, and then write exactly as they were read.
TEST(HVXDJCollectionSource, DamagedFilesLoadAndWriteAsRead) {
    const char kDamage[] = "<>/\"'=!?-[]&; \nEXN#";
    // With a fixed seed, and "%" in place of a library distribution, every run on every platform
    // makes the same 3000 damaged copies.
    std::mt19937 random(76);
    for (int i = 0; i < 3000; ++i) {
        QByteArray bytes = kOddEntries;
        for (int edits = 1 + int(random() % 4); edits > 0; --edits) {
            // The size is never zero here, as at most four bytes are removed from a much longer
            // text.
            const qsizetype at = qsizetype(random() % size_t(bytes.size()));
            // The size of kDamage counts its closing zero, which is left out of the choice.
            const char damage = kDamage[random() % (sizeof kDamage - 1)];
            switch (random() % 3) {
                case 0:
                    bytes.insert(at, damage);
                    break;
                case 1:
                    bytes.remove(at, 1);
                    break;
                default:
                    bytes[at] = damage;
            }
        }
        // Shows the damaged text with a failure, so that the case can be repeated by itself.
        SCOPED_TRACE(bytes.toStdString());
        pugi::xml_document whole;
        const bool parses =
            whole.load_buffer(bytes.constData(), size_t(bytes.size()), kHVXDJParseOptions);
        const auto source = HVXDJCollectionSource::parse(bytes, kTraktor, true, nullptr);
        // Getting a source is not enough. In a split file, damage inside an entry may show only
        // when that entry is visited, so forEachEntry must succeed for each collection as well.
        bool entriesParse = bool(source);
        if (source) {
            for (const pugi::xml_node collection :
                 source->document()->child("NML").children("COLLECTION")) {
                entriesParse = entriesParse &&
                               source->forEachEntry(
                                   collection, [](pugi::xml_node, const HVXDJCollectionPiece*) {});
            }
        }
        // Checked in both directions: accepting a file that pugixml rejects fails the test just
        // like rejecting one it accepts. It also guarantees that source is set when it is written
        // below.
        ASSERT_EQ(entriesParse, parses);
        if (parses) {
            ASSERT_EQ(written(*source).toStdString(), bytes.toStdString());
        }
    }
}
