/*
 * Builds ID3 tags and RIFF or AIFF chunks as raw bytes, and takes such bytes apart again. Integer
 * encoders feed the frame and chunk builders, and finished frames are joined and wrapped by the
 * tag builder. The readers go the other way, using the stored sizes to step from one frame or
 * chunk to the next. The unsynchronising helper joins both directions: it splits a tag into
 * frames, then rebuilds each one. The functions share no mutable state.
 */
#include "HVXTagID3TestBytes.h"

#include <QtEndian>

namespace {
constexpr qsizetype kHeaderSize = 10;

// Joins four 7-bit groups, highest first, masking off each top bit: 00 00 02 01 gives 2 * 128 + 1
// = 257.
quint32 syncSafeValue(const QByteArray& bytes, qsizetype at) {
    quint32 value = 0;
    for (qsizetype i = 0; i < 4; ++i) value = (value << 7) | (quint8(bytes[at + i]) & 0x7f);
    return value;
}

quint32 chunkSize(const QByteArray& bytes, qsizetype at, bool bigEndian) {
    return bigEndian ? qFromBigEndian<quint32>(bytes.constData() + at)
                     : qFromLittleEndian<quint32>(bytes.constData() + at);
}
}  // namespace

QByteArray HVXTestSyncSafe(quint32 value) {
    QByteArray bytes(4, '\0');
    // Bits above the low 28 are dropped.
    for (int i = 0; i < 4; ++i) bytes[i] = char((value >> (7 * (3 - i))) & 0x7f);
    return bytes;
}

QByteArray HVXTestBigEndian32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray HVXTestLittleEndian32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray HVXTestID3Frame(int version, const QByteArray& id, const QByteArray& body,
                           const QByteArray& flags) {
    // The size covers the body alone, not the ten header bytes. A 200-byte body is stored as 00 00
    // 01 48 in version 4 and as 00 00 00 C8 otherwise.
    const quint32 size = quint32(body.size());
    return id + (version == 4 ? HVXTestSyncSafe(size) : HVXTestBigEndian32(size)) + flags + body;
}

QByteArray HVXTestLatin1Text(const QByteArray& text) { return '\0' + text + '\0'; }

QByteArray HVXTestUTF16Text(const QString& text) {
    QByteArray units(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    if (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        // utf16() yields units in host order, so a big-endian host must swap each pair to match
        // the little-endian mark written below.
        for (qsizetype i = 0; i + 1 < units.size(); i += 2) std::swap(units[i], units[i + 1]);
    }
    return QByteArray("\x01\xff\xfe", 3) + units + QByteArray(2, '\0');
}

QByteArray HVXTestID3Tag(int version, const QByteArray& frames, int padding, char flags,
                         const QByteArray& extendedHeader) {
    // Padding counts towards the header's size: 20 bytes of frames with 5 of padding store 25.
    const QByteArray body = extendedHeader + frames + QByteArray(padding, '\0');
    return QByteArray("ID3", 3) + char(version) + '\0' + flags +
           HVXTestSyncSafe(quint32(body.size())) + body;
}

std::optional<QList<std::pair<QByteArray, QByteArray>>> HVXTestID3Frames(const QByteArray& bytes) {
    if (bytes.size() < kHeaderSize || !bytes.startsWith("ID3")) return std::nullopt;
    const int version = bytes[3];
    const bool unsynchronised = (bytes[5] & 0x80) != 0;
    // The walk starts right after the ten-byte header, so a tag flagged with an extended header is
    // refused.
    if ((bytes[5] & 0x40) != 0 || (unsynchronised && version != 4)) return std::nullopt;
    const qsizetype end = kHeaderSize + syncSafeValue(bytes, 6);
    if (end > bytes.size() || (version != 3 && version != 4)) return std::nullopt;
    QList<std::pair<QByteArray, QByteArray>> frames;
    qsizetype at = kHeaderSize;
    // A zero where an id would start marks the padding; fewer than ten remaining bytes also end
    // the walk.
    while (at + kHeaderSize <= end && bytes[at] != '\0') {
        const qsizetype size =
            version == 4 ? syncSafeValue(bytes, at + 4) : chunkSize(bytes, at + 4, true);
        if (at + kHeaderSize + size > end) return std::nullopt;
        frames.append({bytes.mid(at, 4), bytes.mid(at, kHeaderSize + size)});
        at += kHeaderSize + size;
    }
    return frames;
}

QByteArray HVXTestUnsynchronisedTag(const QByteArray& tag) {
    QByteArray frames;
    qsizetype padding = HVXTestLeadingTag(tag).size() - kHeaderSize;
    // value() throws when the tag cannot be walked.
    const QList<std::pair<QByteArray, QByteArray>> plain = HVXTestID3Frames(tag).value();
    for (const auto& [id, frame] : plain) {
        QByteArray data;
        for (qsizetype i = kHeaderSize; i < frame.size(); ++i) {
            data += frame[i];
            const bool last = i + 1 == frame.size();
            // The test looks at the original bytes, not the growing output: FF FE becomes FF 00
            // FE, and a final FF becomes FF 00.
            if (quint8(frame[i]) == 0xff &&
                (last || frame[i + 1] == '\0' || quint8(frame[i + 1]) >= 0xe0)) {
                data += '\0';
            }
        }
        // Rebuilding the frame makes its size include the inserted zeros; the two flag bytes are
        // carried over.
        frames += HVXTestID3Frame(4, id, data, frame.mid(8, 2));
        // Subtracting the original frame sizes leaves the original padding length, so the new tag
        // grows by the inserted zeros.
        padding -= frame.size();
    }
    QByteArray unsynchronised = HVXTestID3Tag(4, frames, int(padding));
    unsynchronised[5] = char(0x80);
    return unsynchronised;
}

// The fields add up to 3 + 30 + 60 + 4 + 30 + 1 = 128 bytes. leftJustified pads but does not cut
// here, so the title must fit 30 bytes and the year 4.
QByteArray HVXTestID3v1Tag(const QByteArray& title, const QByteArray& year) {
    return "TAG" + title.leftJustified(30, '\0') + QByteArray(60, '\0') +
           year.leftJustified(4, '\0') + QByteArray(30, '\0') + '\xff';
}

QByteArray HVXTestTrailingID3v1Tag(const QByteArray& file) {
    const QByteArray tag = file.right(128);
    // right() returns the whole file when it is shorter than 128 bytes, hence the size check.
    return tag.size() == 128 && tag.startsWith("TAG") ? tag : QByteArray();
}

QByteArray HVXTestLeadingTag(const QByteArray& mp3) {
    if (!mp3.startsWith("ID3")) return QByteArray();
    return mp3.left(kHeaderSize + syncSafeValue(mp3, 6));
}

QByteArray HVXTestAfterLeadingTag(const QByteArray& mp3) {
    return mp3.mid(HVXTestLeadingTag(mp3).size());
}

QByteArray HVXTestRiffChunk(const QByteArray& id, const QByteArray& body) {
    const QByteArray chunk = id + HVXTestLittleEndian32(quint32(body.size())) + body;
    // The stored size leaves out the pad byte: a 3-byte body stores 3 but the chunk takes 12
    // bytes.
    return body.size() % 2 != 0 ? chunk + '\0' : chunk;
}

QByteArray HVXTestAiffChunk(const QByteArray& id, const QByteArray& body) {
    const QByteArray chunk = id + HVXTestBigEndian32(quint32(body.size())) + body;
    return body.size() % 2 != 0 ? chunk + '\0' : chunk;
}

QByteArray HVXTestChunkBody(const QByteArray& file, const QByteArray& id, bool bigEndian) {
    // Chunks start after the 12-byte form header.
    for (qsizetype at = 12; at + 8 <= file.size();) {
        const qsizetype size = chunkSize(file, at + 4, bigEndian);
        if (file.mid(at, 4) == id) return file.mid(at + 8, size);
        // Odd sizes skip the pad byte too: size 3 advances by 8 + 3 + 1 = 12.
        at += 8 + size + (size & 1);
    }
    return QByteArray();
}

QByteArray HVXTestAppendChunk(const QByteArray& file, const QByteArray& chunk, bool bigEndian) {
    QByteArray bytes = file + chunk;
    // The form size excludes its own id and size field, so a 24-byte result stores 16. The chunk
    // must already carry its padding.
    const quint32 formSize = quint32(bytes.size() - 8);
    const QByteArray size =
        bigEndian ? HVXTestBigEndian32(formSize) : HVXTestLittleEndian32(formSize);
    bytes.replace(4, 4, size);
    return bytes;
}
