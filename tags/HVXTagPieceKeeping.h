#pragma once
/*
 * Putting back the pieces of a tag (FLAC comment fields, MP4 items) that TagLib writes anew in an
 * order of its own: each written piece that stands for a piece the file held is given back as the
 * file held it, in the file's order; the pieces a save added or changed follow in TagLib's order.
 */
#include <taglib/tbytevector.h>

#include <functional>
#include <vector>

// A piece of a file (a block's or an atom's body) and where it starts; an empty body when the file
// holds none.
struct HVXTagFilePiece {
    TagLib::ByteVector body;
    long offset = 0;
};

// The pieces of written, each one that sameAs(original piece, written piece) pairs with a piece of
// original replaced by that piece, in original's order, then the unpaired ones in their order.
std::vector<TagLib::ByteVector> HVXTagKeepOriginalPieces(
    const std::vector<TagLib::ByteVector>& written, const std::vector<TagLib::ByteVector>& original,
    const std::function<bool(const TagLib::ByteVector& original,
                             const TagLib::ByteVector& written)>& sameAs);
