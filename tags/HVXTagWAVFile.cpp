#include "HVXTagWAVFile.h"

#include <taglib/id3v2tag.h>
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

bool HVXFile::saveTagsInPlace() {
    if (readOnly() || !isValid()) {
        return false;
    }
    ID3v2::Tag* id3 = ID3v2Tag();
    writeChunkInPlace("ID3 ", "id3 ", ByteVector(),
                      id3->isEmpty() ? ByteVector() : id3->render(ID3v2::v4));
    Info::Tag* info = InfoTag();
    // An INFO list holding the same values stays as other programs wrote it.
    const ByteVector infoData = info->isEmpty() ? ByteVector() : info->render();
    writeChunkInPlace("LIST", "LIST", "INFO", infoData, [&](const ByteVector& stored) {
        return Info::Tag(stored).render() == infoData;
    });
    return true;
}

}  // namespace TagLib::RIFF::WAV
