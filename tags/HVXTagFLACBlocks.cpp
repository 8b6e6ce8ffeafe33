#include "HVXTagFLACBlocks.h"

#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

namespace {
constexpr int kCommentBlock = 4;
constexpr int kPictureBlock = 6;
constexpr int kPaddingBlock = 1;

// Reads fields of a block body in order, each checked against the body's end.
class BodyReader {
public:
    explicit BodyReader(const TagLib::ByteVector& body) : m_body(body) {}

    bool skip(unsigned long long count) {
        if (m_failed || count > m_body.size() - m_offset) {
            m_failed = true;
            return false;
        }
        m_offset += count;
        return true;
    }
    // A 32-bit length, then that many bytes.
    bool skipCounted(bool bigEndian) {
        unsigned long long length = 0;
        return number(bigEndian, &length) && skip(length);
    }
    bool number(bool bigEndian, unsigned long long* value) {
        if (m_failed || m_body.size() - m_offset < 4) {
            m_failed = true;
            return false;
        }
        *value = m_body.mid(unsigned(m_offset), 4).toUInt(bigEndian);
        m_offset += 4;
        return true;
    }

private:
    const TagLib::ByteVector& m_body;
    unsigned long long m_offset = 0;
    bool m_failed = false;
};

bool commentFits(const TagLib::ByteVector& body) {
    BodyReader reader(body);
    unsigned long long count = 0;
    if (!reader.skipCounted(false) || !reader.number(false, &count)) {
        return false;
    }
    for (unsigned long long i = 0; i < count; ++i) {
        if (!reader.skipCounted(false)) {
            return false;
        }
    }
    return true;
}

bool pictureFits(const TagLib::ByteVector& body) {
    BodyReader reader(body);
    return reader.skip(4) && reader.skipCounted(true) && reader.skipCounted(true) &&
           reader.skip(16) && reader.skipCounted(true);
}

// Where the FLAC stream begins: after an ID3v2 tag, when there is one.
long streamStart(TagLib::IOStream& stream) {
    stream.seek(0);
    const TagLib::ByteVector header = stream.readBlock(10);
    if (header.size() < 10 || !header.startsWith("ID3")) {
        return 0;
    }
    long size = 10;
    for (int i = 6; i < 10; ++i) {
        size += long(header[i] & 0x7f) << (7 * (9 - i));
    }
    return (header[5] & 0x10) ? size + 10 : size;
}
}  // namespace

QString HVXTagFLACMetadataFault(TagLib::IOStream& stream) {
    const long length = stream.length();
    long position = streamStart(stream);
    stream.seek(position);
    if (stream.readBlock(4) != "fLaC") {
        return QStringLiteral("it holds no FLAC stream");
    }
    position += 4;
    int comments = 0;
    for (bool last = false; !last;) {
        stream.seek(position);
        const TagLib::ByteVector header = stream.readBlock(4);
        if (header.size() < 4) {
            return QStringLiteral("its metadata blocks end before their last one");
        }
        last = (header[0] & 0x80) != 0;
        const int type = header[0] & 0x7f;
        const long size = long(header.toUInt(1U, 3U, true));
        position += 4;
        if (size > length - position) {
            return QStringLiteral("its metadata block of type %1 runs past the end of the file")
                .arg(type);
        }
        if (size == 0 && type != kPaddingBlock) {
            return QStringLiteral("its metadata block of type %1 is empty").arg(type);
        }
        if (type == kCommentBlock || type == kPictureBlock) {
            const TagLib::ByteVector body = stream.readBlock(size);
            if (type == kCommentBlock && ++comments > 1) {
                return QStringLiteral("it holds more than one comment block");
            }
            if (type == kCommentBlock && !commentFits(body)) {
                return QStringLiteral("its comment block is shorter than its contents");
            }
            if (type == kPictureBlock && !pictureFits(body)) {
                return QStringLiteral("its picture block is shorter than its contents");
            }
        }
        position += size;
    }
    return QString();
}
