#pragma once
/*
 * A walk over the metadata blocks of a FLAC stream (after an ID3v2 tag, when the file starts with
 * one) that says what TagLib would not keep on a save: it keeps only the first comment block,
 * drops a comment block or picture whose contents run past the block's end, and refuses a file
 * whose blocks run past its end.
 *
 * TagLib also writes the comment block anew, each name in capitals and the fields sorted by name,
 * and drops the fields its comment cannot hold (no '=', nothing after it, a name that is not
 * printable ASCII) or reads as nothing (a value that is not UTF-8, which the back end puts into
 * the comment as HVXTagFLACEightBitFields reads it); HVXTagFLACKeepUnchangedFields gives the fields
 * a save did not change their bytes and places back.
 * It moves the comment block and the pictures behind the other blocks and adds a comment block to
 * a file without one; HVXTagFLACKeepBlockOrder puts the blocks back in their places.
 */
#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

#include <QString>
#include <utility>
#include <vector>

namespace TagLib {
class IOStream;
}

// The fields of the comment block whose values are 8-bit text (not UTF-8), each name in capitals
// with its value as HVXStringWithLegacyText reads it, in the file's order.
std::vector<std::pair<TagLib::String, TagLib::String>> HVXTagFLACEightBitFields(
    TagLib::IOStream& stream);

// Why the metadata cannot be written back whole, or an empty string when it can.
QString HVXTagFLACMetadataFault(TagLib::IOStream& stream);

// The metadata blocks of the file, each whole (header and body); empty when they cannot be walked.
std::vector<TagLib::ByteVector> HVXTagFLACMetadataBlocks(TagLib::IOStream& stream);

// The body of the file's first comment block; empty when it has none or its blocks cannot be
// walked.
TagLib::ByteVector HVXTagFLACCommentBlock(TagLib::IOStream& stream);

// Writes the blocks of the file (as TagLib saved them) over themselves in the order of original,
// the blocks before the save: each block in the place of the block it was, a changed comment block
// in the comment block's (its fields kept as HVXTagFLACKeepUnchangedFields keeps them), changed
// pictures in the pictures' in turn, added ones behind, padding last, as large as TagLib's
// metadata leaves room for. A comment block without fields the file did not have becomes padding.
// False when the blocks cannot be walked.
bool HVXTagFLACKeepBlockOrder(TagLib::IOStream& stream,
                              const std::vector<TagLib::ByteVector>& original);

// The comment block body rendered (TagLib's) with the fields of original it holds again (the same
// name in any case, the same value, an 8-bit one as read) written as original wrote them, in
// original's order, together with the fields of original TagLib cannot hold whose names' values
// the save did not change, before the fields the save added or changed; rendered itself when
// either body does not read.
TagLib::ByteVector HVXTagFLACKeepUnchangedFields(const TagLib::ByteVector& rendered,
                                                 const TagLib::ByteVector& original);
