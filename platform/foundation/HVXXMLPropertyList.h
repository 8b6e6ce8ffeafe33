#pragma once
/*
 * The XML form of property lists, read with a streaming XML parser into Qt values (as
 * HVXPropertyListValue() gives them) on a stack of its own: no nesting reaches the call stack.
 *
 * The text must be well formed, without entity declarations, and hold a property list: a "plist"
 * element (or a value alone) whose first value is read, the elements of the vocabulary only, keys
 * in dictionaries followed by their values (a key left without one is dropped; of two equal keys
 * the later counts), no text outside keys and leaf values. Elements nest at most 1000 deep
 * (TooDeep); the text is at most 256 MB, holds at most HVXXMLPropertyListMostValues values, and
 * the values read take at most HVXXMLPropertyListMostBytes as counted while they are built (each
 * TooLarge: the reading stops at the first value past a bound). Values nested deeper than 64
 * levels read as invalid. Numbers read from their leading digits (C's integer prefixes, "-" for
 * negative; the longest decimal real), dates as "YYYY-MM-DDTHH:MM:SS" in UTC (no text: the 2001
 * epoch, any other text: the 1970 one), data as lenient Base64.
 *
 * A NUL or U+FFFF, which XML cannot hold, is refused text by text (HVXXMLNulFilter): a string
 * holding one reads as invalid, a dictionary entry whose key holds one is left out, each counted.
 */
#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include "HVXPropertyListNodes.h"

// More than any list a person drags holds: the files of a library of 100,000 songs, or the tracks
// of a music library's playlists of 20,000 songs with their every field.
inline constexpr qint64 HVXXMLPropertyListMostValues = 1'000'000;
inline constexpr qint64 HVXXMLPropertyListMostBytes = 256LL << 20;

struct HVXXMLPropertyListReading {
    HVXPropertyListShape shape = HVXPropertyListShape::Broken;
    // The list's root value when its shape is Readable.
    QVariant value;
    // Why a Broken list did not read, with where; which bound a TooLarge one passed.
    QString problem;
    // Strings and keys refused for holding a NUL or U+FFFF.
    int refusedTexts = 0;
    // The values read, and the memory those kept take: a value's variant and its place in its
    // container (64 bytes), two bytes a byte of its text or its key's, the bytes of its data.
    qint64 values = 0;
    qint64 bytes = 0;
};

HVXXMLPropertyListReading HVXReadXMLPropertyList(QByteArrayView xml);
