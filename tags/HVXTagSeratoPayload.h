#pragma once
/*
 * Helpers shared by the Serato payload codecs: big-endian fields, the 42-byte header of the
 * encoded form (the text "application/octet-stream", two zero bytes, the payload's name, one zero
 * byte) and the text of bytes in log lines. Readers check lengths before calling the readers here.
 */
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

// Length of the encoded form's header.
constexpr qsizetype kHVXTagSeratoHeaderLength = 42;

uint32_t HVXTagSeratoReadUInt32(const QByteArray& bytes, qsizetype offset);
uint16_t HVXTagSeratoReadUInt16(const QByteArray& bytes, qsizetype offset);
float HVXTagSeratoReadFloat(const QByteArray& bytes, qsizetype offset);
void HVXTagSeratoAppendUInt32(QByteArray& bytes, uint32_t value);
void HVXTagSeratoAppendUInt16(QByteArray& bytes, uint16_t value);

// The header naming payloadName (15 characters, e.g. "Serato Markers2").
QByteArray HVXTagSeratoHeader(const char* payloadName);
// The base64 text of the header followed by raw.
QByteArray HVXTagSeratoEncodeWithHeader(const char* payloadName, const QByteArray& raw);
// Decodes the text; the bytes after the header, or a null array when fewer than 42 bytes decode.
QByteArray HVXTagSeratoDecodeWithoutHeader(const QByteArray& text);

// The payload of an encoded text, as HVXTagSeratoDecodeWithoutHeader gives it; a null array and a
// log line naming what it should have held ("marker", "grid") when it does not decode.
QByteArray HVXTagSeratoDecodePayload(const QByteArray& text, const char* what);
// The encoded text of raw under the header; empty for a null raw, and, logged, when encoding
// fails.
QByteArray HVXTagSeratoEncodePayload(const char* payloadName, const QByteArray& raw);

// Bytes as a log line shows them: "<0a1b2c3d 4e…>".
QString HVXTagSeratoDescribeBytes(const QByteArray& bytes);

// "<className>{major = 1; minor = 0; <listName> = (<each item's description>, …)}"
template <typename Items>
QString HVXTagSeratoDescribeList(const char* className, int major, int minor, const char* listName,
                                 const Items& items) {
    QStringList descriptions;
    for (const auto& item : items) {
        descriptions.append(item.description());
    }
    return QStringLiteral("%1{major = %2; minor = %3; %4 = (%5)}")
        .arg(QString::fromLatin1(className))
        .arg(major)
        .arg(minor)
        .arg(QString::fromLatin1(listName), descriptions.join(QStringLiteral(", ")));
}
