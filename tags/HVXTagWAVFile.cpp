#include "HVXTagWAVFile.h"

#include <taglib/infotag.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "HVXTagPieceKeeping.h"

namespace TagLib::RIFF::WAV {

namespace {
// The fields of an INFO list's data, each whole: id, size, text and pad byte.
std::optional<std::vector<ByteVector>> infoFields(const ByteVector& list) {
    constexpr unsigned int kHeaderSize = 8;
    if (!list.startsWith("INFO")) {
        return std::nullopt;
    }
    std::vector<ByteVector> fields;
    for (unsigned int position = 4; position < list.size();) {
        if (list.size() - position < kHeaderSize) {
            return std::nullopt;
        }
        const unsigned int size = list.toUInt(position + 4, false);
        if (size > list.size() - position - kHeaderSize) {
            return std::nullopt;
        }
        // The last field's pad byte may be missing.
        const unsigned int end = std::min(list.size(), position + kHeaderSize + size + (size & 1U));
        fields.push_back(list.mid(position, end - position));
        position = end;
    }
    return fields;
}

// The INFO list rendered with its fields equal to one of stored's in stored's order, then the
// others; rendered itself when either does not read.
ByteVector keepInfoOrder(const ByteVector& rendered, const ByteVector& stored) {
    const auto written = infoFields(rendered);
    const auto before = infoFields(stored);
    if (!written || !before) {
        return rendered;
    }
    ByteVector list("INFO");
    for (const ByteVector& field :
         HVXTagKeepOriginalPieces(*written, *before, std::equal_to<ByteVector>())) {
        list.append(field);
    }
    return list;
}
}  // namespace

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
    // An INFO list holding the same values stays as other programs wrote it; a changed one keeps
    // the fields it still holds in their order.
    const ByteVector rendered = info->isEmpty() ? ByteVector() : info->render();
    const ByteVector infoData = rendered.isEmpty()
                                    ? rendered
                                    : keepInfoOrder(rendered, chunkInPlace("LIST", "LIST", "INFO"));
    writeChunkInPlace("LIST", "LIST", "INFO", infoData, [&](const ByteVector& stored) {
        return Info::Tag(stored).render() == rendered;
    });
    return true;
}

}  // namespace TagLib::RIFF::WAV
