#include "HVXSongSearch.h"

#include <QRegularExpression>
#include <cmath>
#include <optional>

#include "Harmovexia/shell/HVXSettingsKeys.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

using Op = HVXPredicate::Operator;

const QStringList kWordFields = {
    QStringLiteral("name"),          QStringLiteral("artist"),
    QStringLiteral("displayedKey"),  QStringLiteral("tagItem.grouping"),
    QStringLiteral("tagItem.genre"), QStringLiteral("tagItem.album"),
};

HVXPredicate keyTest(const QString& key) {
    return HVXPredicate::orPredicate(
        {HVXPredicate::compare(QStringLiteral("key"), Op::Equal, key),
         HVXPredicate::compare(QStringLiteral("secondKey"), Op::Equal, key)});
}

// The finite decimal number the text starts with, after blanks: a sign, digits with a point as
// the separator, and an exponent.
std::optional<double> leadingNumber(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*([+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?))"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

HVXPredicate tempoPredicate(double x, const HVXTempoSearchSettings& settings) {
    const double t = std::floor(x + 0.5);
    const double lo = settings.adjustTempo ? double(settings.minimum) : -std::ldexp(1.0, 63);
    const double hi = settings.adjustTempo ? double(settings.maximum) : std::ldexp(1.0, 63);
    if (!std::isfinite(t) || t < lo || t > hi) return HVXPredicate::falsePredicate();
    const int reach = settings.adjustTempo ? 5 : 0;
    QList<HVXPredicate> ranges;
    for (int k = -reach; k <= reach; ++k) {
        ranges.append(
            HVXPredicate::compare(QStringLiteral("tempo"), Op::Between,
                                  QVariantList{std::ldexp(t - 0.5, k), std::ldexp(t + 0.499, k)}));
    }
    return HVXPredicate::orPredicate(ranges);
}

HVXPredicate wordTest(const QString& word) {
    QList<HVXPredicate> fields;
    for (const QString& field : kWordFields) {
        fields.append(HVXPredicate::compare(
            field, Op::Contains, word,
            HVXPredicate::CaseInsensitive | HVXPredicate::DiacriticInsensitive));
    }
    fields.append(HVXPredicate::compare(QStringLiteral("tagItem.year"), Op::Equal, word));
    return HVXPredicate::orPredicate(fields);
}

HVXPredicate wordsPredicate(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[ -]"));
    QStringList words = text.split(separators, Qt::SkipEmptyParts);
    words.removeDuplicates();  // a repeated word tests the same as once
    QList<HVXPredicate> tests;
    for (const QString& word : words) tests.append(wordTest(word));
    return HVXPredicate::andPredicate(tests);
}

}  // namespace

HVXTempoSearchSettings HVXTempoSearchSettings::fromDefaults(const HVXUserDefaults& defaults) {
    return {defaults.boolForKey(HVXAdjustTempoKey), defaults.integerForKey(HVXTempoMinimumKey),
            defaults.integerForKey(HVXTempoMaximumKey)};
}

std::optional<HVXPredicate> HVXSongSearchPredicate(const QStringList& selectedKeys,
                                                   const QString& text,
                                                   const HVXTempoSearchSettings& tempo) {
    QList<HVXPredicate> parts;
    for (const QString& key : selectedKeys) {
        if (!key.isEmpty()) parts.append(keyTest(key));
    }
    if (!text.isEmpty()) {
        if (const std::optional<double> number = leadingNumber(text)) {
            parts.append(tempoPredicate(*number, tempo));
        }
        parts.append(wordsPredicate(text));
    }
    if (parts.isEmpty()) return std::nullopt;
    if (parts.size() == 1) return parts.first();
    return HVXPredicate::orPredicate(parts);
}
