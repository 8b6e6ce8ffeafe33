#include "HVXJSONWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>

namespace {

// Qt keeps integral doubles up to this magnitude as integers.
constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53
constexpr int kIndentWidth = 4;

class Writer {
public:
    std::string text;

    void value(const QVariant& value, int depth) {
        switch (value.typeId()) {
            case QMetaType::UnknownType:
            case QMetaType::Nullptr:
                text += "null";
                return;
            case QMetaType::Bool:
                text += value.toBool() ? "true" : "false";
                return;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
                integer(value.toLongLong());
                return;
            case QMetaType::ULongLong: {
                const quint64 unsignedValue = value.toULongLong();
                if (unsignedValue <= quint64(std::numeric_limits<qint64>::max())) {
                    integer(qint64(unsignedValue));
                } else {
                    number(double(unsignedValue));
                }
                return;
            }
            case QMetaType::Double:
                number(value.toDouble());
                return;
            case QMetaType::Float:
                number(double(value.toFloat()));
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
                json(QJsonValue::fromVariant(value), depth);
        }
    }

    void object(const QVariantMap& map, int depth) {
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
            this->value(value.toVariant(), depth);
        }
    }

    // "{", the members one a line and indented, then "}" at the container's own indent.
    template <typename Iterator, typename WriteMember>
    void container(char open, char close, Iterator begin, Iterator end, int depth,
                   WriteMember writeMember) {
        text += open;
        text += '\n';
        for (Iterator member = begin; member != end; ++member) {
            if (member != begin) text += ",\n";
            text.append(size_t(kIndentWidth * (depth + 1)), ' ');
            writeMember(member);
        }
        if (begin != end) text += '\n';
        text.append(size_t(kIndentWidth * depth), ' ');
        text += close;
    }

    void member(const QString& key) {
        string(key);
        text += ": ";
    }

    void integer(qint64 value) {
        char digits[24];
        text.append(digits, std::to_chars(std::begin(digits), std::end(digits), value).ptr);
    }

    void number(double value) {
        if (!std::isfinite(value)) {
            text += "null";
            return;
        }
        if (std::trunc(value) == value && std::fabs(value) <= kLargestExactInteger) {
            integer(qint64(value));
            return;
        }
        // Shortest round-trip digits as "-d.ddde+XX"; split into the digits and the exponent.
        char scientific[32];
        const char* const end = std::to_chars(std::begin(scientific), std::end(scientific), value,
                                              std::chars_format::scientific)
                                    .ptr;
        const char* cursor = scientific;
        if (*cursor == '-') {
            text += '-';
            ++cursor;
        }
        const char* const exponentMark = std::find(cursor, end, 'e');
        char digits[20];
        int count = 0;
        for (; cursor != exponentMark; ++cursor) {
            if (*cursor != '.') digits[count++] = *cursor;
        }
        const char* const exponentStart = exponentMark + (exponentMark[1] == '+' ? 2 : 1);
        int exponent = 0;
        std::from_chars(exponentStart, end, exponent);
        shorterForm(digits, count, exponent);
    }

    // Decimal form unless the exponent form ("d.ddde+XX", at least two exponent digits) is
    // shorter.
    void shorterForm(const char* digits, int count, int exponent) {
        const int integerDigits = exponent + 1;
        const int decimalLength = integerDigits <= 0      ? 2 - integerDigits + count
                                  : integerDigits < count ? count + 1
                                                          : integerDigits;
        const int exponentDigits = std::abs(exponent) >= 100 ? 3 : 2;
        const int exponentLength = count + (count > 1 ? 1 : 0) + 2 + exponentDigits;
        if (decimalLength <= exponentLength) {
            if (integerDigits <= 0) {
                text += "0.";
                text.append(size_t(-integerDigits), '0');
                text.append(digits, size_t(count));
            } else if (integerDigits < count) {
                text.append(digits, size_t(integerDigits));
                text += '.';
                text.append(digits + integerDigits, size_t(count - integerDigits));
            } else {
                text.append(digits, size_t(count));
                text.append(size_t(integerDigits - count), '0');
            }
            return;
        }
        text += digits[0];
        if (count > 1) {
            text += '.';
            text.append(digits + 1, size_t(count - 1));
        }
        text += exponent < 0 ? "e-" : "e+";
        if (std::abs(exponent) < 10) text += '0';
        integer(std::abs(exponent));
    }

    void string(const QString& value) {
        text += '"';
        const char16_t* const units = reinterpret_cast<const char16_t*>(value.utf16());
        const qsizetype count = value.size();
        for (qsizetype i = 0; i < count; ++i) {
            const char16_t unit = units[i];
            if (unit < 0x80) {
                ascii(char(unit));
            } else if (unit < 0x800) {
                text += char(0xC0 | (unit >> 6));
                text += char(0x80 | (unit & 0x3F));
            } else if (QChar::isHighSurrogate(unit) && i + 1 < count &&
                       QChar::isLowSurrogate(units[i + 1])) {
                const char32_t point = QChar::surrogateToUcs4(unit, units[++i]);
                text += char(0xF0 | (point >> 18));
                text += char(0x80 | ((point >> 12) & 0x3F));
                text += char(0x80 | ((point >> 6) & 0x3F));
                text += char(0x80 | (point & 0x3F));
            } else if (QChar::isSurrogate(unit)) {
                unicodeEscape(unit);
            } else {
                text += char(0xE0 | (unit >> 12));
                text += char(0x80 | ((unit >> 6) & 0x3F));
                text += char(0x80 | (unit & 0x3F));
            }
        }
        text += '"';
    }

    void ascii(char character) {
        switch (character) {
            case '"':
                text += "\\\"";
                return;
            case '\\':
                text += "\\\\";
                return;
            case '\b':
                text += "\\b";
                return;
            case '\f':
                text += "\\f";
                return;
            case '\n':
                text += "\\n";
                return;
            case '\r':
                text += "\\r";
                return;
            case '\t':
                text += "\\t";
                return;
            default:
                if (character < 0x20) {
                    unicodeEscape(char16_t(character));
                } else {
                    text += character;
                }
        }
    }

    void unicodeEscape(char16_t unit) {
        static constexpr char kHexDigits[] = "0123456789abcdef";
        text += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) text += kHexDigits[(unit >> shift) & 0xF];
    }
};

}  // namespace

QByteArray HVXJSONWriter::indentedData(const QVariantMap& object) {
    Writer writer;
    writer.object(object, 0);
    writer.text += '\n';
    return QByteArray(writer.text.data(), qsizetype(writer.text.size()));
}
