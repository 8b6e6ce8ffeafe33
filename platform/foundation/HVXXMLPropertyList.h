#pragma once
/*
 * The XML form of property lists, read with a streaming XML parser into Qt values (as
 * HVXPropertyListValue() gives them) on a stack of its own: no nesting reaches the call stack.
 *
 * The text must be well formed, without entity declarations, and hold a property list: a "plist"
 * element (or a value alone) whose first value is read, the elements of the vocabulary only, keys
 * in dictionaries followed by their values (a key left without one is dropped; of two equal keys
 * the later counts), no text outside keys and leaf values. Elements nest at most 1000 deep
 * (TooDeep) and the text is at most 256 MB (TooLarge). Values nested deeper than 64 levels read as
 * invalid. Numbers read from their leading digits (C's integer prefixes, "-" for negative; the
 * longest decimal real), dates as "YYYY-MM-DDTHH:MM:SS" in UTC (no text: the 2001 epoch, any other
 * text: the 1970 one), data as lenient Base64.
 *
 * A NUL or U+FFFF, which XML cannot hold, is refused text by text (HVXXMLNulFilter): a string
 * holding one reads as invalid, a dictionary entry whose key holds one is left out, each counted.
 */
#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include "HVXPropertyListNodes.h"

struct HVXXMLPropertyListReading {
    HVXPropertyListShape shape = HVXPropertyListShape::Broken;
    // The list's root value when its shape is Readable.
    QVariant value;
    // Why a Broken list did not read, with where.
    QString problem;
    // Strings and keys refused for holding a NUL or U+FFFF.
    int refusedTexts = 0;
};

HVXXMLPropertyListReading HVXReadXMLPropertyList(QByteArrayView xml);
