#pragma once
/*
 * TagLib's RIFF WAV file as the WAV back end holds it. Constructed as its base class; adds raw
 * access to the file's chunks for the tag copy.
 */
#include <taglib/wavfile.h>

namespace TagLib::RIFF::WAV {

class HVXFile : public File {
public:
    HVXFile(IOStream* stream, bool readProperties,
            Properties::ReadStyle readStyle = Properties::Average)
        : File(stream, readProperties, readStyle) {}

    // The data of the first chunk with this 4-byte name, in file order; TagLib's null vector
    // when there is none.
    ByteVector getChunk(const ByteVector& name);
    // The data of the first "LIST" chunk, whatever list type it holds.
    ByteVector infoChunk() { return getChunk("LIST"); }
    // Replaces the data of the first "LIST" chunk, or appends one.
    void setInfoChunk(const ByteVector& data) { setChunkData("LIST", data); }
};

}  // namespace TagLib::RIFF::WAV
