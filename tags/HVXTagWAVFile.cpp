#include "HVXTagWAVFile.h"

#include <taglib/infotag.h>

namespace TagLib::RIFF::WAV {

ByteVector HVXFile::getChunk(const ByteVector& name) {
    for (unsigned int i = 0; i < chunkCount(); ++i) {
        if (chunkName(i) == name) {
            return chunkData(i);
        }
    }
    return ByteVector();
}

bool HVXFile::saveTagsInPlace(const ByteVector& id3Data) {
    if (readOnly() || !isValid()) {
        return false;
    }
    writeChunkInPlace("ID3 ", "id3 ", ByteVector(), id3Data);
    Info::Tag* info = InfoTag();
    // An INFO list holding the same values stays as other programs wrote it.
    const ByteVector infoData = info->isEmpty() ? ByteVector() : info->render();
    writeChunkInPlace("LIST", "LIST", "INFO", infoData, [&](const ByteVector& stored) {
        return Info::Tag(stored).render() == infoData;
    });
    return true;
}

}  // namespace TagLib::RIFF::WAV
