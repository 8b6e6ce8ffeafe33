#pragma once
// The frames of an ID3v2 tag as TagLib renders them, in order: equal lists mean a tag holds what
// it held, where a rendering of the whole tag may differ from the bytes it was read from (a 2.3
// tag's dates, its padding). The WAV, AIFF and FLAC saves write an unchanged tag back as read.
#include <taglib/tbytevector.h>

#include <vector>

namespace TagLib::ID3v2 {
class Tag;
}

// Empty for no tag.
std::vector<TagLib::ByteVector> HVXTagID3FrameRenders(const TagLib::ID3v2::Tag* tag);
