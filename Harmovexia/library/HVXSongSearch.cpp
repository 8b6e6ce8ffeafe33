/*
 * Turns the selected keys and the typed text into search terms, which then serve in two ways: as a
 * predicate, and as a direct test on fields read and folded once per row. Parsing comes first;
 * both ways work from its result and are meant to accept the same rows, so they share one field
 * list, one set of folding options and the same tempo ranges. A row's key fields are read first
 * and its texts only when the terms hold words. The direct test then looks at those copies alone,
 * never at the row.
 */
#include "HVXSongSearch.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <optional>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

using Op = HVXPredicate::Operator;

// Used both in the predicate's comparisons and to fold words and texts ahead; were the two to
// differ, the predicate and the terms would find different rows.
constexpr int kWordOptions = HVXPredicate::CaseInsensitive | HVXPredicate::DiacriticInsensitive;

const QString kTempo = QStringLiteral("tempo");
const QString kYear = QStringLiteral("tagItem.year");
// Both wordTest and readTexts walk this list, so a field added here is searched either way.
// kTextFieldCount has to grow with it.
const std::array<QString, HVXSongSearchFields::kTextFieldCount> kWordFields = {
    QStringLiteral("name"),          QStringLiteral("artist"),
    QStringLiteral("displayedKey"),  QStringLiteral("tagItem.grouping"),
    QStringLiteral("tagItem.genre"), QStringLiteral("tagItem.album"),
};

bool isNil(const QVariant& value) { return !value.isValid() || value.isNull(); }

HVXPredicate keyTest(const QString& key) {
    return HVXPredicate::orPredicate(
        {HVXPredicate::compare(QStringLiteral("key"), Op::Equal, key),
         HVXPredicate::compare(QStringLiteral("secondKey"), Op::Equal, key)});
}

// The finite decimal number the text starts with, after blanks: a sign, digits with a point as
// the separator, and an exponent.
std::optional<double> leadingNumber(const QString& text) {
    // Only the start has to be a number: "128 techno" gives 128, and "1e" gives 1, as an exponent
    // without digits is left out of the match.
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*([+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?))"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Each range is the rounded number's own, scaled by a power of two, so that songs stored at half
// or double the tempo are found too. With adjustTempo on and 128 within the limits, k = 0 gives
// 127.5 to 128.499, k = -1 gives 63.75 to 64.2495 and k = 1 gives 255 to 256.998, out to a factor
// of 32 each way. With it off, k = 0 is the only one.
QList<std::pair<double, double>> tempoRangesAround(double x,
                                                   const HVXTempoSearchSettings& settings) {
    // Halves round up, and the limits apply to the rounded number: 79.5 passes a minimum of 80.
    const double t = std::floor(x + 0.5);
    const double lo = settings.adjustTempo ? double(settings.minimum) : -std::ldexp(1.0, 63);
    const double hi = settings.adjustTempo ? double(settings.maximum) : std::ldexp(1.0, 63);
    if (!std::isfinite(t) || t < lo || t > hi) return {};
    const int reach = settings.adjustTempo ? 5 : 0;
    QList<std::pair<double, double>> ranges;
    for (int k = -reach; k <= reach; ++k) {
        ranges.append({std::ldexp(t - 0.5, k), std::ldexp(t + 0.499, k)});
    }
    return ranges;
}

HVXPredicate tempoPredicate(const QList<std::pair<double, double>>& ranges) {
    // A number out of range matches no tempo, yet the text's words still search beside it.
    if (ranges.isEmpty()) return HVXPredicate::falsePredicate();
    QList<HVXPredicate> tests;
    for (const auto& [low, high] : ranges) {
        tests.append(HVXPredicate::compare(kTempo, Op::Between, QVariantList{low, high}));
    }
    return HVXPredicate::orPredicate(tests);
}

HVXPredicate wordTest(const QString& word) {
    QList<HVXPredicate> fields;
    for (const QString& field : kWordFields) {
        fields.append(HVXPredicate::compare(field, Op::Contains, word, kWordOptions));
    }
    // The year must equal the whole word, where the texts need only contain it: "19" does not find
    // 2019.
    fields.append(HVXPredicate::compare(kYear, Op::Equal, word));
    return HVXPredicate::orPredicate(fields);
}

// Appends the text folded as the predicate folds it; ASCII, of which only A to Z fold, in place.
void appendFolded(QString& joined, const QString& text) {
    if (!std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        joined += HVXPredicate::foldedString(text, kWordOptions);
        return;
    }
    // What was joined before is folded already, so only the part appended here is walked.
    const qsizetype start = joined.size();
    joined += text;
    QChar* folded = joined.data();
    for (qsizetype i = start; i < joined.size(); ++i) {
        const char16_t c = folded[i].unicode();
        if (c >= u'A' && c <= u'Z') folded[i] = QChar(c - u'A' + u'a');
    }
}

}  // namespace

HVXTempoSearchSettings HVXTempoSearchSettings::fromDefaults(const HVXUserDefaults& defaults) {
    return {defaults.boolForKey(HVXAdjustTempoKey), defaults.integerForKey(HVXTempoMinimumKey),
            defaults.integerForKey(HVXTempoMaximumKey)};
}

HVXSongSearchFields HVXSongSearchFields::readKeys(const Reader& read) {
    HVXSongSearchFields fields;
    const QVariant key = read(QStringLiteral("key"));
    const QVariant secondKey = read(QStringLiteral("secondKey"));
    const QVariant tempo = read(kTempo);
    if (!isNil(key)) fields.key = key.toString();
    if (!isNil(secondKey)) fields.secondKey = secondKey.toString();
    bool isNumber = false;
    const double value = tempo.toDouble(&isNumber);
    if (!isNil(tempo) && isNumber) fields.tempo = value;
    return fields;
}

void HVXSongSearchFields::readTexts(const Reader& read) {
    // The texts joined in one string made to size: a list of folded copies costs as much again.
    std::array<std::optional<QString>, kTextFieldCount> texts;
    // Starting at -1 leaves out the space the first text does not need: "Ab" and "Cde" make -1 + 3
    // + 4 = 6, the length of "ab cde". It stays negative only when every field is nil.
    qsizetype length = -1;
    for (size_t i = 0; i < kWordFields.size(); ++i) {
        const QVariant value = read(kWordFields[i]);
        if (isNil(value)) continue;
        texts[i] = value.toString();
        length += texts[i]->size() + 1;
    }
    if (length < 0) {
        foldedTexts.reset();
    } else {
        QString joined;
        joined.reserve(length);
        bool first = true;
        for (const std::optional<QString>& text : texts) {
            if (!text) continue;
            if (!std::exchange(first, false)) joined += QLatin1Char(' ');
            appendFolded(joined, *text);
        }
        foldedTexts = std::move(joined);
    }
    const QVariant tagYear = read(kYear);
    year = isNil(tagYear) ? std::nullopt : std::optional(tagYear.toString());
    // Set even when every field was nil, so that a row without texts is not taken for one still
    // unread.
    hasTexts = true;
}

HVXSongSearchTerms HVXSongSearchTerms::parse(const QStringList& selectedKeys, const QString& text,
                                             const HVXTempoSearchSettings& tempo) {
    HVXSongSearchTerms terms;
    for (const QString& key : selectedKeys) {
        // A song without a key reads as an empty string in matches, so an empty selected key would
        // match it.
        if (!key.isEmpty()) terms.keys.append(key);
    }
    if (text.isEmpty()) return terms;
    // The number's digits stay among the words as well: "128 techno" finds tempos around 128, and
    // also rows that have both "128" and "techno" in their texts or year.
    if (const std::optional<double> number = leadingNumber(text)) {
        terms.tempoRanges = tempoRangesAround(*number, tempo);
    }
    static const QRegularExpression separators(QStringLiteral("[ -]"));
    QStringList typed = text.split(separators, Qt::SkipEmptyParts);
    typed.removeDuplicates();  // a repeated word tests the same as once
    terms.words.emplace();
    for (const QString& word : typed) {
        terms.words->append({word, HVXPredicate::foldedString(word, kWordOptions)});
    }
    return terms;
}

bool HVXSongSearchTerms::matches(const HVXSongSearchFields& fields) const {
    for (const QString& key : keys) {
        if (fields.key == key || fields.secondKey == key) return true;
    }
    // Reached when no key matched; a song without a tempo can still match by its words.
    if (tempoRanges && fields.tempo) {
        const double tempo = *fields.tempo;
        for (const auto& [low, high] : *tempoRanges) {
            if (low <= tempo && tempo <= high) return true;
        }
    }
    if (!words) return false;
    return std::all_of(words->begin(), words->end(), [&](const Word& word) {
        const bool inText = fields.foldedTexts && fields.foldedTexts->contains(word.folded);
        return inText || (fields.year && *fields.year == word.typed);
    });
}

bool HVXSongSearchTerms::narrows(const HVXSongSearchTerms& earlier) const {
    // Another number means other ranges, which may take rows the earlier ones did not: going from
    // "12" to "128" usually cannot narrow.
    if (keys != earlier.keys || tempoRanges != earlier.tempoRanges) return false;
    if (!words || !earlier.words) return !words && !earlier.words;
    // A tag year reads as ASCII digits: a word with anything else matches by its text alone.
    const auto mayBeYear = [](const QString& word) {
        return std::all_of(word.begin(), word.end(),
                           [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    };
    // Each earlier word must follow from a word typed now, as "tech" does from "techno". Digits
    // are held to equality: after "mix 20", "mix 2019" can match a song by its year 2019, which
    // "20" did not.
    return std::all_of(earlier.words->begin(), earlier.words->end(), [&](const Word& before) {
        return std::any_of(words->begin(), words->end(), [&](const Word& word) {
            return word.typed == before.typed ||
                   (word.folded.contains(before.folded) && !mayBeYear(word.typed));
        });
    });
}

std::optional<HVXPredicate> HVXSongSearchTerms::predicate() const {
    QList<HVXPredicate> parts;
    for (const QString& key : keys) parts.append(keyTest(key));
    if (tempoRanges) parts.append(tempoPredicate(*tempoRanges));
    if (words) {
        QList<HVXPredicate> tests;
        for (const Word& word : *words) tests.append(wordTest(word.typed));
        parts.append(HVXPredicate::andPredicate(tests));
    }
    // Empty exactly when filters() is false, so no predicate and no filter mean the same.
    if (parts.isEmpty()) return std::nullopt;
    if (parts.size() == 1) return parts.first();
    return HVXPredicate::orPredicate(parts);
}

std::optional<HVXPredicate> HVXSongSearchPredicate(const QStringList& selectedKeys,
                                                   const QString& text,
                                                   const HVXTempoSearchSettings& tempo) {
    return HVXSongSearchTerms::parse(selectedKeys, text, tempo).predicate();
}
