/*
 * Turns numeric song values into display text. valueTransformerForName() hands out a shared object
 * by class name; each transformedValue() first rejects non-numbers with isNumber(), then values
 * outside its range, and formats the rest. Only the volume goes through roundedToTenths(), which
 * rounds decimal digits rather than the binary value.
 */
#include "HVXValueTransformers.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// Goes by the stored type, so text such as "12" and booleans fail though QVariant could convert
// them.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Float:
        case QMetaType::Double:
            return true;
        default:
            return false;
    }
}

// value rounded to one fraction digit, half to even, on its shortest decimal form: -7.25 is
// a tie, and so is 0.15 (whose nearest binary value lies just below 0.15).
double roundedToTenths(double value) {
    // The longest fixed form of a finite double takes under 330 characters.
    char buffer[400];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed)
            .ptr;
    const std::string text(buffer, end);
    const std::size_t point = text.find('.');
    if (point == std::string::npos || text.size() - point <= 2) return value;
    std::string digits = text.substr(0, point) + text[point + 1];
    const std::string rest = text.substr(point + 2);
    // A tie is a lone 5 after the kept digit. For 7.25 digits is "72" and rest "5"; 2 is even, so
    // it stays 7.2. For 0.15 digits is "01"; 1 is odd, so it becomes 0.2.
    const bool tie = rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
    const bool roundUp = tie ? (digits.back() - '0') % 2 == 1 : rest[0] >= '5';
    if (roundUp) {
        // Carries through nines: 9.96 gives "99", then "00", then "100", read back as 10.0.
        std::size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0)
            digits.insert(0, 1, '1');
        else
            ++digits[i - 1];
    }
    digits.insert(digits.size() - 1, 1, '.');
    double rounded = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), rounded);
    return std::signbit(value) ? -rounded : rounded;
}

}  // namespace

const HVXValueTransformer* HVXValueTransformer::valueTransformerForName(const QString& name) {
    // Built on first use and kept for the whole run; callers must not delete them.
    static const HVXTagYearTransformer year;
    static const HVXBitrateTransformer bitrate;
    static const HVXVolumeTransformer volume;
    if (name == QLatin1String("HVXTagYearTransformer")) return &year;
    if (name == QLatin1String("HVXBitrateTransformer")) return &bitrate;
    if (name == QLatin1String("HVXVolumeTransformer")) return &volume;
    return nullptr;
}

QVariant HVXTagYearTransformer::transformedValue(const QVariant& value) const {
    if (!isNumber(value)) return {};
    const double year = value.toDouble();
    // The upper bound keeps the conversion to an integer defined.
    if (!(year > 0) || year >= 9.0e18 || std::trunc(year) != year) return {};
    // Converted from the variant, not from the double, so integers above 2^53 keep their exact
    // digits.
    return QString::number(value.toLongLong());
}

QVariant HVXBitrateTransformer::transformedValue(const QVariant& value) const {
    if (!isNumber(value)) return {};
    const double bitrate = std::trunc(value.toDouble());
    if (!std::isfinite(bitrate)) return {};
    // 320000 gives 320 and 500 gives 1, but 499 gives 0 and so no text.
    const double kilobits = std::round(bitrate / 1000.0);
    if (!(kilobits > 0)) return {};
    return QString::number(kilobits, 'f', 0) + QStringLiteral(" kbps");
}

QVariant HVXVolumeTransformer::transformedValue(const QVariant& value) const {
    if (!isNumber(value)) return {};
    const double volume = value.toDouble();
    if (!std::isfinite(volume)) return {};
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(roundedToTenths(volume), 'f', 1) + QStringLiteral(" dB");
}
