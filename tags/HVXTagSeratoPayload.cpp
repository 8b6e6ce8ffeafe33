/*
 * Converts between byte arrays and big-endian numbers, and wraps a raw payload as base64 text
 * behind a fixed-length header. Encoding and decoding depend on the same header length. On the
 * decode path a null array means failure and an empty one a payload without bytes, so the two must
 * be kept apart.
 */
#include "HVXTagSeratoPayload.h"

#include <cstring>

#include "platform/foundation/HVXFoundationLog.h"
#include "tags/HVXTagBase64.h"

uint32_t HVXTagSeratoReadUInt32(const QByteArray& bytes, qsizetype offset) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + offset;
    // The bytes are read unsigned and widened before the shift, so a first byte of 0x80 or more
    // neither extends its sign nor overflows int.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint16_t HVXTagSeratoReadUInt16(const QByteArray& bytes, qsizetype offset) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + offset;
    return uint16_t((p[0] << 8) | p[1]);
}

float HVXTagSeratoReadFloat(const QByteArray& bytes, qsizetype offset) {
    const uint32_t word = HVXTagSeratoReadUInt32(bytes, offset);
    float value;
    // Copies the bits instead of converting the number: bytes 42 F0 00 00 become 120.0.
    std::memcpy(&value, &word, sizeof value);
    return value;
}

void HVXTagSeratoAppendUInt32(QByteArray& bytes, uint32_t value) {
    const char word[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    bytes.append(word, 4);
}

void HVXTagSeratoAppendUInt16(QByteArray& bytes, uint16_t value) {
    const char half[2] = {char(value >> 8), char(value)};
    bytes.append(half, 2);
}

QByteArray HVXTagSeratoHeader(const char* payloadName) {
    QByteArray header("application/octet-stream");
    // Zero bytes are appended singly because a C string ends at its first zero. The length is 24 +
    // 2 + 15 + 1 = 42 only with a 15-character name; another length would move the payload away
    // from where the decoder cuts.
    header.append('\0').append('\0').append(payloadName).append('\0');
    return header;
}

QByteArray HVXTagSeratoEncodeWithHeader(const char* payloadName, const QByteArray& raw) {
    return HVXTagEncodeBase64(HVXTagSeratoHeader(payloadName) + raw);
}

QByteArray HVXTagSeratoDecodeWithoutHeader(const QByteArray& text) {
    const QByteArray decoded = HVXTagDecodeBase64(text);
    if (decoded.size() < kHVXTagSeratoHeaderLength) {
        return QByteArray();
    }
    // Not null even when nothing follows the header.
    QByteArray rest(decoded.constData() + kHVXTagSeratoHeaderLength,
                    decoded.size() - kHVXTagSeratoHeaderLength);
    if (rest.isNull()) {
        rest = QByteArray("");
    }
    return rest;
}

QByteArray HVXTagSeratoDecodePayload(const QByteArray& text, const char* what) {
    const QByteArray raw = HVXTagSeratoDecodeWithoutHeader(text);
    if (raw.isNull()) {
        HVXLog(QStringLiteral("Failed to decode %1 data: %2 (%3 bytes)")
                   .arg(QString::fromLatin1(what), HVXTagSeratoDescribeBytes(text))
                   .arg(text.size()));
    }
    return raw;
}

QByteArray HVXTagSeratoEncodePayload(const char* payloadName, const QByteArray& raw) {
    if (raw.isNull()) {
        return QByteArray();
    }
    const QByteArray text = HVXTagSeratoEncodeWithHeader(payloadName, raw);
    // The header is never empty, so an empty text can only mean that encoding failed.
    if (text.isEmpty()) {
        HVXLog(QStringLiteral("Failed to encode %1 (%2)")
                   .arg(HVXTagSeratoDescribeBytes(raw))
                   .arg(raw.size()));
        return QByteArray();
    }
    return text;
}

QString HVXTagSeratoDescribeBytes(const QByteArray& bytes) {
    if (bytes.isNull()) {
        return QStringLiteral("(null)");
    }
    QByteArray text("<");
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Groups the bytes in fours, with no space before the first group.
        if (i > 0 && i % 4 == 0) {
            text.append(' ');
        }
        text.append(QByteArray(1, bytes[i]).toHex());
    }
    text.append('>');
    return QString::fromLatin1(text);
}
