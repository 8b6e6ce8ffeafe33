#pragma once
/*
 * TagLib's RIFF WAV file as the WAV back end holds it. Constructed as its base class; the tag copy
 * and the tag report add raw chunk access here.
 */
#include <taglib/wavfile.h>

namespace TagLib::RIFF::WAV {

class HVXFile : public File {
public:
    HVXFile(IOStream* stream, bool readProperties,
            Properties::ReadStyle readStyle = Properties::Average)
        : File(stream, readProperties, readStyle) {}
};

}  // namespace TagLib::RIFF::WAV
