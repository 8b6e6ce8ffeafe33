#pragma once
/*
 * The atoms of an MP4 file walked as TagLib's atom reader walks them, without its recursion: from
 * the start of the file, into the containers it descends into ("moov", "udta", "mdia", "meta",
 * "ilst", "stbl", "minf", "moof", "traf", "trak", "stsd"; past a full "meta" atom's version and
 * flags and a sample description's entry count), with 32- and 64-bit sizes, a size of 0 running
 * to the end of the file, and a container's children ending early at the first atom it cannot
 * read. It reads through the file's stream with the same calls, so it stands where TagLib would.
 */
#include <taglib/tfile.h>

#include <QString>

// Why TagLib must not read the atoms of file: they nest deeper than kHVXTagDeepestNesting, or an
// atom's size reaches past the largest file, which would send TagLib's reading back to the start
// of the file and round again. An empty string when it may.
QString HVXTagMP4NestingFault(TagLib::File& file);
