#pragma once
/*
 * The tag report: a plain-text listing of every tag of one MP3, WAV, AIFF, MP4 or FLAC file, read
 * through TagLib directly (not through HVXTag) and opened read-only, for people diagnosing a
 * file's tags. The standard fields, every ID3v2 frame, Xiph field and MP4 atom, the artwork with
 * its marks, and the analysis results and Serato payloads decoded into lines.
 *
 * Every text is written as UTF-8 (also TagLib's 8-bit forms) and every decimal number without
 * the locale, so the report is the same in every process. A file that cannot be read gives one
 * fixed line instead, e.g. "not a valid flac file", and one whose tags nest too deep for TagLib
 * the reason (HVXTagNesting.h). A frame whose object is not of the class its
 * ID implies (an encrypted frame) is named on standard output and its report line left open.
 *
 * The debugging hooks: the tag copies call them with the TagLib tags they write. They do nothing;
 * a debugger breaks on them to look at a tag.
 */
#include <taglib/id3v2tag.h>
#include <taglib/mp4tag.h>

#include <QString>

QString HVXTagDescription(const QString& path);

void dprintV2Tag(TagLib::ID3v2::Tag* tag);
void dprintMP4Tag(TagLib::MP4::Tag* tag);
