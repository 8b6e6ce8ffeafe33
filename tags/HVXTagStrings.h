#pragma once
/*
 * Conversions between the system's strings and TagLib strings, used by every tag back end, and
 * the locale-free integer text of all tags.
 *
 * A null QString stands for "no value": TagLib's null string converts to a null QString and back.
 * Text that is not valid UTF-8 converts to a null QString, never to replacement characters.
 */
#include <taglib/tstring.h>

#include <QByteArray>
#include <QString>

// The QString of a TagLib string: null for TagLib's null string and for text that is not valid
// UTF-8; empty (not null) for an empty TagLib string.
QString HVXStringWithTagLibString(const TagLib::String& string);

// A UTF-8 TagLib string of the text; a null QString gives TagLib's null string.
TagLib::String HVXTagLibString(const QString& string);

// TagLib's null string, the "no value" of the tag readers.
TagLib::String HVXTagLibNullString();

// Whether the TagLib string is TagLib's null string.
bool HVXTagLibStringIsNull(const TagLib::String& string);

// Valid UTF-8 decoded to a QString; null for invalid bytes.
QString HVXStringWithUTF8(const QByteArray& bytes);

// Text whose encoding no header declares, or declared UTF-8 but not valid UTF-8 (RIFF and AIFF
// texts, comment fields written by other programs): UTF-8 when the bytes are valid UTF-8, else
// Windows-1252, what such writers use besides Latin-1, which it extends; its five unassigned
// bytes read as Latin-1.
QString HVXStringWithLegacyText(const QByteArray& bytes);

// Whether the bytes are 8-bit text: not valid UTF-8.
bool HVXTagIsEightBitText(const QByteArray& bytes);

// The text's bytes: Windows-1252 when eightBit and the text has only characters it holds (Latin-1
// text so stays Latin-1), else UTF-8.
QByteArray HVXTagTextBytes(const QString& text, bool eightBit);

// The integer value of text: leading white space skipped, an optional sign, the leading digits;
// 0 when there are none. Saturates instead of overflowing.
qint64 HVXTagIntegerValue(const QString& text);

// The decimal text of a value, independent of the locale.
QByteArray HVXTagDecimalText(qint64 value);
