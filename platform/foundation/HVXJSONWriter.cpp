/*
 * Turns a QVariantMap into indented UTF-8 JSON. A single Writer walks the values recursively,
 * handing the depth down, and appends every piece to one growing buffer. Types without a case of
 * their own are converted to QJsonValue, whose leaves come back to the same dispatch. A number
 * that is not finite writes nothing and clears a flag, which is checked after the whole walk to
 * decide whether there is a result.
 */
#include "HVXJSONWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>

namespace {

// Qt keeps integral doubles up to this magnitude as integers.
constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53
constexpr int kIndentWidth = 4;
// Room for any number: "-d.ddddddddddddddddde-308" or a 64-bit integer.
constexpr int kLongestNumber = 32;

// Writes value's shortest round-trip digits at out, in the shorter of decimal and exponent form
// ("d.ddde+XX", at least two exponent digits; decimal on a tie); returns the end.
char* writeShortest(double value, char* out) {
    // The standard's shortest form is the same below 2^53; above, its decimal form would spell
    // out the exact integer where Qt pads the shortest digits with zeros.
    if (std::fabs(value) < kLargestExactInteger) {
        return std::to_chars(out, out + kLongestNumber, value).ptr;
    }
    // The digits are taken from the scientific form and laid out again. For 2^60 it is
    // 1.152921504606847e+18: 16 digits and exponent 18.
    char scientific[kLongestNumber];
    const char* const end = std::to_chars(std::begin(scientific), std::end(scientific), value,
                                          std::chars_format::scientific)
                                .ptr;
    const char* cursor = scientific;
    if (*cursor == '-') *out++ = *cursor++;
    // The mantissa is "d" or "d.ddd": a leading digit and the fraction's digits.
    const char* const exponentMark = std::find(cursor, end, 'e');
    const char leading = cursor[0];
    // A single digit has no point after it; this pointer is then past the 'e', but the count below
    // is 0, so nothing is read through it.
    const char* const fraction = cursor + 2;
    const int fractionCount = exponentMark > cursor + 1 ? int(exponentMark - fraction) : 0;
    const int count = 1 + fractionCount;
    int exponent = 0;
    // from_chars accepts a minus sign but no plus, so a plus has to be skipped.
    std::from_chars(exponentMark + (exponentMark[1] == '+' ? 2 : 1), end, exponent);

    const int integerDigits = exponent + 1;
    // For 2^60 there are 19 integer digits but only 16 significant ones, so the decimal length is
    // 19.
    const int decimalLength = integerDigits <= 0      ? 2 - integerDigits + count
                              : integerDigits < count ? count + 1
                                                      : integerDigits;
    const int exponentDigits = std::abs(exponent) >= 100 ? 3 : 2;
    // The 2 stands for the 'e' and the exponent's sign. 2^60 needs 16 + 1 + 2 + 2 = 21 characters,
    // so the decimal form of 19 wins; 1e20 needs 5 against 21 and keeps its exponent.
    const int exponentLength = count + (count > 1 ? 1 : 0) + 2 + exponentDigits;
    if (decimalLength <= exponentLength) {
        if (integerDigits <= 0) {
            *out++ = '0';
            *out++ = '.';
            out = std::fill_n(out, -integerDigits, '0');
            *out++ = leading;
            return std::copy_n(fraction, fractionCount, out);
        }
        *out++ = leading;
        if (integerDigits < count) {
            out = std::copy_n(fraction, integerDigits - 1, out);
            *out++ = '.';
            return std::copy_n(fraction + integerDigits - 1, count - integerDigits, out);
        }
        out = std::copy_n(fraction, fractionCount, out);
        // Zeros fill the places after the significant digits: 2^60 ends as 1152921504606847000.
        return std::fill_n(out, integerDigits - count, '0');
    }
    out = std::copy(cursor, exponentMark, out);
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    // Keeps the exponent at two digits or more.
    if (std::abs(exponent) < 10) *out++ = '0';
    return std::to_chars(out, out + exponentDigits, std::abs(exponent)).ptr;
}

// A byte array written through a raw cursor; it grows in place (realloc), so a large document is
// neither copied while it grows nor at the end.
class Output {
public:
    // Room for count more bytes at the end; advance() takes what was written there.
    char* room(qsizetype count) {
        // Growing may move the buffer, so a pointer from room() holds only until the next call
        // that adds text.
        if (m_used + count > m_bytes.size()) grow(count);
        return m_data + m_used;
    }
    // The end must lie in the space the latest room() returned, since the used length is measured
    // from the buffer's start.
    void advance(char* end) { m_used = end - m_data; }

    void append(char character) {
        *room(1) = character;
        ++m_used;
    }
    void append(std::string_view characters) {
        std::memcpy(room(qsizetype(characters.size())), characters.data(), characters.size());
        m_used += qsizetype(characters.size());
    }
    void fill(char character, qsizetype count) {
        std::memset(room(count), character, size_t(count));
        m_used += count;
    }
    // Cuts off the spare room and gives the buffer away. The cursor and length are not reset, so
    // nothing may be appended afterwards.
    QByteArray take() {
        m_bytes.truncate(m_used);
        return std::move(m_bytes);
    }

private:
    static constexpr qsizetype kFirstSize = 4096;

    void grow(qsizetype count) {
        // Doubling keeps the total cost of growing in proportion to the text. The first single
        // character gives 0 + 1 + 4096 = 4097 bytes, the next growth at least 8194.
        m_bytes.resize(std::max(2 * m_bytes.size(), m_used + count + kFirstSize));
        m_data = m_bytes.data();
    }

    QByteArray m_bytes;
    char* m_data = nullptr;
    qsizetype m_used = 0;
};

// The depth passed around is the level of the container being written, 0 for the outermost; its
// members are indented one level more.
class Writer {
public:
    Output text;
    // Set to false by number() and never back to true, so one infinity or NaN at any depth spoils
    // the whole document.
    bool allFinite = true;

    void value(const QVariant& value, int depth) {
        switch (value.typeId()) {
            case QMetaType::UnknownType:
            case QMetaType::Nullptr:
                text.append("null");
                return;
            case QMetaType::Bool:
                text.append(value.toBool() ? "true" : "false");
                return;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
                integer(value.toLongLong());
                return;
            case QMetaType::ULongLong: {
                const quint64 unsignedValue = value.toULongLong();
                // Values above the signed range go through double and may lose digits: 2^64 - 1 is
                // written as 18446744073709552000.
                if (unsignedValue <= quint64(std::numeric_limits<qint64>::max())) {
                    integer(qint64(unsignedValue));
                } else {
                    number(double(unsignedValue));
                }
                return;
            }
            // qvariant_cast reads a variant of its own type inline.
            case QMetaType::Double:
                number(qvariant_cast<double>(value));
                return;
            case QMetaType::Float:
                // Widening shows the float's exact value to double precision: 0.1f is written as
                // 0.10000000149011612.
                number(double(qvariant_cast<float>(value)));
                return;
            case QMetaType::QString:
                string(value.toString());
                return;
            case QMetaType::QVariantList: {
                const QVariantList list = value.toList();
                container('[', ']', list.cbegin(), list.cend(), depth,
                          [&](auto element) { this->value(*element, depth + 1); });
                return;
            }
            case QMetaType::QVariantMap:
                object(value.toMap(), depth);
                return;
            default:
                // A QStringList, for one, arrives here and becomes a JSON array.
                json(QJsonValue::fromVariant(value), depth);
        }
    }

    void object(const QVariantMap& map, int depth) {
        // A QVariantMap iterates in key order, so the same content gives the same text whatever
        // the order of insertion.
        container('{', '}', map.cbegin(), map.cend(), depth, [&](auto member) {
            this->member(member.key());
            value(member.value(), depth + 1);
        });
    }

private:
    void json(const QJsonValue& value, int depth) {
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            container('{', '}', object.begin(), object.end(), depth, [&](auto member) {
                this->member(member.key());
                json(member.value(), depth + 1);
            });
        } else if (value.isArray()) {
            const QJsonArray array = value.toArray();
            container('[', ']', array.begin(), array.end(), depth,
                      [&](auto element) { json(*element, depth + 1); });
        } else {
            // A leaf's variant is null, a boolean, a number or a string, each with its own case in
            // value(), so the two methods cannot call each other endlessly.
            this->value(value.toVariant(), depth);
        }
    }

    // "{", the members one a line and indented, then "}" at the container's own indent.
    template <typename Iterator, typename WriteMember>
    void container(char open, char close, Iterator begin, Iterator end, int depth,
                   WriteMember writeMember) {
        text.append(open);
        // Written for an empty container too, which therefore takes two lines, the closing bracket
        // at its own indent.
        text.append('\n');
        for (Iterator member = begin; member != end; ++member) {
            // The comma goes before every member but the first, so none trails the last.
            if (member != begin) text.append(",\n");
            text.fill(' ', kIndentWidth * (depth + 1));
            writeMember(member);
        }
        if (begin != end) text.append('\n');
        text.fill(' ', kIndentWidth * depth);
        text.append(close);
    }

    void member(const QString& key) {
        string(key);
        text.append(": ");
    }

    void integer(qint64 value) {
        char* const room = text.room(kLongestNumber);
        text.advance(std::to_chars(room, room + kLongestNumber, value).ptr);
    }

    void number(double value) {
        if (!std::isfinite(value)) {
            // The text is left incomplete at this point, so it must not be used once the flag is
            // cleared.
            allFinite = false;
        } else if (std::trunc(value) == value && std::fabs(value) <= kLargestExactInteger) {
            // Whole values take no fraction or exponent: 3.0 gives 3, 1e15 gives all its digits,
            // and negative zero gives 0.
            integer(qint64(value));
        } else {
            text.advance(writeShortest(value, text.room(kLongestNumber)));
        }
    }

    void string(const QString& value) {
        text.append('"');
        const char16_t* const units = reinterpret_cast<const char16_t*>(value.utf16());
        const qsizetype count = value.size();
        for (qsizetype i = 0; i < count; ++i) {
            const char16_t unit = units[i];
            if (unit < 0x80) {
                ascii(char(unit));
            } else if (unit < 0x800) {
                // Two bytes hold 11 bits: U+00E9 becomes C3 A9.
                text.append(char(0xC0 | (unit >> 6)));
                text.append(char(0x80 | (unit & 0x3F)));
            } else if (QChar::isHighSurrogate(unit) && i + 1 < count &&
                       QChar::isLowSurrogate(units[i + 1])) {
                // The increment consumes the low half, so the loop does not meet it again as a
                // lone surrogate.
                const char32_t point = QChar::surrogateToUcs4(unit, units[++i]);
                text.append(char(0xF0 | (point >> 18)));
                text.append(char(0x80 | ((point >> 12) & 0x3F)));
                text.append(char(0x80 | ((point >> 6) & 0x3F)));
                text.append(char(0x80 | (point & 0x3F)));
            } else if (QChar::isSurrogate(unit)) {
                unicodeEscape(unit);
            } else {
                text.append(char(0xE0 | (unit >> 12)));
                text.append(char(0x80 | ((unit >> 6) & 0x3F)));
                text.append(char(0x80 | (unit & 0x3F)));
            }
        }
        text.append('"');
    }

    void ascii(char character) {
        switch (character) {
            case '"':
                text.append("\\\"");
                return;
            case '\\':
                text.append("\\\\");
                return;
            case '\b':
                text.append("\\b");
                return;
            case '\f':
                text.append("\\f");
                return;
            case '\n':
                text.append("\\n");
                return;
            case '\r':
                text.append("\\r");
                return;
            case '\t':
                text.append("\\t");
                return;
            default:
                // string() passes only units below 0x80, so the value is not negative even where
                // char is signed. Control characters without a short form are escaped, as JSON
                // requires.
                if (character < 0x20) {
                    unicodeEscape(char16_t(character));
                } else {
                    text.append(character);
                }
        }
    }

    void unicodeEscape(char16_t unit) {
        static constexpr char kHexDigits[] = "0123456789abcdef";
        text.append("\\u");
        for (int shift = 12; shift >= 0; shift -= 4) text.append(kHexDigits[(unit >> shift) & 0xF]);
    }
};

}  // namespace

std::optional<QByteArray> HVXJSONWriter::indentedData(const QVariantMap& object) {
    Writer writer;
    writer.object(object, 0);
    // Checked only after the full walk; a partial document is dropped, not returned.
    if (!writer.allFinite) return std::nullopt;
    writer.text.append('\n');
    return writer.text.take();
}
