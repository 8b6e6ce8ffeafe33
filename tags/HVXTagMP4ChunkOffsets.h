#pragma once
/*
 * The chunk offset tables of an MP4 file ("stco", 4 bytes an entry, and "co64", 8), which a save
 * that moves the media data rewrites entry by entry as many times as a table's count says: a count
 * larger than its atom holds would write for hours past the table.
 */
#include <QString>

namespace TagLib::MP4 {
class File;
}

// Why a chunk offset table under "moov" cannot be rewritten (its entry count declares more entries
// than its atom holds), naming the atom; an empty string when every table is sound.
QString HVXTagMP4ChunkOffsetFault(TagLib::MP4::File& file);
