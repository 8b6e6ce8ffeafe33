#pragma once
// Property lists whose strings hold NUL characters, in both encodings, for the readers that take
// property lists from outside (theme folders, hand-overs, drops).
#include <QByteArray>
#include <QList>

// An XML property list whose root is an array of the strings, each written byte for byte.
inline QByteArray HVXXMLPropertyListArray(const QList<QByteArray>& strings) {
    QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>");
    for (const QByteArray& string : strings) xml += "<string>" + string + "</string>";
    return xml + "</array></plist>\n";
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
