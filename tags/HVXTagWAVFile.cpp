#include "HVXTagWAVFile.h"

#include <taglib/infotag.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "HVXTagStrings.h"

namespace TagLib::RIFF::WAV {

namespace {
// An INFO text's bytes, up to its first NUL.
QByteArray textOf(const ByteVector& data) {
    const int end = data.find('\0');
    return QByteArray(data.data(), end < 0 ? qsizetype(data.size()) : qsizetype(end));
}

class InfoTextHandler : public Info::StringHandler {
public:
    // TagLib reads bytes that are not UTF-8 as an empty string.
    String parse(const ByteVector& data) const override {
        return HVXTagLibString(HVXStringWithLegacyText(textOf(data)));
    }
};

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

ByteVector entryId(const ByteVector& entry) { return entry.mid(0, 4); }

// Whether the list's texts are 8-bit: one of them is not UTF-8.
bool holdsEightBitText(const std::vector<ByteVector>& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const ByteVector& entry) {
        return HVXTagIsEightBitText(textOf(entry.mid(8)));
    });
}

// TagLib's entry (its text in UTF-8) with its text in the encoding HVXTagTextBytes gives it.
ByteVector encodedEntry(const ByteVector& entry, bool eightBit) {
    if (!eightBit) {
        return entry;
    }
    const QByteArray text = HVXTagTextBytes(HVXStringWithLegacyText(textOf(entry.mid(8))), true);
    ByteVector encoded = entryId(entry);
    encoded.append(ByteVector::fromUInt(unsigned(text.size()) + 1, false));
    encoded.append(ByteVector(text.constData(), unsigned(text.size())));
    do {
        encoded.append('\0');
    } while (encoded.size() & 1U);
    return encoded;
}

// The INFO list of tag written over stored, the list the file holds: an entry of stored whose
// value the tag holds as stored gave it stays as it is, where it is, as do entries TagLib does not
// read; a changed value takes the place of its id's first entry, a removed one goes; values stored
// lacks follow in TagLib's order. Texts written into a list of 8-bit texts are 8-bit too where
// they fit. The rendered tag when stored does not read.
ByteVector keepUntouchedEntries(const Info::Tag& tag, const ByteVector& stored) {
    const ByteVector rendered = tag.render();
    const auto entries = infoFields(stored);
    // TagLib renders a tag without values as no list at all.
    const auto written =
        rendered.isEmpty() ? std::optional<std::vector<ByteVector>>({}) : infoFields(rendered);
    if (!entries || !written) {
        return rendered;
    }
    const Info::FieldListMap before = Info::Tag(stored).fieldListMap();
    const Info::FieldListMap now = tag.fieldListMap();
    const bool eightBit = holdsEightBitText(*entries);
    const auto writtenEntry = [&](const ByteVector& id) {
        const auto found =
            std::find_if(written->begin(), written->end(),
                         [&](const ByteVector& entry) { return entryId(entry) == id; });
        return found == written->end() ? ByteVector() : encodedEntry(*found, eightBit);
    };
    ByteVector list("INFO");
    std::set<ByteVector> ids;
    for (const ByteVector& entry : *entries) {
        const ByteVector id = entryId(entry);
        const auto was = before.find(id);
        const auto is = now.find(id);
        const bool untouched =
            was == before.end() ? is == now.end() : is != now.end() && is->second == was->second;
        if (untouched) {
            list.append(entry);
        } else if (ids.count(id) == 0) {
            list.append(writtenEntry(id));
        }
        ids.insert(id);
    }
    for (const ByteVector& entry : *written) {
        if (ids.count(entryId(entry)) == 0) {
            list.append(encodedEntry(entry, eightBit));
        }
    }
    return list.size() == 4 ? ByteVector() : list;
}
}  // namespace

IOStream* HVXFile::readingInfoTexts(IOStream* stream) {
    static const InfoTextHandler handler;
    [[maybe_unused]] static const bool set = (Info::Tag::setStringHandler(&handler), true);
    return stream;
}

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
    const Info::Tag* info = InfoTag();
    // An INFO list holding the same values stays as other programs wrote it.
    const ByteVector rendered = info->render();
    writeChunkInPlace(
        "LIST", "LIST", "INFO", keepUntouchedEntries(*info, infoList()),
        [&](const ByteVector& stored) { return Info::Tag(stored).render() == rendered; });
    return true;
}

}  // namespace TagLib::RIFF::WAV
