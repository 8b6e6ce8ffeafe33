#pragma once
/*
 * A walk over the metadata blocks of a FLAC stream (after an ID3v2 tag, when the file starts with
 * one) that says what TagLib would not keep on a save: it keeps only the first comment block,
 * drops a comment block or picture whose contents run past the block's end, and refuses a file
 * whose blocks run past its end.
 */
#include <QString>

namespace TagLib {
class IOStream;
}

// Why the metadata cannot be written back whole, or an empty string when it can.
QString HVXTagFLACMetadataFault(TagLib::IOStream& stream);
