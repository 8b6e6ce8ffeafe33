#pragma once
/*
 * How deep TagLib's readers would go in a file, found before TagLib reads it. TagLib builds an MP4
 * file's atom tree, and the frames an ID3v2 chapter frame embeds, by recursion, one call a level:
 * a file nesting them hundreds of thousands deep overflows the stack of the thread that opens it.
 * The walks (HVXTagMP4AtomNesting.h, HVXTagID3FrameNesting.h) read the file through its stream
 * with TagLib's own rules, without recursion, and stop at the first level past
 * kHVXTagDeepestNesting, far deeper than any song file's (a few levels).
 *
 * Each layout is walked where its TagLib file reads it: an MP4 file's atoms; the ID3v2 tag of an
 * MP3 file (at its start, else the first before its first valid MPEG frame), of a FLAC file (at its
 * start) and of a WAV or AIFF file (at its first "ID3 " or "id3 " chunk), and the back ends' own
 * frame walk of the tag they read (HVXTagID3Reading.h). Every opening of a file by TagLib in this
 * library walks it first. The ID3v2 walks also bound what TagLib would unpack of compressed frames
 * (HVXTagID3FrameNesting.h).
 */
#include <taglib/tiostream.h>

#include <QString>

inline constexpr int kHVXTagDeepestNesting = 64;

// The kind of TagLib file a back end reads a file as.
enum class HVXTagLayout { MPEG, MP4, WAV, AIFF, FLAC };

// Why TagLib must not read the file on stream as layout, for the user; an empty string when it
// may. The walk starts at the start of the file and leaves the stream there, where TagLib's files
// start reading (its WAV and AIFF files at the stream's position).
QString HVXTagNestingFault(TagLib::IOStream& stream, HVXTagLayout layout);
