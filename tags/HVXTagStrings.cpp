/*
 * Converts text between Qt strings, TagLib strings and raw bytes. Strict UTF-8 decoding is the
 * base: its null result reports invalid bytes, and both the legacy reader and the 8-bit test build
 * on that. Null and empty therefore mean different things, and a conversion must not turn one into
 * the other.
 */
#include "HVXTagStrings.h"

#include <QStringDecoder>
#include <charconv>
#include <optional>

#include "platform/foundation/HVXValueAccessors.h"

QString HVXStringWithTagLibString(const TagLib::String& string) {
    if (HVXTagLibStringIsNull(string)) {
        return QString();
    }
    if (string.isEmpty()) {
        return QStringLiteral("");
    }
    return HVXStringWithUTF8(QByteArray(string.toCString(true)));
}

QString HVXStringWithUTF8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end, such as a lone byte C3, count as an error
    // instead of being held for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return QString();
    }
    // Empty input must not look like invalid input to the callers.
    if (text.isNull()) {
        return QStringLiteral("");
    }
    return text;
}

namespace {
// The characters of Windows-1252's bytes 0x80 to 0x9F; 0 for the unassigned ones.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Windows-1252 byte of the character, or none.
std::optional<char> windows1252Byte(QChar character) {
    const char16_t code = character.unicode();
    for (int i = 0; i < 32; ++i) {
        if (kWindows1252High[i] == code) {
            return char(0x80 + i);
        }
    }
    // A code from 0x80 to 0x9F stands for itself only where the table has no character: U+0081
    // gives byte 81, but U+0080 gives none, as byte 80 is the euro sign.
    const bool inHigh = code >= 0x80 && code < 0xA0;
    if (code < 0x100 && (!inHigh || kWindows1252High[code - 0x80] == 0)) {
        return char(code);
    }
    return std::nullopt;
}
}  // namespace

QString HVXStringWithLegacyText(const QByteArray& bytes) {
    const QString utf8 = HVXStringWithUTF8(bytes);
    if (!utf8.isNull()) {
        return utf8;
    }
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Unsigned, because a negative char would miss the range test. Byte 93 becomes U+201C,
        // while the unassigned 81 stays U+0081.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const bool inHigh = byte >= 0x80 && byte < 0xA0 && kWindows1252High[byte - 0x80] != 0;
        text[i] = QChar(inHigh ? kWindows1252High[byte - 0x80] : char16_t(byte));
    }
    return text;
}

bool HVXTagIsEightBitText(const QByteArray& bytes) { return HVXStringWithUTF8(bytes).isNull(); }

QByteArray HVXTagTextBytes(const QString& text, bool eightBit) {
    if (!eightBit) {
        return text.toUtf8();
    }
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar character : text) {
        const std::optional<char> byte = windows1252Byte(character);
        // One character without a byte sends the whole text to UTF-8, so the result never mixes
        // encodings.
        if (!byte) {
            return text.toUtf8();
        }
        bytes.append(*byte);
    }
    return bytes;
}

TagLib::String HVXTagLibString(const QString& string) {
    // Without this test a null string would turn into an empty value.
    if (string.isNull()) {
        return HVXTagLibNullString();
    }
    return TagLib::String(string.toUtf8().toStdString(), TagLib::String::UTF8);
}

// TagLib 1.13 deprecates its null string but still hands it out from its getters; the readers
// must tell it apart from an empty value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TagLib::String HVXTagLibNullString() { return TagLib::String::null; }

bool HVXTagLibStringIsNull(const TagLib::String& string) { return string.isNull(); }
#pragma GCC diagnostic pop

qint64 HVXTagIntegerValue(const QString& text) { return HVXIntegerValue(text); }

QByteArray HVXTagDecimalText(qint64 value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room. It writes no terminator, hence the explicit length.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, result.ptr - buffer);
}
