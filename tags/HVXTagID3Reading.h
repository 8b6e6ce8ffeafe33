#pragma once
/*
 * An ID3v2 tag read frame by frame from its bytes, apart from TagLib's own reading: TagLib stops
 * at the first frame it cannot parse (an empty one, say) and drops every frame behind it, skips
 * too few bytes of a version 2.3 extended header and so reads no frame at all, and takes a text
 * encoding byte it does not know for one it does. A save must know what it did not read.
 *
 * The walk goes from frame header to frame header up to the padding. A frame it walks over is
 * read when TagLib parses it whole (content, a text encoding of 0 to 3) and its texts can be
 * decoded (HVXTagID3UnmarkedUTF16Texts.h); otherwise it is unread and kept as its bytes. A tag the
 * walk cannot follow to its end (a frame running past the tag, bytes that are no frame header, a
 * tag running past the end of its file) is damaged: its frames from there on are unknown.
 */
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace TagLib::ID3v2 {
class Tag;
}

// The bytes of an ID3v2 tag header (and of its footer).
constexpr unsigned int kHVXTagID3HeaderSize = 10;
// Where a tag's header counts the bytes after it, and a frame's header its data.
constexpr unsigned int kHVXTagID3TagSizeAt = 6;
constexpr unsigned int kHVXTagID3FrameSizeAt = 4;
// Flags of a tag's header.
constexpr unsigned char kHVXTagID3Unsynchronised = 0x80;
constexpr unsigned char kHVXTagID3ExtendedHeader = 0x40;

struct HVXTagID3Walk {
    unsigned int version = 0;
    // Header, extended header, frames and padding, as the tag's header counts them.
    unsigned int paddedSize = 0;
    // Each frame whole (header and data), as the tag holds it; a version 2.2 or 2.3 tag's
    // unsynchronisation undone.
    std::vector<TagLib::ByteVector> frames;
    // Why the walk stopped before the padding, for the user; empty when it did not.
    QString damage;
};

// The frames of a version 2.2, 2.3 or 2.4 tag; a tag of another version walks to no frame and is
// damaged. The frames of an unsynchronised version 2.4 tag are walked as stored (their data
// unsynchronised, TagLib undoing it as it reads them).
HVXTagID3Walk HVXTagID3WalkFrames(const TagLib::ByteVector& tag);

// The tag at the start of the file on stream whole (header, frames, padding and footer), as the
// back ends read it; an empty vector when the file does not start with one.
TagLib::ByteVector HVXTagID3LeadingTag(TagLib::IOStream& stream);

// One walked frame of a tag with this header as HVXTagID3ReadFrame hands it to TagLib's frame
// factory: a version 2.4 frame's size written sync-safe, as TagLib reads it.
TagLib::ByteVector HVXTagID3FrameAsRead(const TagLib::ByteVector& frame,
                                        const TagLib::ID3v2::Header& header);

// The frame TagLib makes of one walked frame of a tag with this header when it reads it whole,
// its texts declared UTF-8 but 8-bit read as such (HVXTagID3EightBitTexts.h), its UTF-16 texts
// without a byte-order mark in the order their bytes show (HVXTagID3UnmarkedUTF16Texts.h); null
// when it does not, or a text's byte order is not plain.
std::unique_ptr<TagLib::ID3v2::Frame> HVXTagID3ReadFrame(const TagLib::ByteVector& frame,
                                                         const TagLib::ID3v2::Header& header);

struct HVXTagID3Contents {
    QString damage;
    // The frames read, in tag order.
    std::vector<std::unique_ptr<TagLib::ID3v2::Frame>> frames;
    // The frames walked over but not read, each whole.
    std::vector<TagLib::ByteVector> unreadFrames;
};

// The contents of a whole tag (header, frames, padding); nothing for an empty vector.
HVXTagID3Contents HVXTagID3ReadContents(const TagLib::ByteVector& tag);

// The reason a save gives for an unread frame.
QString HVXTagID3UnreadFrameReason(const TagLib::ByteVector& frame);

// Replaces the frames of tag by those of contents (which it empties), joining a version 2.3
// tag's date frames (HVXTagID3JoinDateFrames).
void HVXTagID3InstallFrames(TagLib::ID3v2::Tag& tag, HVXTagID3Contents& contents);

// What a frame says, whatever text encoding and flags it was written with: its id and its data as
// TagLib writes it in version 2.4 with UTF-8 text. A picture's, an object's or private data is held
// apart, as the frame holds it: rendering would copy it, and it may take hundreds of megabytes.
struct HVXTagID3Meaning {
    TagLib::ByteVector rendered;
    TagLib::ByteVector payload;

    // The bytes TagLib writes of the frame after its header.
    unsigned long long dataSize() const;
    bool operator==(const HVXTagID3Meaning& other) const;
    bool operator<(const HVXTagID3Meaning& other) const;
};

// The payload of a picture, object or private frame; nothing for another frame.
std::optional<TagLib::ByteVector> HVXTagID3PayloadOf(TagLib::ID3v2::Frame& frame);
// Gives a picture, object or private frame this payload; another frame stays as it is.
void HVXTagID3SetPayloadOf(TagLib::ID3v2::Frame& frame, const TagLib::ByteVector& payload);

HVXTagID3Meaning HVXTagID3FrameMeaning(TagLib::ID3v2::Frame& frame);
