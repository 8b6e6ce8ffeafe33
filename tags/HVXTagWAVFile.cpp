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
    writeChunkInPlace("LIST", "LIST", "INFO", info->isEmpty() ? ByteVector() : info->render());
    return true;
}

}  // namespace TagLib::RIFF::WAV
