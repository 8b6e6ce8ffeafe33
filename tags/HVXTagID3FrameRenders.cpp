/*
 * Renders a tag's frames one by one, without the tag's header or padding.
 */
#include "HVXTagID3FrameRenders.h"

#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>

std::vector<TagLib::ByteVector> HVXTagID3FrameRenders(const TagLib::ID3v2::Tag* tag) {
    std::vector<TagLib::ByteVector> frames;
    if (tag) {
        for (const TagLib::ID3v2::Frame* frame : tag->frameList()) {
            // The bytes include the frame's ID, so equal fields under different IDs differ.
            frames.push_back(frame->render());
        }
    }
    return frames;
}
