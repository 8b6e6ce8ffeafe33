#pragma once
/*
 * The ID3v2 frames TagLib converts between versions 2.3 and 2.4. Reading a 2.3 tag it makes
 * "TDRC" of "TYER" (joining the "TDAT" and "TIME" beside it), "TDOR" of "TORY" and "TIPL" of
 * "IPLS"; writing 2.3 it makes 2.3 frames anew of "TDRC", "TDOR", "TIPL" and "TMCL", in an
 * encoding and layout of its own, one "IPLS" of both people lists. A 2.3 tag holding the 2.4
 * frames is read as it stands and written converted.
 *
 * Each such family of frames is a group: a version 2.3 save keeps the group's frames as the file
 * had them when the values read from them are unchanged, and writes TagLib's 2.3 frames when
 * they changed.
 */
#include <taglib/tbytevector.h>

#include <QString>
#include <vector>

namespace TagLib::ID3v2 {
class Tag;
}

// Joins a version 2.3 tag's date frames as TagLib does, then removes the "TDAT" and "TIME" frames
// it joined into "TDRC": "TDRC" holds their values, and written beside it they would come out
// twice.
void HVXTagID3JoinDateFrames(TagLib::ID3v2::Tag& tag);

struct HVXTagID3Groups {
    // The ids, as a version 2.3 tag holds them, of every group whose frames in the tag say what
    // those of the original say.
    std::vector<TagLib::ByteVector> unchangedIds;
    // Why the changed groups cannot be written: the original holds a frame of one twice (TagLib
    // writes one of each), which would lose the other; empty when they can.
    QString refusal;
};

// The groups of tag against original (a whole tag); none unless original is of version 2.3.
HVXTagID3Groups HVXTagID3CompareGroups(const TagLib::ID3v2::Tag& tag,
                                       const TagLib::ByteVector& original);
