#pragma once
/*
 * Property lists (XML or binary) as Qt values: dictionaries become QVariantMap, arrays
 * QVariantList, integers qint64, reals double, strings QString, data QByteArray, dates UTC
 * QDateTime. Nesting deeper than 64 levels reads as invalid; so does a string holding a NUL
 * character (a NUL byte or reference in XML, or U+FFFF, which XML cannot hold either), and an
 * entry whose key holds one is left out, with one log line for the list; the rest is read. A
 * binary list whose objects nest too deep or refer to one another so often that its tree would
 * outgrow its size many times (HVXBinaryPropertyListShapeOf) reads as invalid.
 */
#include <QByteArray>
#include <QVariant>

// The root value of the property list in data; invalid when data is not a property list.
QVariant HVXPropertyListValue(const QByteArray& data);
