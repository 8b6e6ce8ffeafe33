#pragma once
/*
 * Putting back the pieces of a tag (FLAC comment fields, MP4 items) that TagLib writes anew in an
 * order of its own: each written piece that stands for a piece the file held is given back as the
 * file held it, in the file's order; the pieces a save added or changed follow in TagLib's order.
 * The container (comment block, item list) keeps its size, so it is written over in place after
 * TagLib's save.
 */
#include <taglib/tbytevector.h>

#include <functional>
#include <vector>

namespace TagLib {
class IOStream;
}

// A piece of a file (a block's or an atom's body) and where it starts; an empty body when the file
// holds none.
struct HVXTagFilePiece {
    TagLib::ByteVector body;
    long offset = 0;
};

// Runs save (TagLib's), then writes keep(the piece find locates, original) over that piece when
// it differs; keep answers bytes of the same size. Answers save's outcome.
bool HVXTagSaveKeepingPiece(
    TagLib::IOStream& stream, const std::function<bool()>& save,
    const std::function<HVXTagFilePiece()>& find, const TagLib::ByteVector& original,
    const std::function<TagLib::ByteVector(const TagLib::ByteVector& written,
                                           const TagLib::ByteVector& original)>& keep);

// The pieces of written, each one that sameAs(original piece, written piece) pairs with a piece of
// original replaced by that piece, in original's order, then the unpaired ones in their order.
std::vector<TagLib::ByteVector> HVXTagKeepOriginalPieces(
    const std::vector<TagLib::ByteVector>& written, const std::vector<TagLib::ByteVector>& original,
    const std::function<bool(const TagLib::ByteVector& original,
                             const TagLib::ByteVector& written)>& sameAs);
