#pragma once
/*
 * Renders an ID3v2 tag for a save without copying its large payloads (a picture's, an object's,
 * private data, which may take hundreds of megabytes) through TagLib's rendering: TagLib would
 * copy each several times, only for the save to put the file's own bytes of the unchanged ones
 * back (HVXTagID3FrameKeeping.h).
 *
 * Each large payload is set aside and its frame rendered holding a token in its place; the frames
 * of the original tag holding the same payload are given the same token, so that the keeping
 * matches them as before. The payloads then go back in place of the tokens: a kept frame as the
 * original holds it, any other as TagLib writes it. The answer is the tag the keeping would give
 * of TagLib's whole rendering, byte for byte, padding among them. A tag whose frames cannot be
 * told apart so (an unsynchronised one, frames with flags that change their data, a damaged or
 * unread original) is rendered whole.
 */
#include <taglib/id3v2.h>
#include <taglib/tbytevector.h>

#include <QtGlobal>
#include <functional>
#include <vector>

#include "HVXTagID3FrameKeeping.h"

namespace TagLib::ID3v2 {
class Tag;
}

// Payloads smaller than this stay in their frames: setting them aside would save little.
constexpr unsigned int kHVXTagID3StubbedPayload = 64 * 1024;
// The bytes of a token standing for a payload set aside.
constexpr unsigned int kHVXTagID3TokenSize = 16;

// Whether a frame's data is its fields as they are: no compression, encryption, group byte,
// unsynchronisation or data length before them (frame: at least its header).
bool HVXTagID3HoldsPlainFields(const TagLib::ByteVector& frame, unsigned int version);
// Writes size into four bytes at out: seven bits a byte (an ID3v2 tag's size, a version 2.4
// frame's) or eight (a version 2.3 frame's).
void HVXTagID3WriteSize(char* out, unsigned long long size, unsigned int bits);
// The count-th token of a rendering or a view whose nonce is random: no frame of a file ends with
// one by chance.
TagLib::ByteVector HVXTagID3Token(quint64 nonce, unsigned int count);

// How the back end keeps frames: HVXTagID3KeepUnchangedFrames over the rendered and the original
// tags, its own groups of frames considered.
using HVXTagID3Keeping = std::function<HVXTagID3Kept(const TagLib::ByteVector& rendered,
                                                     const TagLib::ByteVector& original)>;

// A frame of the original whose bytes the tag to write holds as they are, copied whole.
struct HVXTagID3CopiedFrame {
    unsigned int tagOffset;
    unsigned int originalOffset;
    unsigned int size;
};

// The tag to write in place of original (empty for none): tag rendered in version and kept by
// keep, or why it cannot be written (its frames' refusal, or a size past what the header counts).
// Given copied, lists there the original's frames holding a large payload that the tag holds
// copied whole, where both hold them.
HVXTagID3Kept HVXTagID3RenderKept(TagLib::ID3v2::Tag& tag, TagLib::ID3v2::Version version,
                                  const TagLib::ByteVector& original, const HVXTagID3Keeping& keep,
                                  std::vector<HVXTagID3CopiedFrame>* copied = nullptr);
