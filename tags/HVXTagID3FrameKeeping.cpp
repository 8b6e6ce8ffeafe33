#include "HVXTagID3FrameKeeping.h"

#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "HVXTagID3FrameHeader.h"
#include "HVXTagID3Reading.h"

using TagLib::ByteVector;

namespace {

// What TagLib writes of one read frame of a tag with this header: no frame when it cannot write it
// in the tag's version.
std::vector<ByteVector> taglibRendering(std::unique_ptr<TagLib::ID3v2::Frame> frame,
                                        const TagLib::ID3v2::Header& header) {
    // The back ends keep such frames on a save (HVXTagID3::prepareID3Write).
    HVXTagID3HeaderOf(frame.get())->setTagAlterPreservation(false);
    TagLib::ID3v2::Tag single;
    single.addFrame(frame.release());
    return HVXTagID3WalkFrames(
               single.render(header.majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4))
        .frames;
}

ByteVector syncSafeBytes(unsigned int value) {
    ByteVector bytes(4, '\0');
    for (int i = 3; i >= 0; --i) {
        bytes[i] = char(value & 0x7f);
        value >>= 7;
    }
    return bytes;
}

constexpr char kUnsynchronisedTag = char(0x80);
constexpr char kUnsynchronisedFrame = 0x02;  // in the second flag byte of a version 2.4 frame

// A version 2.4 frame unsynchronised: a zero after each 0xFF of its data that comes before a byte
// a reader could take for a synchronisation (0xE0 and above), before a zero, or last; its flags
// say so.
ByteVector unsynchronisedFrame(const ByteVector& frame) {
    ByteVector data;
    for (unsigned int i = kHVXTagID3HeaderSize; i < frame.size(); ++i) {
        data.append(frame[i]);
        const bool last = i + 1 == frame.size();
        if (static_cast<unsigned char>(frame[i]) == 0xff &&
            (last || frame[i + 1] == '\0' || static_cast<unsigned char>(frame[i + 1]) >= 0xe0)) {
            data.append('\0');
        }
    }
    ByteVector unsynchronised = frame.mid(0, 4) + syncSafeBytes(data.size()) + frame.mid(8, 2);
    unsynchronised[9] = char(unsynchronised[9] | kUnsynchronisedFrame);
    return unsynchronised + data;
}

// How one original frame fares in a save.
struct OriginalFrame {
    ByteVector bytes;
    std::optional<ByteVector> taglibBytes;  // TagLib's rendering, when it is one frame
    bool keptInPlace = false;               // unread, or read but not written by TagLib
    bool unread = false;
    bool used = false;
};
}  // namespace

HVXTagID3Kept HVXTagID3KeepUnchangedFrames(const ByteVector& rendered, const ByteVector& original,
                                           const std::vector<ByteVector>& keptIds) {
    const auto isKeptId = [&keptIds](const ByteVector& frame) {
        return std::find(keptIds.begin(), keptIds.end(), frame.mid(0, 4)) != keptIds.end();
    };
    if (original.isEmpty()) {
        return {rendered, QString()};
    }
    const HVXTagID3Walk current = HVXTagID3WalkFrames(rendered);
    const HVXTagID3Walk before = HVXTagID3WalkFrames(original);
    if (!before.damage.isEmpty()) {
        return {rendered, before.damage};
    }
    const TagLib::ID3v2::Header header(original.mid(0, kHVXTagID3HeaderSize));
    std::vector<OriginalFrame> originals;
    for (const ByteVector& bytes : before.frames) {
        OriginalFrame frame{bytes};
        // A frame TagLib wrote as it was needs no reading and rendering again (a picture's may
        // take hundreds of megabytes).
        const bool rewrittenAsItWas =
            std::find(current.frames.begin(), current.frames.end(), bytes) != current.frames.end();
        if (isKeptId(bytes)) {
            frame.keptInPlace = true;
        } else if (rewrittenAsItWas) {
            frame.taglibBytes = bytes;
        } else if (auto parsed = HVXTagID3ReadFrame(bytes, header)) {
            const std::vector<ByteVector> frames = taglibRendering(std::move(parsed), header);
            if (frames.size() == 1) frame.taglibBytes = frames.front();
            frame.keptInPlace = frames.empty();
        } else {
            frame.unread = true;
            frame.keptInPlace = true;
        }
        originals.push_back(std::move(frame));
    }
    const auto firstUnread = std::find_if(originals.begin(), originals.end(),
                                          [](const OriginalFrame& frame) { return frame.unread; });
    if (!current.damage.isEmpty() || current.version != before.version) {
        return {rendered, firstUnread == originals.end()
                              ? QString()
                              : HVXTagID3UnreadFrameReason(firstUnread->bytes)};
    }

    // A version 2.4 tag the file had unsynchronised stays so: its frames keep their bytes, those
    // TagLib writes anew (plain, under a header it marks plain) are unsynchronised like them.
    const bool unsynchronised = before.version == 4 && (original[5] & kUnsynchronisedTag) != 0;
    const auto asWritten = [unsynchronised](const ByteVector& frame) {
        return unsynchronised ? unsynchronisedFrame(frame) : frame;
    };
    size_t placed = 0;  // original frames up to here are placed
    // The frames in their order, sharing their bytes with the tags until the one copy below.
    std::vector<ByteVector> frames;
    const auto keepInPlaceBefore = [&](size_t end) {
        for (; placed < end; ++placed) {
            if (originals[placed].keptInPlace) frames.push_back(originals[placed].bytes);
        }
    };
    for (const ByteVector& frame : current.frames) {
        if (isKeptId(frame)) continue;
        const auto match =
            std::find_if(originals.begin(), originals.end(), [&](const OriginalFrame& original) {
                return !original.used && original.taglibBytes == frame;
            });
        if (match == originals.end()) {
            for (const OriginalFrame& original : originals) {
                if (original.unread && original.bytes.mid(0, 4) == frame.mid(0, 4)) {
                    return {rendered, HVXTagID3UnreadFrameReason(original.bytes)};
                }
            }
            frames.push_back(asWritten(frame));
            continue;
        }
        match->used = true;
        const size_t index = size_t(match - originals.begin());
        if (index >= placed) keepInPlaceBefore(index);
        frames.push_back(match->bytes);
    }
    keepInPlaceBefore(originals.size());

    // The tag keeps TagLib's size when the frames fit there (the original's, when they fit in it).
    unsigned long long framesSize = 0;
    for (const ByteVector& frame : frames) framesSize += frame.size();
    const auto size = unsigned(
        std::max<unsigned long long>(current.paddedSize, kHVXTagID3HeaderSize + framesSize));
    ByteVector tag(size, '\0');
    char* out = tag.data();
    out = std::copy(rendered.begin(), rendered.begin() + 6, out);
    if (unsynchronised) out[-1] = char(out[-1] | kUnsynchronisedTag);
    const ByteVector sizeBytes = syncSafeBytes(size - kHVXTagID3HeaderSize);
    out = std::copy(sizeBytes.begin(), sizeBytes.end(), out);
    for (const ByteVector& frame : frames) out = std::copy(frame.begin(), frame.end(), out);
    return {tag, QString()};
}
