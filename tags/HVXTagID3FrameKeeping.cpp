#include "HVXTagID3FrameKeeping.h"

#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>

#include <optional>
#include <vector>

#include "HVXTagID3FrameHeader.h"

using TagLib::ByteVector;

namespace {
constexpr unsigned int kHeaderSize = 10;
constexpr unsigned char kUnsynchronised = 0x80;
constexpr unsigned char kExtendedHeader = 0x40;

struct WalkedTag {
    unsigned int version = 0;
    std::vector<ByteVector> frames;  // each whole: header and data
    unsigned int paddedSize = 0;     // header, frames and padding
};

unsigned int syncSafe(const ByteVector& bytes, unsigned int offset) {
    unsigned int value = 0;
    for (unsigned int i = 0; i < 4; ++i) {
        value = (value << 7) | (static_cast<unsigned char>(bytes[offset + i]) & 0x7f);
    }
    return value;
}

bool isFrameId(const ByteVector& bytes, unsigned int offset) {
    for (unsigned int i = 0; i < 4; ++i) {
        const char c = bytes[offset + i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

// The frames of a version 2.3 or 2.4 tag written plainly, up to its padding; nothing for any
// other tag, a frame that does not fit, or padding that is not all zeros (frames read wrongly,
// say sizes written without the 2.4 encoding).
std::optional<WalkedTag> walk(const ByteVector& tag) {
    if (tag.size() < kHeaderSize || !tag.startsWith("ID3")) {
        return std::nullopt;
    }
    WalkedTag walked;
    walked.version = static_cast<unsigned char>(tag[3]);
    const auto flags = static_cast<unsigned char>(tag[5]);
    if ((walked.version != 3 && walked.version != 4) ||
        (flags & (kUnsynchronised | kExtendedHeader)) != 0) {
        return std::nullopt;
    }
    walked.paddedSize = kHeaderSize + syncSafe(tag, 6);
    if (walked.paddedSize > tag.size()) {
        return std::nullopt;
    }
    unsigned int position = kHeaderSize;
    while (position + kHeaderSize <= walked.paddedSize && tag[position] != '\0') {
        if (!isFrameId(tag, position)) {
            return std::nullopt;
        }
        const unsigned int size =
            walked.version == 4 ? syncSafe(tag, position + 4) : tag.toUInt(position + 4, true);
        if (size > walked.paddedSize - position - kHeaderSize) {
            return std::nullopt;
        }
        walked.frames.push_back(tag.mid(position, kHeaderSize + size));
        position += kHeaderSize + size;
    }
    for (; position < walked.paddedSize; ++position) {
        if (tag[position] != '\0') {
            return std::nullopt;
        }
    }
    return walked;
}

// What TagLib writes of one frame of a tag with this header: no frame when it reads the frame but
// cannot write it in the tag's version, nothing when it cannot read it.
std::optional<std::vector<ByteVector>> taglibRendering(const ByteVector& frame,
                                                       const TagLib::ID3v2::Header& header) {
    TagLib::ID3v2::Frame* parsed =
        TagLib::ID3v2::FrameFactory::instance()->createFrame(frame, &header);
    if (!parsed) {
        return std::nullopt;
    }
    // The back ends keep such frames on a save (HVXTagID3::prepareID3Write).
    HVXTagID3HeaderOf(parsed)->setTagAlterPreservation(false);
    TagLib::ID3v2::Tag single;
    single.addFrame(parsed);
    const std::optional<WalkedTag> rendered =
        walk(single.render(header.majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4));
    if (!rendered) {
        return std::nullopt;
    }
    return rendered->frames;
}

ByteVector syncSafeBytes(unsigned int value) {
    ByteVector bytes(4, '\0');
    for (int i = 3; i >= 0; --i) {
        bytes[i] = char(value & 0x7f);
        value >>= 7;
    }
    return bytes;
}
}  // namespace

ByteVector HVXTagID3KeepUnchangedFrames(const ByteVector& rendered, const ByteVector& original) {
    const std::optional<WalkedTag> current = walk(rendered);
    const std::optional<WalkedTag> before = walk(original);
    if (!current || !before || current->version != before->version) {
        return rendered;
    }
    const TagLib::ID3v2::Header header(original.mid(0, kHeaderSize));
    // Per original frame: TagLib's single rendering of it, or whether it is read but not written.
    std::vector<std::optional<ByteVector>> singles(before->frames.size());
    std::vector<bool> unwritable(before->frames.size(), false);
    for (size_t i = 0; i < before->frames.size(); ++i) {
        const auto frames = taglibRendering(before->frames[i], header);
        if (frames && frames->size() == 1) {
            singles[i] = frames->front();
        }
        unwritable[i] = frames && frames->empty();
    }
    std::vector<bool> used(before->frames.size(), false);
    size_t kept = 0;  // original frames up to here are placed
    ByteVector frames;
    const auto keepUnwritableBefore = [&](size_t end) {
        for (; kept < end; ++kept) {
            if (unwritable[kept]) {
                frames.append(before->frames[kept]);
            }
        }
    };
    for (const ByteVector& frame : current->frames) {
        size_t match = 0;
        while (match < singles.size() && (used[match] || singles[match] != frame)) {
            ++match;
        }
        if (match == singles.size()) {
            frames.append(frame);
            continue;
        }
        used[match] = true;
        if (match >= kept) {
            keepUnwritableBefore(match);
        }
        frames.append(before->frames[match]);
    }
    keepUnwritableBefore(before->frames.size());

    // The tag keeps TagLib's size, which TagLib goes on counting with (and which is the original's
    // when the frames fit there).
    if (kHeaderSize + frames.size() > current->paddedSize) {
        return rendered;
    }
    ByteVector tag = rendered.mid(0, 6);
    tag.append(syncSafeBytes(current->paddedSize - kHeaderSize));
    tag.append(frames);
    tag.resize(current->paddedSize, '\0');
    return tag;
}
