/*
 * Translates between key indexes and their written names, and recognises texts that look like a
 * key, a tempo or an energy level. One constant table drives the key side: a key's index is its
 * row, majors fill rows 0 to 11 and minors rows 12 to 23 in the same order of root notes. Index
 * lookups compare exactly, while the recognisers trim blanks and ignore ASCII case for table
 * names. Lookups that fail return HVXNotFound, which the functions taking an index accept, whereas
 * other indexes outside the table trip an assertion.
 */
#include "HVXKeyTable.h"

#include <locale.h>
#include <stdlib.h>

#include <QLatin1StringView>
#include <QStringView>
#include <array>
#include <climits>
#include <cstring>

#include "platform/assert/HVXAssert.h"

namespace {

constexpr qint64 nkeys = HVXNumberOfKeys;
constexpr int kColumns = 5;

// Row after row: entry = row * 5 + notation. Every string is ASCII and occurs in one row only.
constexpr std::array<const char*, nkeys* kColumns> key_table = {
    "11B", "A Major",       "A Major",       "A",   "A",    //
    "6B",  "B-flat Major",  "A-sharp Major", "Bb",  "A#",   //
    "1B",  "B Major",       "B Major",       "B",   "B",    //
    "8B",  "C Major",       "C Major",       "C",   "C",    //
    "3B",  "D-flat Major",  "C-sharp Major", "Db",  "C#",   //
    "10B", "D Major",       "D Major",       "D",   "D",    //
    "5B",  "E-flat Major",  "D-sharp Major", "Eb",  "D#",   //
    "12B", "E Major",       "E Major",       "E",   "E",    //
    "7B",  "F Major",       "F Major",       "F",   "F",    //
    "2B",  "F-sharp Major", "F-sharp Major", "Gb",  "F#",   //
    "9B",  "G Major",       "G Major",       "G",   "G",    //
    "4B",  "A-flat Major",  "G-sharp Major", "Ab",  "G#",   //
    "8A",  "A Minor",       "A Minor",       "Am",  "Am",   //
    "3A",  "B-flat Minor",  "A-sharp Minor", "Bbm", "A#m",  //
    "10A", "B Minor",       "B Minor",       "Bm",  "Bm",   //
    "5A",  "C Minor",       "C Minor",       "Cm",  "Cm",   //
    "12A", "D-flat Minor",  "C-sharp Minor", "Dbm", "C#m",  //
    "7A",  "D Minor",       "D Minor",       "Dm",  "Dm",   //
    "2A",  "E-flat Minor",  "D-sharp Minor", "Ebm", "D#m",  //
    "9A",  "E Minor",       "E Minor",       "Em",  "Em",   //
    "4A",  "F Minor",       "F Minor",       "Fm",  "Fm",   //
    "11A", "G-flat Minor",  "F-sharp Minor", "Gbm", "F#m",  //
    "6A",  "G Minor",       "G Minor",       "Gm",  "Gm",   //
    "1A",  "A-flat Minor",  "G-sharp Minor", "Abm", "G#m",  //
};

// Longer texts cannot equal any table string, which keeps the tests cheap on long tag fields.
constexpr qsizetype kLongestEntry = 13;

// Does no range check of its own, so callers must have bounded both arguments.
const char* entry(qint64 row, quint64 notation) { return key_table[row * kColumns + notation]; }

// Only A to Z are folded, so a non-ASCII character can never come to equal a table character.
char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool equalsIgnoringAsciiCase(QStringView text, const char* ascii) {
    const qsizetype length = qsizetype(std::strlen(ascii));
    if (text.size() != length) {
        return false;
    }
    for (qsizetype i = 0; i < length; ++i) {
        if (asciiLower(text[i].unicode()) != asciiLower(char16_t(ascii[i]))) {
            return false;
        }
    }
    return true;
}

// The table string is the one searched and text is the part looked for: "c maj" is found in "C
// Major". An empty text is refused because it would otherwise match every entry.
bool containsIgnoringAsciiCase(const char* ascii, QStringView text) {
    const qsizetype length = qsizetype(std::strlen(ascii));
    if (text.isEmpty() || text.size() > length) {
        return false;
    }
    for (qsizetype start = 0; start + text.size() <= length; ++start) {
        bool match = true;
        for (qsizetype i = 0; i < text.size() && match; ++i) {
            match = asciiLower(text[i].unicode()) == asciiLower(char16_t(ascii[start + i]));
        }
        if (match) {
            return true;
        }
    }
    return false;
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QStringView trimmed(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

locale_t cLocale() {
    // Made once on first use and kept for the life of the process; initialisation of a local
    // static is thread-safe.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// Copies a short text as ASCII into buffer; false when a character is not ASCII or is NUL, which
// the C conversions could not consume anyway.
template <size_t N>
bool toAscii(QStringView text, std::array<char, N>& buffer) {
    // A text of exactly N characters is refused too, because the terminator needs a place.
    if (size_t(text.size()) >= N) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == 0 || c > 0x7f) {
            return false;
        }
        buffer[size_t(i)] = char(c);
    }
    buffer[size_t(text.size())] = '\0';
    return true;
}

// The standard base-10 string-to-integer conversion over the whole text (leading white space
// and one sign allowed), in the C locale.
bool parseWholeInteger(QStringView text, long* value) {
    std::array<char, 8> buffer;
    if (!toAscii(text, buffer)) {
        return false;
    }
    char* end = nullptr;
    *value = strtol_l(buffer.data(), &end, 10, cLocale());
    // The first test rejects a text with no digits, where the conversion leaves end at the start;
    // the second rejects trailing characters such as the "x" in "5x".
    return end != buffer.data() && *end == '\0';
}

bool isEnergyLevelText(QStringView text) {
    long value = 0;
    // The length limit applies before parsing, so "10" passes but "010" does not, although both
    // mean 10. A sign counts as a character: "+5" passes.
    return text.size() >= 1 && text.size() <= 2 && parseWholeInteger(text, &value) && value >= 0 &&
           value <= 10;
}

// Accepts a single key or pairs joined by " or " or a slash, checking each part by recursion. "8B
// / Am or C" splits at " or " into "8B / Am" and "C", then the first part splits at the slash into
// "8B " and " Am", which match once trimmed. The parts get shorter with each split, so the
// recursion ends. An empty part matches nothing, so "8B/" is refused.
bool isKeyText(QStringView text) {
    static constexpr QStringView kOr = u" or ";
    const qsizetype orAt = text.indexOf(kOr);
    // Splits only when the separator occurs exactly once. "A or B or C" therefore stays whole and
    // fails the table test.
    if (orAt >= 0 && text.indexOf(kOr, orAt + kOr.size()) < 0) {
        return isKeyText(text.first(orAt)) && isKeyText(text.sliced(orAt + kOr.size()));
    }
    const qsizetype slashAt = text.indexOf(u'/');
    if (slashAt >= 0 && text.indexOf(u'/', slashAt + 1) < 0) {
        return isKeyText(text.first(slashAt)) && isKeyText(text.sliced(slashAt + 1));
    }
    const QStringView candidate = trimmed(text);
    if (candidate.size() <= kLongestEntry) {
        for (const char* string : key_table) {
            if (equalsIgnoringAsciiCase(candidate, string)) {
                return true;
            }
        }
    }
    // Unlike the table names, this word is compared with its case, so "all" is refused.
    return candidate == u"All";
}

// The text's integer value as the platform's intValue reads it: leading white space skipped,
// an optional sign and the digits up to the first other character; saturated to 32 bits.
qint64 intValue(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Capping at each digit keeps the 64-bit value from overflowing however long the text is.
        // The cap is one above INT_MAX so that the negative side can still reach INT_MIN; the
        // return line trims the positive side.
        value = qMin<qint64>(value * 10 + (text[i].unicode() - u'0'), qint64(INT_MAX) + 1);
    }
    return negative ? qMax<qint64>(-value, INT_MIN) : qMin<qint64>(value, INT_MAX);
}

}  // namespace

QStringList HVXKeyNames(HVXKeyNotation notation) {
    HVX_ASSERT(notation < HVXNumberOfKeyNotations);
    QStringList names;
    names.reserve(nkeys);
    for (qint64 row = 0; row < nkeys; ++row) {
        names.append(QLatin1StringView(entry(row, notation)));
    }
    return names;
}

qint64 HVXIndexForKeywheelKey(const QString& text) {
    if (text.size() > kLongestEntry) {
        return HVXNotFound;
    }
    for (qint64 row = 0; row < nkeys; ++row) {
        // The comparison is exact, so "8b" or a padded " 8B" is not found.
        if (text == QLatin1StringView(entry(row, HVXKeyNotationKeywheel))) {
            return row;
        }
    }
    return HVXNotFound;
}

qint64 HVXIndexForKey(const QString& text) {
    if (text.size() > kLongestEntry) {
        return HVXNotFound;
    }
    for (qint64 row = 0; row < nkeys; ++row) {
        for (quint64 notation = 0; notation < HVXNumberOfKeyNotations; ++notation) {
            if (text == QLatin1StringView(entry(row, notation))) {
                // The order of the search does not matter, because no string stands in two rows.
                return row;
            }
        }
    }
    return HVXNotFound;
}

qint64 HVXMajorIndexForKeywheelKey(const QString& text) {
    const qint64 row = HVXIndexForKeywheelKey(text);
    // The remainder picks the major key on the same root: "8A" is row 12, A Minor, and gives row
    // 0, A Major. This is not the key with the same wheel number, which would be "8B".
    return row == HVXNotFound ? HVXNotFound : row % 12;
}

qint64 HVXMinorIndexForKeywheelKey(const QString& text) {
    const qint64 row = HVXIndexForKeywheelKey(text);
    // The reverse step, and a minor key maps to itself: "8B" is row 3, C Major, and gives 3 + 12 =
    // 15, C Minor.
    return row == HVXNotFound ? HVXNotFound : row % 12 + 12;
}

QString HVXKeyString(qint64 keyIndex, HVXKeyNotation notation) {
    // Must come before the assertion, since HVXNotFound is an allowed argument but not a table
    // row.
    if (keyIndex == HVXNotFound) {
        return QStringLiteral("");
    }
    HVX_ASSERT(0 <= keyIndex && keyIndex < nkeys);
    HVX_ASSERT(notation < HVXNumberOfKeyNotations);
    return QLatin1StringView(entry(keyIndex, notation));
}

QString HVXKeysString(qint64 keyIndex, qint64 secondKeyIndex, HVXKeyNotation notation,
                      const QString& separator) {
    QString result = QStringLiteral("");
    // Without a main key the second key is ignored and the result is empty.
    if (keyIndex == HVXNotFound) {
        return result;
    }
    result += HVXKeyString(keyIndex, notation);
    // A second key equal to the main key adds nothing.
    if (secondKeyIndex != HVXNotFound && secondKeyIndex != keyIndex) {
        result += separator + HVXKeyString(secondKeyIndex, notation);
    }
    return result;
}

bool HVXKeyMatchesString(qint64 keyIndex, const QString& text) {
    if (keyIndex == HVXNotFound) {
        return false;
    }
    // Unsigned, so that negative indexes fail the check as well.
    const quint64 index = quint64(keyIndex);
    constexpr quint64 nkeys = HVXNumberOfKeys;
    HVX_ASSERT(index < nkeys);
    // Only these three notations are searched, and a part of a name is enough: index 3 matches
    // "major" through "C Major".
    for (quint64 notation :
         {HVXKeyNotationKeywheel, HVXKeyNotationFlatName, HVXKeyNotationSharpName}) {
        if (containsIgnoringAsciiCase(entry(index, notation), text)) {
            return true;
        }
    }
    return false;
}

bool HVXIsKeyString(const QString& text) { return isKeyText(text); }

bool HVXIsTempoString(const QString& text) {
    const QStringView candidate = trimmed(text);
    // Six characters leave room for "128.50" and always fit the buffer with its terminator.
    if (candidate.size() < 1 || candidate.size() > 6) {
        return false;
    }
    std::array<char, 8> buffer;
    if (!toAscii(candidate, buffer)) {
        return false;
    }
    char* end = nullptr;
    // The fixed C locale keeps the point as decimal separator; under a locale with a decimal
    // comma, "128.5" would stop at the point and be refused.
    const float value = strtof_l(buffer.data(), &end, cLocale());
    // The range test also turns away "nan", which fails both comparisons, and "inf".
    return end != buffer.data() && *end == '\0' && value >= 0.0f && value < 1000.0f;
}

bool HVXIsEnergyString(const QString& text) { return isEnergyLevelText(trimmed(text)); }

bool HVXIsEnergyString1(const QString& text) {
    static constexpr QStringView kPrefix = u"Energy ";
    const QStringView candidate = trimmed(text);
    // The prefix is matched with its case, so "energy 7" is refused. A bare "Energy " loses its
    // blank in trimming and no longer has the prefix.
    return candidate.startsWith(kPrefix) && isEnergyLevelText(candidate.sliced(kPrefix.size()));
}

bool HVXKeyIsCompatibleToKey(const QString& key, const QString& otherKey) {
    // "0" is compatible with every other text, even an empty one, so this test must precede the
    // length check.
    if (key == u"0" || otherKey == u"0") {
        return true;
    }
    if (key.size() < 2 || otherKey.size() < 2) {
        return false;
    }
    // Reading stops at the letter, so "12A" gives 12.
    const qint64 number = intValue(key);
    const qint64 otherNumber = intValue(otherKey);
    if (key.back() == otherKey.back()) {
        const qint64 difference = number - otherNumber;
        // Numbers sit on a circle of 12, so neighbours differ by 1, or by 11 where 12 meets 1:
        // "12A" and "1A" give 11 and are compatible, while "8A" and "10A" give -2 and are not.
        return difference == -11 || difference == -1 || difference == 0 || difference == 1 ||
               difference == 11;
    }
    // With different letters only the same number fits: "8A" goes with "8B" but not with "9B".
    return number == otherNumber;
}
