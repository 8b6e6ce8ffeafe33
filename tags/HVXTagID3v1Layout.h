#pragma once
/*
 * The 128 bytes of an ID3v1 tag written field by field: a save puts into the tag the file holds
 * only the fields whose values changed, so every other byte stays as the file had it (a year
 * TagLib reads as none, text behind a field's closing NUL, the extended "TAG+" block before it).
 *
 * The comment keeps its 30 bytes (version 1.0) unless a track number is being written, which
 * takes its last two (version 1.1: a zero byte, then the track).
 */
#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

namespace TagLib::ID3v1 {
class Tag;
}

constexpr unsigned int kHVXTagID3v1Size = 128;

// The values of an ID3v1 tag as TagLib reads them.
struct HVXTagID3v1Fields {
    TagLib::String title;
    TagLib::String artist;
    TagLib::String album;
    TagLib::String comment;
    unsigned int year = 0;
    unsigned int track = 0;
    unsigned int genre = 0;
};

HVXTagID3v1Fields HVXTagID3v1FieldsOf(const TagLib::ID3v1::Tag& tag);

// tag (a whole ID3v1 tag) with the fields in which now differs from read written anew.
TagLib::ByteVector HVXTagID3v1WithChanges(TagLib::ByteVector tag, const HVXTagID3v1Fields& read,
                                          const HVXTagID3v1Fields& now);
