#pragma once
/*
 * Property lists (XML or binary) as Qt values: dictionaries become QVariantMap, arrays
 * QVariantList, integers qint64, reals double, strings QString, data QByteArray, dates UTC
 * QDateTime. Nesting deeper than 64 levels reads as invalid; so does a string holding a NUL
 * character (a NUL byte or reference in XML, or U+FFFF, which XML cannot hold either), and an
 * entry whose key holds one is left out, with one log line for the list; the rest is read.
 * XML lists are read by HVXReadXMLPropertyList(). A binary list the library could not take safely
 * reads as invalid before the library sees it: one whose objects nest too deep or refer to one
 * another so often that its tree would outgrow its size many times
 * (HVXBinaryPropertyListShapeOf).
 */
#include <QByteArray>
#include <QString>
#include <QVariant>

// The root value of the property list in data; invalid when data is not a property list. When
// given, refusal says why a list was refused: its shape, or where an XML one fails to read; it is
// left empty for a list read, an empty one and a broken binary one.
QVariant HVXPropertyListValue(const QByteArray& data, QString* refusal = nullptr);
