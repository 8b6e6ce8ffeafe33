#pragma once
/*
 * The item list of an MP4 file (moov/udta/meta/ilst). TagLib writes its items sorted by name;
 * HVXTagMP4KeepItemOrder puts the items a save did not change back in the file's order.
 */
#include <taglib/tbytevector.h>

#include <QString>

#include "HVXTagPieceKeeping.h"

namespace TagLib::MP4 {
class File;
}

// Why the file's top-level atoms do not fit in it (an atom running past its end, as in a file cut
// short), naming the atom; an empty string when they fit.
QString HVXTagMP4AtomLayoutFault(TagLib::MP4::File& file);

// The item list's body and where it starts in the file; an empty body when the file has none (or
// one with a 64-bit size).
HVXTagFilePiece HVXTagMP4FindItemList(TagLib::MP4::File& file);

// The item list body rendered with its items equal to one of original's in original's order, then
// the items the save added or changed; the same size. rendered itself when either does not split
// into items.
TagLib::ByteVector HVXTagMP4KeepItemOrder(const TagLib::ByteVector& rendered,
                                          const TagLib::ByteVector& original);
