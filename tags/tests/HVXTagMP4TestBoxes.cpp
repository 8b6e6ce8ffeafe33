/*
 * Walks MP4 bytes into a flat list of boxes, and uses that list to look boxes up or to patch a
 * file. The recursive walk appends a box before its children, so parents come first, and one
 * misfit at any depth makes the whole result nullopt. Insertion works with offsets from that walk,
 * so it rewrites sizes and chunk offsets first and moves the bytes last.
 */
#include "HVXTagMP4TestBoxes.h"

#include <QtEndian>

#include "HVXTagID3TestBytes.h"

namespace {
bool isContainer(const QByteArray& name) {
    for (const char* container : {"moov", "trak", "mdia", "minf", "stbl", "udta", "meta", "ilst",
                                  "edts", "dinf", "moof", "traf", "mfra"}) {
        if (name == container) return true;
    }
    return false;
}

bool walkBoxes(const QByteArray& file, qsizetype begin, qsizetype end, const QByteArray& parent,
               QList<HVXTestBox>& boxes) {
    for (qsizetype at = begin; at < end;) {
        if (end - at < 8) return false;
        qsizetype size = qFromBigEndian<quint32>(file.constData() + at);
        qsizetype header = 8;
        if (size == 1) {
            if (end - at < 16) return false;
            size = qsizetype(qFromBigEndian<quint64>(file.constData() + at + 8));
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        // The lower bound keeps the walk moving forward and also rejects a 64-bit size that turns
        // negative as qsizetype.
        if (size < header || size > end - at) return false;
        const QByteArray name = file.mid(at + 4, 4);
        const QByteArray path = parent.isEmpty() ? name : parent + '/' + name;
        boxes.append({path, at, size, header});
        // Boxes directly under an item list stay leaves, even when one is named like a container.
        if (isContainer(name) && !parent.endsWith("ilst")) {
            const qsizetype children = at + header + (name == "meta" ? 4 : 0);
            if (!walkBoxes(file, children, at + size, path, boxes)) return false;
        }
        at += size;
    }
    return true;
}
}  // namespace

std::optional<QList<HVXTestBox>> HVXTestBoxesOf(const QByteArray& file) {
    QList<HVXTestBox> boxes;
    if (!walkBoxes(file, 0, file.size(), QByteArray(), boxes)) return std::nullopt;
    return boxes;
}

const HVXTestBox* HVXTestFindBox(const QList<HVXTestBox>& boxes, const QByteArray& path) {
    for (const HVXTestBox& box : boxes) {
        if (box.path == path) return &box;
    }
    return nullptr;
}

QByteArray HVXTestMakeBox(const char* name, const QByteArray& body) {
    return HVXTestBigEndian32(quint32(body.size() + 8)) + name + body;
}

QByteArray HVXTestInsertIntoBox(const QByteArray& file, const QByteArray& path, qsizetype offset,
                                const QByteArray& bytes) {
    QByteArray result = file;
    // A file that does not parse gives an empty list, so the bytes go in with no size or offset
    // changed.
    const QList<HVXTestBox> boxes = HVXTestBoxesOf(file).value_or(QList<HVXTestBox>());
    for (const HVXTestBox& box : boxes) {
        if (!(path == box.path || path.startsWith(box.path + '/'))) continue;
        qToBigEndian(quint32(box.size + bytes.size()), result.data() + box.offset);
    }
    for (const HVXTestBox& box : boxes) {
        if (!box.path.endsWith("stbl/stco")) continue;
        // The count sits at 12, after 8 header bytes and 4 of version and flags; the 4-byte
        // entries start at 16, so entry 2 is at 24.
        const quint32 count = qFromBigEndian<quint32>(file.constData() + box.offset + 12);
        for (quint32 i = 0; i < count; ++i) {
            char* entry = result.data() + box.offset + 16 + 4 * i;
            const quint32 chunk = qFromBigEndian<quint32>(entry);
            if (chunk > offset) qToBigEndian(quint32(chunk + bytes.size()), entry);
        }
    }
    result.insert(offset, bytes);
    return result;
}
