#include "HVXTagWAVFile.h"

namespace TagLib::RIFF::WAV {

ByteVector HVXFile::getChunk(const ByteVector& name) {
    for (unsigned int i = 0; i < chunkCount(); ++i) {
        if (chunkName(i) == name) {
            return chunkData(i);
        }
    }
    return ByteVector();
}

}  // namespace TagLib::RIFF::WAV
