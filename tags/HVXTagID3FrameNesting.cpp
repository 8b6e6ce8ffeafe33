#include "HVXTagID3FrameNesting.h"

#include <taglib/id3v2extendedheader.h>
#include <taglib/id3v2footer.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>
#include <zlib.h>

#include <optional>
#include <vector>

#include "HVXTagID3FrameHeader.h"
#include "HVXTagID3Reading.h"
#include "HVXTagNesting.h"

namespace {

using TagLib::ByteVector;
using TagLib::ID3v2::Header;

// The most the compressed frames of a tag may unpack to in all: far more than any song file's
// (compressed frames are rare, and small), and little enough that TagLib's copies of it stay small.
constexpr unsigned long long kMostUnpacked = 16ULL << 20;

// One list of frames TagLib reads in one call: the frames of a tag or those a chapter frame
// embeds. Frame by frame it reads data from base + at while at < limit (unsigned, as TagLib
// counts), then steps past the frame and its header; a tag's list ends at its padding.
struct FrameList {
    ByteVector data;
    unsigned int base = 0;
    unsigned int at = 0;
    unsigned int limit = 0;
    unsigned int step = 0;
    bool endsAtPadding = false;
    int depth = 1;
};

// What the factory makes of the bytes at the start of a list's remaining data.
struct Made {
    // False: no frame, which ends the list.
    bool made = false;
    unsigned int size = 0;
    // The frames a chapter frame embeds, when it reads any.
    std::optional<FrameList> embedded;
};

// Where a field of Latin-1 text read from position ends (past its NUL), as TagLib's frames read
// it: a text without its NUL leaves the position where it was.
int afterText(const ByteVector& data, int position) {
    const int end = data.find(ByteVector(1, '\0'), unsigned(position), 1);
    return end < position ? position : end + 1;
}

class Walk {
public:
    explicit Walk(const Header& tagHeader) : m_tagHeader(tagHeader) {}

    QString fault(FrameList list) {
        std::vector<FrameList> lists{std::move(list)};
        while (!lists.empty()) {
            FrameList& current = lists.back();
            if (current.at >= current.limit ||
                (current.endsAtPadding && current.data.at(current.base + current.at) == 0)) {
                lists.pop_back();
                continue;
            }
            if (current.depth > kHVXTagDeepestNesting) {
                return QStringLiteral(
                           "its ID3v2 frames nest deeper than %1 levels (chapters within "
                           "chapters), far deeper than any song file's")
                    .arg(kHVXTagDeepestNesting);
            }
            Made made = make(current.data.mid(current.base + current.at));
            if (!m_fault.isEmpty()) return m_fault;
            if (!made.made || made.size == 0) {
                lists.pop_back();
                continue;
            }
            current.at += made.size + current.step;
            if (made.embedded) {
                made.embedded->depth = current.depth + 1;
                lists.push_back(std::move(*made.embedded));
            }
        }
        return QString();
    }

private:
    // FrameFactory::createFrame, down to the frames a chapter frame embeds and the contents of
    // the frames it unpacks.
    Made make(ByteVector data) {
        const unsigned int version = m_tagHeader.majorVersion();
        const unsigned int headerSize = HVXTagID3FrameHeader::size(version);
        HVXTagID3FrameHeader header(data, version);
        ByteVector id = header.frameID();
        if (id.size() != (version < 3 ? 3U : 4U) ||
            header.frameSize() <= (header.dataLengthIndicator() ? 4U : 0U) ||
            header.frameSize() > data.size()) {
            return {};
        }
        // Version 2.3 tags may hold version 2.2 frames, whose ids name no chapter frame.
        const bool fromVersion2 = version == 3 && id[3] == '\0';
        if (fromVersion2) id = id.mid(0, 3);
        for (const char c : id) {
            if ((c < 'A' || c > 'Z') && (c < '0' || c > '9')) return {};
        }
        Made made{.made = true, .size = header.frameSize(), .embedded = std::nullopt};
        const bool chapter = !fromVersion2 && (id == "CHAP" || id == "CTOC");
        // Every kind of frame reads its contents unpacked, but for the encrypted ones, which
        // TagLib keeps as they are.
        if (header.encryption() || (!chapter && !header.compression())) return made;
        if (version > 3 && (m_tagHeader.unsynchronisation() || header.unsynchronisation())) {
            data = data.mid(0, headerSize) +
                   TagLib::ID3v2::SynchData::decode(data.mid(headerSize, header.frameSize()));
        }
        const ByteVector contents = fieldData(data, header, QString::fromLatin1(id), chapter);
        if (chapter && m_fault.isEmpty()) {
            made.embedded =
                id == "CHAP" ? chapterFrames(contents) : tableOfContentsFrames(contents);
        }
        return made;
    }

    // Frame::fieldData: the contents after the header (and a data length), unpacked when
    // compressed; kept only when asked for (a chapter's, whose frames the walk goes on to).
    ByteVector fieldData(const ByteVector& frame, const HVXTagID3FrameHeader& header,
                         const QString& id, bool keep) {
        const unsigned int headerSize = HVXTagID3FrameHeader::size(header.version());
        unsigned int offset = headerSize;
        unsigned int length = header.frameSize();
        if (header.compression() || header.dataLengthIndicator()) {
            length = TagLib::ID3v2::SynchData::toUInt(frame.mid(headerSize, 4));
            offset += 4;
        }
        if (!header.compression()) return frame.mid(offset, length);
        if (frame.size() <= offset) return ByteVector();
        // TagLib reads the size as sync-safe, but version 2.3 writes it as a plain number, which
        // counts more: that reading holds for either.
        const unsigned long long declared = frame.toUInt(headerSize, true);
        return unpacked(frame.mid(offset), declared, id, keep);
    }

    // zlib's stream at the start of packed, as TagLib unpacks it (what a stream cut short holds;
    // nothing for a damaged one): unpacked no further than the frame declares nor than the walk
    // may unpack in all, the fault kept past either.
    ByteVector unpacked(const ByteVector& packed, unsigned long long declared, const QString& id,
                        bool keep) {
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK) return ByteVector();
        // zlib reads its input only.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        stream.avail_in = packed.size();
        constexpr unsigned int kChunk = 64 * 1024;
        ByteVector out;
        std::vector<char> scratch(keep ? 0 : kChunk);
        unsigned long long frameUnpacked = 0;
        do {
            const unsigned int offset = out.size();
            if (keep) out.resize(offset + kChunk);
            stream.next_out = reinterpret_cast<Bytef*>(keep ? out.data() + offset : scratch.data());
            stream.avail_out = kChunk;
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR || result == Z_NEED_DICT || result == Z_DATA_ERROR ||
                result == Z_MEM_ERROR) {
                inflateEnd(&stream);
                return ByteVector();
            }
            if (keep) out.resize(out.size() - stream.avail_out);
            frameUnpacked += kChunk - stream.avail_out;
            m_unpacked += kChunk - stream.avail_out;
            if (frameUnpacked > declared) {
                m_fault = QStringLiteral(
                              "its compressed ID3v2 frame \"%1\" unpacks to more than the %2 "
                              "bytes it declares")
                              .arg(id)
                              .arg(declared);
            } else if (m_unpacked > kMostUnpacked) {
                m_fault = QStringLiteral(
                              "its compressed ID3v2 frames unpack to more than %1 MB, far more "
                              "than any song file's")
                              .arg(kMostUnpacked >> 20);
            }
        } while (stream.avail_out == 0 && m_fault.isEmpty());
        inflateEnd(&stream);
        return out;
    }

    // ChapterFrame::parseFields: an element id and four times, then embedded frames.
    static std::optional<FrameList> chapterFrames(const ByteVector& contents) {
        if (contents.size() < 18) return std::nullopt;
        return embeddedFrames(contents, afterText(contents, 0) + 16);
    }

    // TableOfContentsFrame::parseFields: an element id, flags and the children's ids, then
    // embedded frames.
    static std::optional<FrameList> tableOfContentsFrames(const ByteVector& contents) {
        if (contents.size() < 6) return std::nullopt;
        int position = afterText(contents, 0) + 1;
        const auto children = static_cast<unsigned char>(contents.at(unsigned(position++)));
        for (unsigned int child = 0; child < children; ++child) {
            position = afterText(contents, position);
        }
        return embeddedFrames(contents, position);
    }

    // The frames after position, each followed by a header's length as if of version 2.4
    // (TagLib's chapter frames count so, whatever the tag's version).
    static std::optional<FrameList> embeddedFrames(const ByteVector& contents, int position) {
        const unsigned int headerSize = HVXTagID3FrameHeader::size();
        const unsigned int size = contents.size() - unsigned(position);
        if (size < headerSize) return std::nullopt;
        return FrameList{.data = contents,
                         .base = unsigned(position),
                         .limit = size - headerSize,
                         .step = headerSize};
    }

    const Header& m_tagHeader;
    unsigned long long m_unpacked = 0;
    QString m_fault;
};

// ID3v2::Tag::parse: the tag's frames after its extended header, short of its footer.
QString tagFault(ByteVector data, const Header& header) {
    if (header.unsynchronisation() && header.majorVersion() <= 3) {
        data = TagLib::ID3v2::SynchData::decode(data);
    }
    unsigned int position = 0;
    unsigned int length = data.size();
    if (header.extendedHeader()) {
        TagLib::ID3v2::ExtendedHeader extended;
        extended.setData(data);
        if (extended.size() <= data.size()) {
            position += extended.size();
            length -= extended.size();
        }
    }
    if (header.footerPresent() && TagLib::ID3v2::Footer::size() <= length) {
        length -= TagLib::ID3v2::Footer::size();
    }
    const unsigned int frameHeaderSize = HVXTagID3FrameHeader::size(header.majorVersion());
    return Walk(header).fault(FrameList{.data = data,
                                        .at = position,
                                        .limit = length - frameHeaderSize,
                                        .step = frameHeaderSize,
                                        .endsAtPadding = true});
}

}  // namespace

QString HVXTagID3NestingFault(TagLib::File& file, long offset) {
    file.seek(offset);
    const Header header(file.readBlock(Header::size()));
    if (header.tagSize() == 0) return QString();
    // Read whole from its header on, as the back ends read a leading tag: the stream then answers
    // their reads of it from this one.
    file.seek(offset);
    return tagFault(file.readBlock(header.completeTagSize()).mid(Header::size(), header.tagSize()),
                    header);
}

QString HVXTagID3WalkedFramesNestingFault(const ByteVector& tag) {
    if (tag.isEmpty()) return QString();
    const Header header(tag.mid(0, kHVXTagID3HeaderSize));
    Walk walk(header);
    for (const ByteVector& frame : HVXTagID3WalkFrames(tag).frames) {
        // One frame: the list reads from its start once.
        const QString fault = walk.fault(
            FrameList{.data = HVXTagID3FrameAsRead(frame, header), .limit = 1, .step = 1});
        if (!fault.isEmpty()) return fault;
    }
    return QString();
}
