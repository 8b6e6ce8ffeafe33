#include "HVXTagNesting.h"

#include <taglib/id3v2header.h>
#include <taglib/mpegheader.h>
#include <taglib/rifffile.h>
#include <taglib/tfile.h>

#include <cstring>

#include "HVXTagID3FrameNesting.h"
#include "HVXTagID3Reading.h"
#include "HVXTagMP4AtomNesting.h"

namespace {

using TagLib::ByteVector;

// A TagLib file over the stream that reads nothing itself: the walks read it with the calls
// TagLib's own files make.
class StreamFile : public TagLib::File {
public:
    explicit StreamFile(TagLib::IOStream* stream) : TagLib::File(stream) {}
    using TagLib::File::bufferSize;
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
    bool save() override { return false; }
};

// TagLib's chunk list of a WAV or AIFF file, read as its files read it, and the first ID3 chunk
// in it: the one both TagLib and the back ends read the tag of.
class RiffChunks : public TagLib::RIFF::File {
public:
    RiffChunks(TagLib::IOStream* stream, bool bigEndian)
        : TagLib::RIFF::File(stream, bigEndian ? BigEndian : LittleEndian) {}
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
    bool save() override { return false; }

    // TagLib reads the tag at the chunk's data from the file, the back ends the chunk's data.
    QString id3Fault() {
        for (unsigned int i = 0; i < chunkCount(); ++i) {
            const ByteVector name = chunkName(i);
            if (name == "ID3 " || name == "id3 ") {
                const QString fault = HVXTagID3NestingFault(*this, long(chunkOffset(i)));
                return fault.isEmpty() ? HVXTagID3WalkedFramesNestingFault(chunkData(i)) : fault;
            }
        }
        return QString();
    }
};

bool isFrameSync(char first, char second) {
    const auto b1 = static_cast<unsigned char>(first);
    const auto b2 = static_cast<unsigned char>(second);
    return b1 == 0xFF && b2 != 0xFF && (b2 & 0xE0) == 0xE0;
}

// Where TagLib's MPEG file finds its ID3v2 tag: at the start, else the first "ID3" ahead of the
// first valid MPEG frame header, read in its buffers; -1 for none.
long mpegTagOffset(StreamFile& file) {
    const ByteVector identifier = TagLib::ID3v2::Header::fileIdentifier();
    file.seek(0);
    if (file.readBlock(identifier.size()) == identifier) return 0;
    if (TagLib::MPEG::Header(&file, 0, true).isValid()) return -1;
    const long bufferSize = long(StreamFile::bufferSize());
    // The last bytes read, the latest last.
    char recent[3] = {0, 0, 0};
    for (long position = 0;; position += bufferSize) {
        file.seek(position);
        const ByteVector buffer = file.readBlock(bufferSize);
        if (buffer.isEmpty()) return -1;
        for (unsigned int i = 0; i < buffer.size(); ++i) {
            recent[0] = recent[1];
            recent[1] = recent[2];
            recent[2] = buffer[i];
            if (isFrameSync(recent[1], recent[2]) &&
                TagLib::MPEG::Header(&file, position + i - 1, true).isValid()) {
                return -1;
            }
            if (std::memcmp(recent, identifier.data(), 3) == 0) return position + i - 2;
        }
    }
}

// Where TagLib's FLAC file finds its ID3v2 tag: at the start only; -1 for none.
long flacTagOffset(TagLib::File& file) {
    const ByteVector identifier = TagLib::ID3v2::Header::fileIdentifier();
    file.seek(0);
    return file.readBlock(identifier.size()) == identifier ? 0 : -1;
}

// The tag TagLib reads at offset (none for -1), then the one the back ends read at the start.
QString id3Fault(TagLib::File& file, TagLib::IOStream& stream, long offset) {
    const QString fault = offset >= 0 ? HVXTagID3NestingFault(file, offset) : QString();
    return fault.isEmpty() ? HVXTagID3WalkedFramesNestingFault(HVXTagID3LeadingTag(stream)) : fault;
}

}  // namespace

QString HVXTagNestingFault(TagLib::IOStream& stream, HVXTagLayout layout) {
    const auto walk = [&] {
        if (layout == HVXTagLayout::WAV || layout == HVXTagLayout::AIFF) {
            return RiffChunks(&stream, layout == HVXTagLayout::AIFF).id3Fault();
        }
        StreamFile file(&stream);
        switch (layout) {
            case HVXTagLayout::MP4:
                return HVXTagMP4NestingFault(file);
            case HVXTagLayout::MPEG:
                return id3Fault(file, stream, mpegTagOffset(file));
            case HVXTagLayout::FLAC:
                return id3Fault(file, stream, flacTagOffset(file));
            default:
                return QString();
        }
    };
    stream.seek(0);
    const QString fault = walk();
    stream.seek(0);
    return fault;
}
