#pragma once
/*
 * Finds, without building a document, the entries of a DJ collection file: the content of each
 * collection element (a child named collectionName of the first top-level element named
 * rootName) cut into its top-level pieces, each an element, comment or processing instruction
 * with its byte range. A collection whose content holds text or CDATA beside its elements is
 * left out (its pieces would not print alone as they print among their siblings), and so is an
 * empty one.
 *
 * The scan is a lenient outline, not a validator: the pieces and the rest of the file are parsed
 * by the caller. It gives nothing for bytes it does not follow (another encoding than UTF-8, a
 * malformed tag, unbalanced elements, an unknown declaration), and the caller then parses the
 * whole file as one document.
 */
#include <QtGlobal>
#include <optional>
#include <string_view>
#include <vector>

namespace HVXDJ {

struct HVXDJCollectionPiece {
    qint64 begin = 0;
    qint64 size = 0;
    // An element named like the collection's entries.
    bool isEntry = false;
};

struct HVXDJCollectionContent {
    // The bytes between the collection's start and end tags.
    qint64 begin = 0;
    qint64 end = 0;
    std::vector<HVXDJCollectionPiece> pieces;
};

// The collections in document order; nothing when the bytes cannot be followed.
std::optional<std::vector<HVXDJCollectionContent>> hvxSplitCollections(
    std::string_view bytes, std::string_view rootName, std::string_view collectionName,
    std::string_view entryName);

}  // namespace HVXDJ
