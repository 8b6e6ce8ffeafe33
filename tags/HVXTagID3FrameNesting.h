#pragma once
/*
 * The frames of an ID3v2 tag walked as TagLib's frame factory makes them, without its recursion:
 * the chapter frames ("CHAP", "CTOC") read the frames embedded in their contents through the
 * factory again. Each frame is judged as the factory judges it (its header read by TagLib's own
 * header classes, for the tag's version; version 2.4 frames unsynchronised; encrypted frames and
 * those of the version 2.2 table read as unknown ones, which embed nothing), and each list of
 * frames ends where TagLib's reading of it ends.
 *
 * TagLib unpacks a compressed frame's contents whole, whatever its kind, before it reads them: a
 * few kilobytes of zlib's stream may unpack to gigabytes. The walk unpacks each compressed frame
 * TagLib would, counting, and stops at the first past the size it declares or past what the tag's
 * frames may unpack to in all; it keeps only a chapter's contents, to walk its frames.
 */
#include <taglib/tbytevector.h>
#include <taglib/tfile.h>

#include <QString>

// Why TagLib must not read the ID3v2 tag at offset in file, read as TagLib's tag reads it (its
// header there, then as many bytes as it counts; unsynchronisation, an extended header and a
// footer as TagLib takes them): its frames nest deeper than kHVXTagDeepestNesting, or a
// compressed frame unpacks to more than it declares, or all of them to more than 16 MB. An empty
// string when it may.
QString HVXTagID3NestingFault(TagLib::File& file, long offset);

// The same of the frames the back ends' own walk hands TagLib's factory one by one
// (HVXTagID3Reading.h), for the whole tag as the back ends read it.
QString HVXTagID3WalkedFramesNestingFault(const TagLib::ByteVector& tag);
