/*
 * Restricts typing to short whole numbers while keeping the typed text itself as the value;
 * validate() relies on isPartialStringValid(), and the two conversions check nothing.
 */
#include "HVXTempoFieldFormatter.h"

namespace {

constexpr int kMaximumDigits = 3;  // whole tempos below 1000

// QChar::isDigit() would also accept the digits of other scripts.
bool isASCIIDigit(QChar character) {
    return character >= QLatin1Char('0') && character <= QLatin1Char('9');
}

}  // namespace

HVXTempoFieldFormatter::HVXTempoFieldFormatter(QObject* parent) : QValidator(parent) {}

QString HVXTempoFieldFormatter::stringForObjectValue(const QVariant& value) const {
    return value.toString();
}

bool HVXTempoFieldFormatter::getObjectValue(QVariant* objectValue, const QString& string) const {
    // With a null pointer nothing is stored and the answer is still true.
    if (objectValue) *objectValue = string;
    return true;
}

bool HVXTempoFieldFormatter::isPartialStringValid(const QString& partialString) const {
    for (const QChar character : partialString) {
        if (!isASCIIDigit(character)) return false;
    }
    // The size check lets a lone "0" pass and keeps front() away from an empty text.
    if (partialString.size() > 1 && partialString.front() == QLatin1Char('0')) return false;
    return partialString.size() <= kMaximumDigits;
}

QValidator::State HVXTempoFieldFormatter::validate(QString& input, int& position) const {
    Q_UNUSED(position);
    return isPartialStringValid(input) ? Acceptable : Invalid;
}
