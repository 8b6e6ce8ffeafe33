/*
 * Splits a file into keyed pieces so that two readings can be compared. ofFile picks a walker by
 * the .mp3 suffix or the leading bytes; the walkers step through the format's sizes and hand each
 * piece to add, which numbers it and records its place. changedIds then compares contents, and
 * order gives the sequence.
 */
#pragma once
// The separately stored pieces of an audio file's tags, read from its bytes, for tests that check
// that a save leaves every piece it was not asked to change byte for byte: ID3v2 frames, INFO
// fields, MP4 metadata items, FLAC comment fields and other blocks, other RIFF/AIFF chunks, and
// the audio. Each piece is keyed "<kind>:<id>#<n>", n counting pieces of the same id; the keys in
// file order are kept under kOrder.
#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <algorithm>

namespace TagFileUnits {

using Units = QMap<QString, QByteArray>;

// Piece keys contain a colon, so this one cannot collide with them. Its value is a list of keys,
// one per line.
inline const QString kOrder = QStringLiteral("ORDER");

// Takes the first free number, so two COMM frames become "ID3:COMM#0" and "ID3:COMM#1". Latin-1
// maps each id byte to one character, which keeps MP4 ids with bytes above 127 distinct.
inline void add(Units& units, const QString& kind, const QByteArray& id, const QByteArray& bytes) {
    int n = 0;
    while (units.contains(QStringLiteral("%1:%2#%3").arg(kind, QString::fromLatin1(id)).arg(n)))
        ++n;
    const QString key = QStringLiteral("%1:%2#%3").arg(kind, QString::fromLatin1(id)).arg(n);
    units.insert(key, bytes);
    units[kOrder] += key.toUtf8() + '\n';
}

// The keys in file order, leaving out the pieces of these ids.
inline QStringList order(const Units& units, const QStringList& leavingOut) {
    QStringList keys;
    for (const QByteArray& key : units.value(kOrder).split('\n')) {
        const QString text = QString::fromUtf8(key);
        // Cuts at the last '#', since an id may itself contain one. The entries of leavingOut
        // therefore have the form "ID3:COMM", without a number. The empty text comes from the
        // final newline.
        if (!text.isEmpty() && !leavingOut.contains(text.left(text.lastIndexOf('#'))))
            keys.append(text);
    }
    return keys;
}

// Each byte carries seven bits: 00 00 02 01 gives 2 * 128 + 1 = 257.
inline quint32 syncSafe(const char* bytes) {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 7) | (quint8(bytes[i]) & 0x7f);
    return value;
}

// The frames of the ID3v2 tag at the start of tag; the rest of the bytes behind it.
inline qsizetype addID3v2Frames(Units& units, const QByteArray& tag) {
    // Returning 0 tells ofFile that the audio starts at the first byte.
    if (tag.size() < 10 || !tag.startsWith("ID3")) return 0;
    const int version = tag[3];
    const qsizetype end = std::min<qsizetype>(10 + syncSafe(tag.constData() + 6), tag.size());
    qsizetype position = 10;
    // A zero byte where a frame id should start marks the padding, which is not recorded.
    while (position + 10 <= end && tag[position] != '\0') {
        const char* header = tag.constData() + position;
        // ID3v2.4 stores frame sizes with seven bits per byte, 2.3 as plain big-endian; mixing
        // them up goes wrong from 128 bytes upwards.
        const quint32 size =
            version == 4 ? syncSafe(header + 4) : qFromBigEndian<quint32>(header + 4);
        add(units, QStringLiteral("ID3"), tag.mid(position, 4), tag.mid(position, 10 + size));
        position += 10 + qsizetype(size);
    }
    // The end comes from the tag header, not from the last frame, so padding does not count as
    // audio.
    return end;
}

inline void addInfoFields(Units& units, const QByteArray& list) {
    qsizetype position = 4;
    while (position + 8 <= list.size()) {
        const quint32 size = qFromLittleEndian<quint32>(list.constData() + position + 4);
        add(units, QStringLiteral("INFO"), list.mid(position, 4), list.mid(position, 8 + size));
        // Fields are padded to an even length and the size omits the pad byte: a size of 5
        // advances 8 + 5 + 1 = 14.
        position += 8 + qsizetype(size) + (size & 1);
    }
}

inline void addChunks(Units& units, const QByteArray& file, bool bigEndian) {
    // Skips the container id, its size and the form type, four bytes each.
    qsizetype position = 12;
    while (position + 8 <= file.size()) {
        const QByteArray id = file.mid(position, 4);
        const char* sizeBytes = file.constData() + position + 4;
        const quint32 size =
            bigEndian ? qFromBigEndian<quint32>(sizeBytes) : qFromLittleEndian<quint32>(sizeBytes);
        const QByteArray data = file.mid(position + 8, size);
        if (id == "ID3 " || id == "id3 ") {
            addID3v2Frames(units, data);
        } else if (id == "LIST" && data.startsWith("INFO")) {
            addInfoFields(units, data);
        } else {
            // The audio chunk lands here too, so in these formats it is keyed as a CHUNK, not as
            // AUDIO.
            add(units, QStringLiteral("CHUNK"), id, data);
        }
        position += 8 + qsizetype(size) + (size & 1);
    }
}

inline void addFlacBlocks(Units& units, const QByteArray& file) {
    qsizetype position = 4;
    bool last = false;
    while (!last && position + 4 <= file.size()) {
        // The top bit marks the last metadata block; what follows it is audio.
        last = (quint8(file[position]) & 0x80) != 0;
        const int type = quint8(file[position]) & 0x7f;
        const quint32 size = (quint32(quint8(file[position + 1])) << 16) |
                             (quint32(quint8(file[position + 2])) << 8) |
                             quint8(file[position + 3]);
        const QByteArray data = file.mid(position + 4, size);
        if (type == 4) {
            const quint32 vendor = qFromLittleEndian<quint32>(data.constData());
            add(units, QStringLiteral("FLAC"), "vendor", data.mid(4, vendor));
            // Skips the vendor length, the vendor text and the field count: 4 + vendor + 4.
            qsizetype field = 8 + vendor;
            while (field + 4 <= data.size()) {
                const quint32 length = qFromLittleEndian<quint32>(data.constData() + field);
                const QByteArray text = data.mid(field + 4, length);
                // The id is upper-cased because FLAC field names ignore case, but the stored bytes
                // keep theirs, so a changed spelling still shows as a difference.
                add(units, QStringLiteral("FLAC"), text.left(text.indexOf('=')).toUpper(), text);
                field += 4 + length;
            }
        } else if (type != 1) {
            // Padding, type 1, is left out, so resizing it is not reported.
            add(units, QStringLiteral("BLOCK"), QByteArray::number(type), data);
        }
        position += 4 + size;
    }
    add(units, QStringLiteral("AUDIO"), "frames", file.mid(position));
}

// Atoms of an MP4 file: the items of moov/udta/meta/ilst, and the audio of mdat.
inline void addAtoms(Units& units, const QByteArray& file, qsizetype start, qsizetype end,
                     bool inItemList) {
    qsizetype position = start;
    while (position + 8 <= end) {
        const quint32 size = qFromBigEndian<quint32>(file.constData() + position);
        const QByteArray type = file.mid(position + 4, 4);
        // The size includes the 8-byte header. A smaller one ends the walk; a size of 0 would
        // otherwise loop forever.
        if (size < 8 || position + size > end) return;
        if (inItemList) {
            add(units, QStringLiteral("MP4"), type, file.mid(position, size));
        } else if (type == "moov" || type == "udta") {
            addAtoms(units, file, position + 8, position + size, false);
        } else if (type == "meta") {
            // meta has four bytes of version and flags after its header, so its children start at
            // 12 rather than 8.
            addAtoms(units, file, position + 12, position + size, false);
        } else if (type == "ilst") {
            addAtoms(units, file, position + 8, position + size, true);
        } else if (type == "mdat") {
            // Only the payload is kept, so audio that merely moved within the file compares equal.
            add(units, QStringLiteral("AUDIO"), type, file.mid(position + 8, size - 8));
        }
        position += size;
    }
}

inline Units ofFile(const QString& path) {
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) return {};
    const QByteArray file = input.readAll();
    Units units;
    // Chosen by name, because an MP3 without a leading tag has no signature to test.
    if (path.endsWith(QLatin1String(".mp3"))) {
        // Keeps the major version as a piece, so a save that turns 2.3 into 2.4 is noticed.
        if (file.startsWith("ID3")) add(units, QStringLiteral("ID3"), "version", file.mid(3, 1));
        const bool hasV1 = file.size() >= 128 && file.mid(file.size() - 128, 3) == "TAG";
        const qsizetype audioEnd = hasV1 ? file.size() - 128 : file.size();
        const qsizetype audioStart = addID3v2Frames(units, file);
        add(units, QStringLiteral("AUDIO"), "frames", file.mid(audioStart, audioEnd - audioStart));
        if (hasV1) add(units, QStringLiteral("ID3v1"), "TAG", file.right(128));
    } else if (file.startsWith("RIFF")) {
        addChunks(units, file, false);
    } else if (file.startsWith("FORM")) {
        addChunks(units, file, true);
    } else if (file.startsWith("fLaC")) {
        addFlacBlocks(units, file);
    } else {
        addAtoms(units, file, 0, file.size(), false);
    }
    return units;
}

// The ids ("ID3:TIT2", "FLAC:TITLE") of the pieces that differ between before and after.
inline QStringList changedIds(const Units& before, const Units& after) {
    QStringList ids;
    const auto note = [&](const QString& key) {
        // Moved pieces are not changes here; compare the results of order for that.
        if (key == kOrder) return;
        const QString id = key.left(key.lastIndexOf('#'));
        if (!ids.contains(id)) ids.append(id);
    };
    // value gives an empty array for a missing key, so contains is needed to notice that an empty
    // piece was removed.
    for (auto it = before.begin(); it != before.end(); ++it)
        if (after.value(it.key()) != it.value() || !after.contains(it.key())) note(it.key());
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key())) note(it.key());
    ids.sort();
    return ids;
}

}  // namespace TagFileUnits
