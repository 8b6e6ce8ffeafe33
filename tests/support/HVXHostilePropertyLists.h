#pragma once
// Property lists whose strings hold NUL characters, in both encodings, and XML lists nested too
// deep, for the readers that take property lists from outside (theme folders, hand-overs, drops);
// binary lists made object by object, for lists whose objects refer to one another as no writer
// would.
#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>
#include <utility>

struct HVXDeepXMLPropertyList {
    const char* label;
    // A dictionary whose "Tracks" value nests 200,000 arrays deep (3 MB), however written.
    QByteArray list;
    // What the reason for refusing it says.
    QString reason;
};

// Ways to write a deep list, each refused with its reason: plainly, and with brackets that a
// scanner of markup might take for a document type's or a tag's own, hiding the nesting.
inline QList<HVXDeepXMLPropertyList> HVXDeepXMLPropertyLists() {
    constexpr int kDepth = 200000;
    const QByteArray opening = QByteArray("<array>").repeated(kDepth);
    const QByteArray closing = QByteArray("</array>").repeated(kDepth);
    const auto list = [](const QByteArray& prologue, const QByteArray& tracks) {
        return prologue + "<plist version=\"1.0\"><dict><key>Tracks</key>" + tracks +
               "</dict></plist>\n";
    };
    return {
        {"nested plainly", list({}, opening + "<true/>" + closing),
         QStringLiteral("The property list nests its values too deeply to be read.")},
        {"a bracket in the document type, its end in a comment",
         list("<!DOCTYPE plist [[]>\n", opening + "<!-- ] -->" + closing),
         QStringLiteral("The property list does not read: ")},
        {"brackets in tags",
         list({}, "<array [>" + opening + "<array ]>" + closing + "</array></array>"),
         QStringLiteral("The property list does not read: not well-formed")},
    };
}

// An XML property list whose root is an array of the strings, each written byte for byte.
inline QByteArray HVXXMLPropertyListArray(const QList<QByteArray>& strings) {
    QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>");
    for (const QByteArray& string : strings) xml += "<string>" + string + "</string>";
    return xml + "</array></plist>\n";
}

// An XML property list of about size bytes: an array of as many copies of value (an element) as
// fit, and how many.
inline std::pair<QByteArray, qsizetype> HVXFlatXMLPropertyList(qsizetype size,
                                                               const QByteArray& value) {
    const QByteArray head = "<plist version=\"1.0\"><array>";
    const QByteArray tail = "</array></plist>";
    const qsizetype count = (size - head.size() - tail.size()) / value.size();
    QByteArray list;
    list.reserve(head.size() + count * value.size() + tail.size());
    list += head;
    for (qsizetype copied = 0; copied < count;) {
        // Doubling what is there.
        const qsizetype copies = std::min(copied == 0 ? 1 : copied, count - copied);
        if (copied == 0) {
            list += value;
        } else {
            list.append(list.constData() + head.size(), copies * value.size());
        }
        copied += copies;
    }
    list += tail;
    return {list, count};
}

// A binary property list: a dictionary whose one key (ASCII, under 15 characters) holds the
// UTF-16 string "a\0b".
inline QByteArray HVXBinaryPropertyListWithNulString(const QByteArray& key) {
    QByteArray list("bplist00");
    list += "\xD1\x01\x02";  // dictionary: key object 1, value object 2
    const char keyOffset = char(list.size());
    list += char(0x50 | key.size()) + key;
    const char valueOffset = char(list.size());
    list += QByteArray("\x63\0a\0\0\0b", 7);  // UTF-16 string of three characters
    const char tableOffset = char(list.size());
    list += QByteArray(1, 8) + keyOffset + valueOffset;
    list += QByteArray(6, 0) + "\x01\x01";  // offset and reference sizes
    list += QByteArray(7, 0) + "\x03";      // object count
    list += QByteArray(8, 0);               // root object
    return list + QByteArray(7, 0) + tableOffset;
}

// A binary property list written object by object, each added at the next index; references are
// four bytes long, so an object may refer to any index, one not yet added or its own.
class HVXBinaryPropertyListWriter {
public:
    quint32 nextIndex() const { return quint32(m_offsets.size()); }

    quint32 string(const QByteArray& ascii) { return add(marker(0x5, ascii.size()) + ascii); }
    quint32 integer(qint64 value) {
        return add(QByteArray(1, char(0x13)) + bigEndian(quint64(value), 8));
    }
    quint32 boolean(bool value) { return add(QByteArray(1, value ? char(0x09) : char(0x08))); }
    quint32 array(const QList<quint32>& items) {
        QByteArray bytes = marker(0xA, items.size());
        for (const quint32 item : items) bytes += bigEndian(item, 4);
        return add(bytes);
    }
    quint32 dictionary(const QList<std::pair<quint32, quint32>>& items) {
        QByteArray bytes = marker(0xD, items.size());
        for (const auto& item : items) bytes += bigEndian(item.first, 4);
        for (const auto& item : items) bytes += bigEndian(item.second, 4);
        return add(bytes);
    }

    // The list whose root is the object at index top.
    QByteArray list(quint32 top) const {
        QByteArray bytes = "bplist00" + m_objects;
        const quint64 table = quint64(bytes.size());
        for (const quint64 offset : m_offsets) bytes += bigEndian(8 + offset, 8);
        return bytes + QByteArray(6, 0) + "\x08\x04" + bigEndian(quint64(m_offsets.size()), 8) +
               bigEndian(top, 8) + bigEndian(table, 8);
    }

private:
    static QByteArray bigEndian(quint64 value, int size) {
        QByteArray bytes(size, 0);
        for (int i = size - 1; i >= 0; --i, value >>= 8) bytes[i] = char(value & 0xFF);
        return bytes;
    }
    static QByteArray marker(int kind, qsizetype count) {
        if (count < 15) return QByteArray(1, char(kind << 4 | int(count)));
        return QByteArray(1, char(kind << 4 | 0xF)) + char(0x13) + bigEndian(quint64(count), 8);
    }
    quint32 add(const QByteArray& object) {
        m_offsets.append(quint64(m_objects.size()));
        m_objects += object;
        return quint32(m_offsets.size() - 1);
    }

    QByteArray m_objects;
    QList<quint64> m_offsets;
};
