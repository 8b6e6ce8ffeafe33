/*
 * Reduces a QVariant to one of a few kinds and converts it by a rule for that kind, so the public
 * readers agree on which types count as numbers. Text is scanned by hand, since Qt's own
 * conversions reject a string with trailing words. Doubles are range-checked before they are cast
 * to integers, because an out-of-range cast is undefined in C++. The float reading narrows the
 * double one, and the unsigned reading falls back on the signed one for the kinds it does not
 * treat itself.
 */
#include "HVXValueAccessors.h"

#include <locale.h>
#include <stdlib.h>

#include <QString>
#include <cmath>
#include <limits>
#include <string>

namespace {

enum class Kind { None, Boolean, Signed, Unsigned, Floating, Text };

Kind kindOf(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
            return Kind::Boolean;
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::SChar:
            return Kind::Signed;
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            return Kind::Unsigned;
        case QMetaType::Double:
        case QMetaType::Float:
            return Kind::Floating;
        case QMetaType::QString:
            return Kind::Text;
        // Lists, maps, null and invalid values end here, and the readers turn them into 0 or
        // false.
        default:
            return Kind::None;
    }
}

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool isSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

locale_t cLocale() {
    // Created once and kept for the life of the process. Parsing with it keeps "." as the decimal
    // point whatever locale the user has set.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// The leading decimal number of a text (white space, sign, digits, fraction, exponent); 0 when
// the text does not begin with one.
double leadingDouble(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isSpace(text[i].unicode())) {
        ++i;
    }
    std::string number;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        number += char(text[i++].unicode());
    }
    bool digits = false;
    for (; i < n && isDigit(text[i].unicode()); ++i, digits = true) {
        number += char(text[i].unicode());
    }
    if (i < n && text[i] == u'.') {
        number += '.';
        for (++i; i < n && isDigit(text[i].unicode()); ++i, digits = true) {
            number += char(text[i].unicode());
        }
    }
    // A sign or a point alone is no number, so "-" and "." give 0, while ".5" and "5." are
    // accepted because one side has a digit.
    if (!digits) {
        return 0.0;
    }
    if (i + 1 < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        // The exponent is gathered apart and joined only once a digit follows it, so "7e" and
        // "7e+" read as 7 and "1.5e3x" as 1500.
        std::string exponent = "e";
        if (text[j] == u'+' || text[j] == u'-') {
            exponent += char(text[j++].unicode());
        }
        if (j < n && isDigit(text[j].unicode())) {
            for (; j < n && isDigit(text[j].unicode()); ++j) {
                exponent += char(text[j].unicode());
            }
            number += exponent;
        }
    }
    return strtod_l(number.c_str(), nullptr, cLocale());
}

// The leading integer of a text (white space, sign, digits), saturated to 64 bits.
qint64 leadingInteger(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isSpace(text[i].unicode())) {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i++] == u'-';
    }
    quint64 magnitude = 0;
    // This is 2^63, the magnitude of the smallest qint64 and one more than the largest.
    constexpr quint64 kLimit = quint64(std::numeric_limits<qint64>::max()) + 1;
    for (; i < n && isDigit(text[i].unicode()); ++i) {
        const quint64 digit = quint64(text[i].unicode() - u'0');
        // The test comes before the multiplication so the product cannot overflow. From
        // 922337203685477580 a further digit 9 gives 9223372036854775809, which is cut to kLimit;
        // once there, the value stays there for all remaining digits.
        magnitude = magnitude > kLimit / 10 ? kLimit : std::min(magnitude * 10 + digit, kLimit);
    }
    if (negative) {
        // 2^63 does not fit in a qint64, so it cannot be converted and then negated; the minimum
        // is returned directly.
        return magnitude == kLimit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    }
    return qint64(std::min(magnitude, kLimit - 1));
}

qint64 truncatedInteger(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // The bound is 2^63 itself, which a double holds exactly; the largest qint64 would round up to
    // it.
    if (value >= 9223372036854775808.0) {
        return std::numeric_limits<qint64>::max();
    }
    if (value <= -9223372036854775808.0) {
        return std::numeric_limits<qint64>::min();
    }
    return qint64(value);
}

}  // namespace

double HVXDoubleValue(const QVariant& value) {
    switch (kindOf(value)) {
        case Kind::Boolean:
            return value.toBool() ? 1.0 : 0.0;
        case Kind::Signed:
            return double(value.toLongLong());
        case Kind::Unsigned:
            return double(value.toULongLong());
        case Kind::Floating:
            return value.toDouble();
        case Kind::Text:
            return leadingDouble(value.toString());
        case Kind::None:
            break;
    }
    return 0.0;
}

float HVXFloatValue(const QVariant& value) { return float(HVXDoubleValue(value)); }

qint64 HVXIntegerValue(const QVariant& value) {
    switch (kindOf(value)) {
        case Kind::Boolean:
            return value.toBool() ? 1 : 0;
        case Kind::Signed:
            return value.toLongLong();
        case Kind::Unsigned:
            return qint64(value.toULongLong());
        case Kind::Floating:
            return truncatedInteger(value.toDouble());
        case Kind::Text:
            // Only leading digits count, so "3.9" reads as 3 and "1e3" as 1, although
            // HVXDoubleValue reads the latter as 1000.
            return leadingInteger(value.toString());
        case Kind::None:
            break;
    }
    return 0;
}

quint64 HVXUnsignedIntegerValue(const QVariant& value) {
    switch (kindOf(value)) {
        case Kind::Unsigned:
            return value.toULongLong();
        case Kind::Floating: {
            const double number = value.toDouble();
            if (number >= 18446744073709551616.0) {
                return std::numeric_limits<quint64>::max();
            }
            // Values from 2^63 up to 2^64 fit only the unsigned type; truncatedInteger would cap
            // them at 2^63 - 1.
            if (number >= 9223372036854775808.0) {
                return quint64(number);
            }
            // Negative numbers truncate first and then wrap: -1.5 becomes -1 and then 2^64 - 1.
            // NaN fails both tests above and arrives here as 0.
            return quint64(truncatedInteger(number));
        }
        default:
            return quint64(HVXIntegerValue(value));
    }
}

bool HVXBoolValue(const QVariant& value) {
    switch (kindOf(value)) {
        case Kind::Boolean:
            return value.toBool();
        case Kind::Signed:
            return value.toLongLong() != 0;
        case Kind::Unsigned:
            return value.toULongLong() != 0;
        case Kind::Floating:
            return value.toDouble() != 0.0;
        case Kind::Text: {
            const QString text = value.toString();
            qsizetype i = 0;
            while (i < text.size() && isSpace(text[i].unicode())) {
                ++i;
            }
            if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
                ++i;
            }
            // Skipping zeros lets "007" be judged by its 7. "0.5" stops at the point and reads as
            // false, although its double reading is not 0.
            while (i < text.size() && text[i] == u'0') {
                ++i;
            }
            // Empty text, or text used up by spaces, a sign and zeros, ends here, before the index
            // below would run past the end.
            if (i == text.size()) {
                return false;
            }
            const char16_t c = text[i].unicode();
            return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
        }
        case Kind::None:
            break;
    }
    return false;
}
