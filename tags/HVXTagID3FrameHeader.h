#pragma once
// TagLib keeps an ID3v2 frame's header (its flags) to the frame classes; this names it for the
// back ends.
#include <taglib/id3v2frame.h>

struct HVXTagID3FrameHeaderAccess : TagLib::ID3v2::Frame {
    using Frame::Header;
    using Frame::header;
};
using HVXTagID3FrameHeader = HVXTagID3FrameHeaderAccess::Header;

inline HVXTagID3FrameHeader* HVXTagID3HeaderOf(const TagLib::ID3v2::Frame* frame) {
    return (frame->*(&HVXTagID3FrameHeaderAccess::header))();
}
