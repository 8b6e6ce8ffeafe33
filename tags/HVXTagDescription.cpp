#include "HVXTagDescription.h"

void dprintV2Tag(TagLib::ID3v2::Tag*) {}

void dprintMP4Tag(TagLib::MP4::Tag*) {}
