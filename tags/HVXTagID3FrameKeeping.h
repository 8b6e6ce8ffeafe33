#pragma once
/*
 * Keeps the bytes of the ID3v2 frames a save did not change.
 *
 * TagLib writes every frame anew: a text loses its closing NUL, a UTF-16 text its byte order,
 * a frame its flags, and in version 2.3 it leaves out the frames that version does not define
 * (TMOO, TDRL, ...). HVXTagID3KeepUnchangedFrames takes the tag TagLib rendered and the tag the
 * file held, in the same version (2.3 or 2.4), and gives back each rendered frame that TagLib
 * makes of one of the original frames as the original's bytes, in TagLib's order; an original
 * frame TagLib reads but cannot write in this version stays as it was, in its place among the
 * others. Frames the save added or changed keep TagLib's rendering.
 *
 * The rendered tag is answered as it is when either tag cannot be walked frame by frame (another
 * version, an unsynchronised or extended original, a frame running past the tag's end) or the
 * frames kept do not fit in its padding.
 */
#include <taglib/tbytevector.h>

// The tag to write in place of rendered (a whole tag: header, frames, padding), of the same size;
// rendered itself when the kept frames do not fit in that size.
TagLib::ByteVector HVXTagID3KeepUnchangedFrames(const TagLib::ByteVector& rendered,
                                                const TagLib::ByteVector& original);
