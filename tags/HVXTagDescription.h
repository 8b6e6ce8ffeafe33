#pragma once
/*
 * Debugging hooks of the tag library: the tag copies call them with the TagLib tags they write.
 * They do nothing; a debugger breaks on them to look at a tag.
 */
#include <taglib/id3v2tag.h>
#include <taglib/mp4tag.h>

void dprintV2Tag(TagLib::ID3v2::Tag* tag);
void dprintMP4Tag(TagLib::MP4::Tag* tag);
