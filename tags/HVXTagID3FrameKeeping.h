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
 * An original frame that is not read (HVXTagID3Reading.h) is kept as well, in its place. When
 * the save writes a frame of its id anew, the answer refuses the save naming it. When the tags
 * cannot be walked frame by frame (another version, a damaged original) the rendered tag is
 * answered as it is, refused when the original holds damage or an unread frame. The tag keeps
 * TagLib's size where the frames fit in it, and grows by what they need where they do not.
 *
 * A version 2.4 tag the file held unsynchronised (its frames' data) keeps that mark, and the
 * frames written anew are unsynchronised and marked so, as the kept ones are.
 *
 * Frames of the ids in keptIds (a group of frames TagLib converts between versions whose values
 * the save did not change, HVXTagID3ConvertedFrames.h) are kept as the original holds them, in
 * their places, and TagLib's renderings of those ids left out.
 */
#include <taglib/tbytevector.h>

#include <QString>
#include <vector>

struct HVXTagID3Kept {
    // The tag to write in place of the rendered one: header, frames, padding.
    TagLib::ByteVector tag;
    // Why writing the tag would lose or contradict a frame of the original; empty when it would
    // not.
    QString refusal;
};

HVXTagID3Kept HVXTagID3KeepUnchangedFrames(const TagLib::ByteVector& rendered,
                                           const TagLib::ByteVector& original,
                                           const std::vector<TagLib::ByteVector>& keptIds = {});
