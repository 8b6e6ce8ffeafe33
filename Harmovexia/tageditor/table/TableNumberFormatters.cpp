/*
 * Converts between cell values and whole-number texts, and wraps the texts with a font and
 * highlights for drawing. The variants differ in font, highlights and treatment of zero, but share
 * the base's plain conversion. A null text means "no number" and becomes an absent result, whereas
 * an empty but non-null text is a valid result that shows nothing.
 */
#include "TableNumberFormatters.h"

#include <QLocale>
#include <cmath>

#include "Harmovexia/theme/HVXFonts.h"

namespace {

QLocale numberLocale() {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

}  // namespace

bool NumberFormatter::isNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
    }
}

// Truncates where the text rounds: 0.7 counts as zero here although its plain text is "1".
bool NumberFormatter::isZero(const QVariant& value) {
    return isNumber(value) && std::trunc(value.toDouble()) == 0.0;
}

QString NumberFormatter::stringForObjectValue(const QVariant& value) const {
    if (!isNumber(value)) return {};
    const double number = value.toDouble();
    // Infinity and NaN have no integer value to convert to, so they are treated like a value that
    // is no number.
    if (!std::isfinite(number)) return {};
    // Whole numbers, rounded half to even as the platform's plain number style does.
    return numberLocale().toString(qint64(std::nearbyint(number)));
}

// Empty or unreadable input gives no value instead of 0, so a typed "0" stays distinguishable from
// a failed read.
std::optional<qint64> NumberFormatter::numberForString(const QString& text) const {
    bool ok = false;
    const qint64 number = numberLocale().toLongLong(text.trimmed(), &ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

std::optional<HighlightedText> NumberFormatter::attributedStringForObjectValue(
    const QVariant& value, const QFont& defaultFont) const {
    const QString text = stringForObjectValue(value);
    if (text.isNull()) return std::nullopt;
    return HighlightedText{text, defaultFont, {}};
}

std::optional<HighlightedText> AttributableNumberFormatter::attributedStringForObjectValue(
    const QVariant& value, const QFont&) const {
    // Zero is tested before the text is made; the empty literal is not null, so the cell gets a
    // blank text and not a missing one.
    if (m_filtersZero && isZero(value)) return highlightedString(QStringLiteral(""));
    const QString text = stringForObjectValue(value);
    if (text.isNull()) return std::nullopt;
    return highlightedString(text);
}

// The ranges are applied when the text is made, so a text already handed out keeps its old
// highlights.
HighlightedText AttributableNumberFormatter::highlightedString(const QString& text) const {
    return {text, font(), searchMatchFormats(text, m_matchRanges)};
}

QFont AttributableNumberFormatter::font() {
    return HVXFonts::shared()
        .font(QStringLiteral("Jost-Book"), 15.0)
        .value_or(HVXFonts::systemFont(14.0));
}

std::optional<HighlightedText> ZeroFilteringNumberFormatter::attributedStringForObjectValue(
    const QVariant& value, const QFont& defaultFont) const {
    if (isZero(value)) return HighlightedText{QStringLiteral(""), defaultFont, {}};
    return NumberFormatter::attributedStringForObjectValue(value, defaultFont);
}
