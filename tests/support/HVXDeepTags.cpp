/*
 * Builds deeply nested MP4 atoms and ID3v2 chapter frames as byte arrays and splices them into
 * existing song files. Sizes are worked out with loops over one preallocated buffer, so great
 * depth costs neither recursion nor repeated copying.
 */
#include "HVXDeepTags.h"

#include <QtEndian>
#include <cstring>
#include <vector>

namespace {

QByteArray bigEndian32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Seven bits per byte, top bit clear, as ID3v2 stores sizes: 300 becomes 00 00 02 2C. Only values
// below 2^28 fit.
QByteArray syncSafe(quint32 value) {
    QByteArray bytes(4, '\0');
    for (int i = 3; i >= 0; --i, value >>= 7) bytes[i] = char(value & 0x7F);
    return bytes;
}

// What an atom holds before its child.
qsizetype preambleSize(const QByteArray& name, const QByteArray& child) {
    if (name == "stsd") return 8;
    if (name != "meta") return 0;
    for (const char* first : {"hdlr", "ilst", "mhdr", "ctry", "lang"}) {
        if (child == first) return 0;
    }
    return 4;
}

}  // namespace

QByteArray HVXNestedAtoms(int depth, const QList<QByteArray>& names, HVXAtomSizes sizes) {
    const qsizetype header = sizes == HVXAtomSizes::Wide ? 16 : 8;
    // names must not be empty, and each needs four bytes, as memcpy below takes that many.
    const auto nameAt = [&](int level) { return names[level % names.size()]; };
    // Each atom's own bytes; then the atoms from the innermost out, each size known once its
    // child's is.
    std::vector<qsizetype> own(static_cast<size_t>(depth));
    qsizetype total = 0;
    for (int level = 0; level < depth; ++level) {
        const QByteArray child = level + 1 < depth ? nameAt(level + 1) : QByteArray();
        own[size_t(level)] = header + preambleSize(nameAt(level), child);
        total += own[size_t(level)];
    }
    QByteArray atoms(total, '\0');
    qsizetype size = 0;
    // Inner atoms lie at the buffer's end. Two plain "stsd" atoms own 16 bytes each: the inner
    // starts at 16 with size 16, the outer at 0 with size 32. For ToEnd the size field keeps its
    // zero fill.
    for (int level = depth - 1; level >= 0; --level) {
        size += own[size_t(level)];
        char* at = atoms.data() + (total - size);
        std::memcpy(at + 4, nameAt(level).constData(), 4);
        if (sizes == HVXAtomSizes::Plain) {
            qToBigEndian(quint32(size), at);
        } else if (sizes == HVXAtomSizes::Wide) {
            qToBigEndian(quint32(1), at);
            qToBigEndian(quint64(size), at + 8);
        }
    }
    return atoms;
}

QByteArray HVXWithAtomsInMovie(const QByteArray& m4a, const QByteArray& atoms) {
    for (qsizetype at = 0; at + 8 <= m4a.size();) {
        const quint32 size = qFromBigEndian<quint32>(m4a.constData() + at);
        // Also refuses the special sizes 0 and 1, so each step moves forward.
        if (size < 8) return {};
        if (m4a.mid(at + 4, 4) == "moov") {
            // At the end of the file, growing the movie atom moves no existing byte, so media
            // offsets stay valid.
            if (at + size != m4a.size()) return {};
            QByteArray file = m4a + atoms;
            qToBigEndian(quint32(size + atoms.size()), file.data() + at);
            return file;
        }
        at += size;
    }
    return {};
}

QByteArray HVXNestedChapterFrames(int version, int depth, const QByteArray& id) {
    const QByteArray contents =
        id == "CTOC" ? QByteArray("t\0\x03\0", 4) : QByteArray("c", 2) + QByteArray(16, '\0');
    const qsizetype level = 10 + contents.size();
    QByteArray frames(level * depth, '\0');
    for (int outer = 0; outer < depth; ++outer) {
        char* at = frames.data() + outer * level;
        // A frame's size leaves out its own 10-byte header but covers all frames inside it. Three
        // "CHAP" levels of 28 bytes get 74, 46 and 18.
        const auto size = quint32(contents.size() + (depth - 1 - outer) * level);
        const QByteArray sizeField = version == 4 ? syncSafe(size) : bigEndian32(size);
        std::memcpy(at, id.constData(), 4);
        std::memcpy(at + 4, sizeField.constData(), 4);
        std::memcpy(at + 10, contents.constData(), size_t(contents.size()));
    }
    return frames;
}

// The tag size is sync-safe in both versions, unlike the frame sizes, and leaves out the 10-byte
// header.
QByteArray HVXID3TagWithFrames(int version, const QByteArray& frames, char flags) {
    return QByteArray("ID3") + char(version) + '\0' + flags + syncSafe(quint32(frames.size())) +
           frames;
}

QByteArray HVXWithLeadingID3Tag(const QByteArray& mp3, const QByteArray& tag) {
    qsizetype audio = 0;
    if (mp3.startsWith("ID3") && mp3.size() >= 10) {
        audio = 10;
        // Size bytes 00 00 02 01 mean 257, so the audio starts at 267. Without a tag, audio stays
        // 0 and the whole file is kept.
        for (int i = 6; i < 10; ++i) audio += qsizetype(quint8(mp3[i]) & 0x7F) << (7 * (9 - i));
    }
    return tag + mp3.mid(audio);
}
