#pragma once
/*
 * A DJ collection file as loaded: its bytes and one document of everything but the entries of
 * its collections, which stay as byte ranges into the bytes. A collection of many thousands of
 * entries costs the bytes and what its tracks keep, never a document of every entry at once.
 *
 * - parse splits each collection (see hvxSplitCollections) and parses the rest as the document,
 *   a split collection holding one marker instead of its entries. Bytes that cannot be split
 *   are parsed whole as one document, and so are those of a file whose entries do not all parse
 *   on their own (parse again with split false).
 * - forEachEntry hands out each entry element of a collection, parsed from its bytes when the
 *   collection was split; buildEntry makes an entry's element that lasts, for a track that
 *   changes it, in a document of built entries the source keeps.
 * - write puts out the bytes as they were read wherever the document and the entries still
 *   read as they did, and writes only what changed anew, laid out like the file (see
 *   HVXDJXmlPatch). An unchanged collection writes its bytes exactly. A changed file in another
 *   encoding than UTF-8 is printed whole, in UTF-8, its declaration saying so.
 *
 * The source is not locked: its collection's lock guards it.
 */
#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <vector>

#include "HVXDJCollectionSplit.h"
#include "HVXDJXmlPrinter.h"
#include "HVXDJXmlScanner.h"

namespace HVXDJ {

class HVXDJCollectionSource {
public:
    struct Names {
        const char* root;
        const char* collection;
        const char* entry;
    };
    // An entry's element (a passing one for a split collection) and its piece, null when the
    // element belongs to the document.
    using EntryVisitor =
        std::function<void(pugi::xml_node element, const HVXDJCollectionPiece* piece)>;

    // Null with the parser's result when the bytes are not a well-formed document.
    // split false parses the whole file as one document.
    static std::shared_ptr<HVXDJCollectionSource> parse(QByteArray bytes, const Names& names,
                                                        bool split,
                                                        pugi::xml_parse_result* failure);

    // The file's bytes as read.
    const QByteArray& bytes() const { return m_bytes; }
    // Whether the collections' entries stay bytes instead of elements of the document.
    bool isSplit() const { return !m_collections.empty(); }

    const std::shared_ptr<pugi::xml_document>& document() const { return m_document; }
    const Names& names() const { return m_names; }

    // How many entries the collections named names.collection under root hold together.
    qsizetype entryCount(pugi::xml_node root) const;
    // Each entry of the collection in order; false when a split entry does not parse.
    bool forEachEntry(pugi::xml_node collection, const EntryVisitor& visit) const;
    // Parses the piece alone into a document of its own.
    bool parsePiece(const HVXDJCollectionPiece& piece, pugi::xml_document& into) const;
    // The piece's lasting element in the document of built entries, made on the first call;
    // null when it does not parse.
    pugi::xml_node buildEntry(const HVXDJCollectionPiece& piece);
    // Whether the document or a built entry no longer reads as the bytes.
    bool changed() const;
    bool write(QIODevice& device);

private:
    HVXDJCollectionSource(QByteArray bytes, const Names& names);

    struct BuiltEntry {
        const HVXDJCollectionPiece* piece = nullptr;
        pugi::xml_node element;
    };

    bool parseSplit(std::vector<HVXDJCollectionContent> collections);
    bool parseDocument(pugi::xml_document& into, pugi::xml_parse_result* result) const;
    // The split collection's pieces, or null for a collection held in the document.
    const std::vector<HVXDJCollectionPiece>* pieces(pugi::xml_node collection) const;
    // The index of the split collection a marker stands for, or -1 for another node.
    qsizetype markerIndex(pugi::xml_node node) const;
    // The document's bytes from begin to end, each marker replaced by its collection.
    void writeDocumentBytes(size_t begin, size_t end, HVXDJXmlPrinter& printer) const;
    // The collection's bytes with every changed entry written anew.
    void writeCollection(size_t index, HVXDJXmlPrinter& printer) const;

    QByteArray m_bytes;
    // The bytes the document is parsed from: the file's, with a marker for each split
    // collection.
    QByteArray m_documentBytes;
    Names m_names;
    HVXDJXmlStyle m_style;
    // Whether the file is in UTF-8, the encoding every write uses.
    bool m_utf8 = true;
    std::shared_ptr<pugi::xml_document> m_document;
    std::vector<HVXDJCollectionContent> m_collections;
    // Where each split collection's marker stands in m_documentBytes.
    std::vector<HVXDJItemSpan> m_markers;
    std::unique_ptr<pugi::xml_document> m_builtEntries;
    // By their piece's first byte.
    QHash<qint64, BuiltEntry> m_built;
};

// The piece of a split collection a track is read from, and the source that holds it.
struct HVXDJSourcePiece {
    std::shared_ptr<HVXDJCollectionSource> source;
    const HVXDJCollectionPiece* piece = nullptr;
};

}  // namespace HVXDJ
