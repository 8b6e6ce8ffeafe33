#pragma once
/*
 * The chunk offset tables of an MP4 file ("stco", 4 bytes an entry, and "co64", 8), which TagLib's
 * save rewrites entry by entry when it moves the media data: as many entries as the count it reads
 * says, whatever the table's atom holds. The tables are found as TagLib finds them, in its own
 * reading of the atoms: every "stco" and "co64" at any depth of its containers under the first
 * "moov" (among them "stsd" and "ilst"), with 32- or 64-bit sizes.
 */
// The atom reader first: read after the MP4 file type is declared, it would name that type in
// place of TagLib's own file type, which the library's reader takes.
#include <taglib/mp4atom.h>
#include <taglib/mp4file.h>

#include <QString>

// Why a chunk offset table TagLib's save would rewrite cannot be (its count, read where TagLib
// reads it, declares more entries than its atom holds, or it lies in the item list the save
// writes anew), naming the atom; an empty string when every table is sound.
QString HVXTagMP4ChunkOffsetFault(TagLib::MP4::File& file);
