#pragma once
/*
 * A walk over the metadata blocks of a FLAC stream (after an ID3v2 tag, when the file starts with
 * one) that says what TagLib would not keep on a save: it keeps only the first comment block,
 * drops a comment block or picture whose contents run past the block's end, and refuses a file
 * whose blocks run past its end.
 *
 * TagLib also writes the comment block anew, each name in capitals and the fields sorted by name;
 * HVXTagFLACKeepUnchangedFields gives the fields a save did not change their bytes and places back.
 */
#include <taglib/tbytevector.h>

#include <QString>

#include "HVXTagPieceKeeping.h"

namespace TagLib {
class IOStream;
}

// Why the metadata cannot be written back whole, or an empty string when it can.
QString HVXTagFLACMetadataFault(TagLib::IOStream& stream);

// The body of the first comment block and where it starts; an empty body when there is none.
HVXTagFilePiece HVXTagFLACFindCommentBlock(TagLib::IOStream& stream);

// The comment block body rendered (TagLib's) with the fields of original it holds again (the same
// name in any case, the same value) written as original wrote them, in original's order, before
// the fields the save added or changed. The same size as rendered; rendered itself when either
// body does not read.
TagLib::ByteVector HVXTagFLACKeepUnchangedFields(const TagLib::ByteVector& rendered,
                                                 const TagLib::ByteVector& original);
