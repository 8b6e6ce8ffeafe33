#pragma once
/*
 * TagLib's RIFF WAV file as the WAV back end holds it. Constructed as its base class; adds raw
 * access to the file's chunks for the tag copy and a save that writes the tag chunks where they
 * stand.
 *
 * INFO texts have no declared encoding: each is read up to its first NUL as HVXStringWithLegacyText
 * reads it (TagLib would read 8-bit text as empty). Texts are written as UTF-8, into a list holding
 * 8-bit texts as Windows-1252 where they fit (saveTagsInPlace); an entry keeps its bytes while its
 * value is not changed. TagLib keeps one reader of INFO texts for the process: it is set
 * before the first file of this class is read.
 */
#include <taglib/wavfile.h>

#include "HVXTagRiffFile.h"

namespace TagLib::RIFF::WAV {

class HVXFile : public HVXTagRiffFile<File> {
public:
    HVXFile(IOStream* stream, bool readProperties,
            Properties::ReadStyle readStyle = Properties::Average)
        : HVXTagRiffFile<File>(readingInfoTexts(stream), readProperties, readStyle) {}

    // The data of the first chunk with this 4-byte name, in file order; TagLib's null vector
    // when there is none.
    ByteVector getChunk(const ByteVector& name);
    // The data of the first "LIST" chunk, whatever list type it holds.
    ByteVector infoChunk() { return getChunk("LIST"); }
    // Replaces the data of the first "LIST" chunk, or appends one.
    void setInfoChunk(const ByteVector& data) { setChunkData("LIST", data); }

    // The data of the ID3 chunk saveTagsInPlace writes, or an empty vector.
    ByteVector id3Chunk() { return chunkInPlace("ID3 ", "id3 ", ByteVector()); }
    // The data of the first INFO list, or an empty vector.
    ByteVector infoList() { return chunkInPlace("LIST", "LIST", "INFO"); }
    // Writes id3Data (the rendered ID3v2 tag) into the first ID3 chunk and the INFO tag into the
    // first INFO list, each in place; a chunk the file lacks is appended, an empty tag's chunk
    // removed. Every other chunk, and further ID3 chunks and INFO lists, stay as they are; so do
    // the INFO entries whose values the tag holds as read.
    bool saveTagsInPlace(const ByteVector& id3Data);

private:
    // Sets TagLib's reader of INFO texts to this class's, once; answers the stream.
    static IOStream* readingInfoTexts(IOStream* stream);
};

}  // namespace TagLib::RIFF::WAV
