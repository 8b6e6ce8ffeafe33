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
 * - write prints the document with every split collection's pieces in their place, each exactly
 *   as the whole document would print it: a built entry from its element, every other piece
 *   parsed again from its bytes.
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

    // The file's bytes; empty when the document holds them all.
    const QByteArray& bytes() const { return m_bytes; }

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
    bool write(QIODevice& device) const;

private:
    HVXDJCollectionSource(QByteArray bytes, const Names& names);

    bool parseSplit(std::vector<HVXDJCollectionContent> collections);
    // The split collection's pieces, or null for a collection held in the document.
    const std::vector<HVXDJCollectionPiece>* pieces(pugi::xml_node collection) const;
    bool writePieces(pugi::xml_writer& writer, const std::vector<HVXDJCollectionPiece>& pieces,
                     unsigned depth) const;

    QByteArray m_bytes;
    Names m_names;
    // Keeps alive the text it was parsed from in place.
    std::shared_ptr<pugi::xml_document> m_document;
    std::vector<HVXDJCollectionContent> m_collections;
    std::unique_ptr<pugi::xml_document> m_builtEntries;
    // The built elements by their piece's first byte.
    QHash<qint64, pugi::xml_node> m_built;
};

// The piece of a split collection a track is read from, and the source that holds it.
struct HVXDJSourcePiece {
    std::shared_ptr<HVXDJCollectionSource> source;
    const HVXDJCollectionPiece* piece = nullptr;
};

}  // namespace HVXDJ
