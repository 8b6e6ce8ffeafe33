#include "HVXTagID3v1Layout.h"

#include <taglib/id3v1tag.h>

#include <algorithm>

namespace {
constexpr unsigned int kTitleAt = 3;
constexpr unsigned int kArtistAt = 33;
constexpr unsigned int kAlbumAt = 63;
constexpr unsigned int kTextSize = 30;
constexpr unsigned int kYearAt = 93;
constexpr unsigned int kYearSize = 4;
constexpr unsigned int kCommentAt = 97;
// A version 1.1 comment: 28 bytes, a zero byte, the track byte.
constexpr unsigned int kShortCommentSize = 28;
constexpr unsigned int kTrackMarkAt = 125;
constexpr unsigned int kTrackAt = 126;
constexpr unsigned int kGenreAt = 127;
constexpr unsigned int kLargestByte = 255;

// Puts bytes into the field, cut to its size and filled up with NULs.
void putField(TagLib::ByteVector& tag, unsigned int at, unsigned int size,
              const TagLib::ByteVector& bytes) {
    for (unsigned int i = 0; i < size; ++i) {
        tag[at + i] = i < bytes.size() ? bytes[i] : '\0';
    }
}

void putText(TagLib::ByteVector& tag, unsigned int at, unsigned int size,
             const TagLib::String& text) {
    putField(tag, at, size, text.data(TagLib::String::Latin1));
}

char byteOf(unsigned int value) { return static_cast<char>(std::min(value, kLargestByte)); }
}  // namespace

HVXTagID3v1Fields HVXTagID3v1FieldsOf(const TagLib::ID3v1::Tag& tag) {
    return {.title = tag.title(),
            .artist = tag.artist(),
            .album = tag.album(),
            .comment = tag.comment(),
            .year = tag.year(),
            .track = tag.track(),
            .genre = tag.genreNumber()};
}

TagLib::ByteVector HVXTagID3v1WithChanges(TagLib::ByteVector tag, const HVXTagID3v1Fields& read,
                                          const HVXTagID3v1Fields& now) {
    if (tag.size() != kHVXTagID3v1Size) {
        return tag;
    }
    if (now.title != read.title) putText(tag, kTitleAt, kTextSize, now.title);
    if (now.artist != read.artist) putText(tag, kArtistAt, kTextSize, now.artist);
    if (now.album != read.album) putText(tag, kAlbumAt, kTextSize, now.album);
    if (now.year != read.year) {
        // No year is an empty field: the text "0" reads as a year elsewhere.
        const TagLib::String year =
            now.year == 0 ? TagLib::String() : TagLib::String::number(int(now.year));
        putText(tag, kYearAt, kYearSize, year);
    }
    if (now.comment != read.comment) {
        putText(tag, kCommentAt, now.track != 0 ? kShortCommentSize : kTextSize, now.comment);
    }
    if (now.track != read.track) {
        // A cleared track leaves byte 125 at zero, where the comment ends.
        if (now.track != 0) tag[kTrackMarkAt] = '\0';
        tag[kTrackAt] = byteOf(now.track);
    }
    if (now.genre != read.genre) tag[kGenreAt] = byteOf(now.genre);
    return tag;
}
