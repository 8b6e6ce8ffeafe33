/*
 * Converts whole numbers to text and text to doubles through one QLocale.
 */
#include "TagTableNumberFormatter.h"

#include <cmath>

TagTableNumberFormatter::TagTableNumberFormatter(const QLocale& locale) : m_locale(locale) {
    // One option governs writing, the other reading: in an English locale 1234 becomes "1234", and
    // "1,234" is refused.
    m_locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
}

QString TagTableNumberFormatter::stringFromNumber(qint64 number) const {
    return m_locale.toString(number);
}

std::optional<double> TagTableNumberFormatter::numberFromString(const QString& text) const {
    bool ok = false;
    const double number = m_locale.toDouble(text, &ok);
    // QLocale can read "inf" successfully, so ok alone is not enough.
    if (!ok || !std::isfinite(number)) return std::nullopt;
    return number;
}
