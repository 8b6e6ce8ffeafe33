/*
 * Ranks two version strings such as "1.9" and "1.10". Each string is cut into tokens of one
 * character kind, and the tokens are compared pair by pair until one pair differs; if none does,
 * the kind of the first surplus token decides. Digits and separators count as newer than other
 * text, so "1.0b1" ranks below "1.0". The functions keep no state between calls.
 */
#include "HVXVersionCompare.h"

namespace HVXDJ {

namespace {
HVXVersionCharacterKind kindOf(QChar c) {
    if (c == u'.') return HVXVersionSeparator;
    // Decimal digits of every script count here. Symbols such as "+" are not punctuation to Qt, so
    // they end up in HVXVersionOther with the letters.
    if (c.category() == QChar::Number_DecimalDigit) return HVXVersionDigit;
    if (c.isSpace() || c.isPunct()) return HVXVersionSeparator;
    return HVXVersionOther;
}

// Digit runs are compared numerically; runs too long for 64 bits compare by length first.
int compareNumbers(const QString& a, const QString& b) {
    bool okA = false;
    bool okB = false;
    const qint64 x = a.toLongLong(&okA);
    const qint64 y = b.toLongLong(&okB);
    if (okA && okB) return x < y ? -1 : (x > y ? 1 : 0);
    // Once leading zeros are gone, the longer run is the larger number. The last character stays,
    // so "000" becomes "0".
    QString trimmedA = a;
    QString trimmedB = b;
    while (trimmedA.size() > 1 && trimmedA.front() == u'0') trimmedA.remove(0, 1);
    while (trimmedB.size() > 1 && trimmedB.front() == u'0') trimmedB.remove(0, 1);
    if (trimmedA.size() != trimmedB.size()) return trimmedA.size() < trimmedB.size() ? -1 : 1;
    return trimmedA.compare(trimmedB);
}
}  // namespace

HVXVersionCharacterKind hvx_typeOfCharacter(const QString& string) {
    if (string.isEmpty()) return HVXVersionOther;
    if (string == QStringLiteral(".")) return HVXVersionSeparator;
    return kindOf(string.front());
}

QStringList hvx_splitVersionString(const QString& string) {
    QStringList tokens;
    if (string.isEmpty()) return tokens;
    QString open(string.front());
    HVXVersionCharacterKind previous = kindOf(string.front());
    for (qsizetype i = 1; i < string.size(); ++i) {
        const HVXVersionCharacterKind kind = kindOf(string[i]);
        // Separators never join into one token: "1..2" gives "1", ".", ".", "2".
        if (kind == previous && previous != HVXVersionSeparator) {
            open.append(string[i]);
        } else {
            tokens.append(open);
            open = QString(string[i]);
        }
        previous = kind;
    }
    tokens.append(open);
    return tokens;
}

HVXComparisonResult hvx_versionStringCompare(const QString& a, const QString& b) {
    const QStringList x = hvx_splitVersionString(a);
    const QStringList y = hvx_splitVersionString(b);
    // Positive when a is newer.
    int newer = 0;
    const qsizetype common = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < common && newer == 0; ++i) {
        const HVXVersionCharacterKind kx = hvx_typeOfCharacter(x[i]);
        const HVXVersionCharacterKind ky = hvx_typeOfCharacter(y[i]);
        if (kx != ky) {
            if (kx == HVXVersionOther) {
                newer = -1;
            } else if (ky == HVXVersionOther) {
                newer = 1;
            } else {
                // One token is a digit run and the other a separator: "1.2" is newer than "1..2".
                newer = kx == HVXVersionDigit ? 1 : -1;
            }
        } else if (kx == HVXVersionOther) {
            newer = x[i].compare(y[i]);
        } else if (kx == HVXVersionDigit) {
            newer = compareNumbers(x[i], y[i]);
        }
    }
    if (newer == 0 && x.size() != y.size()) {
        const bool aLonger = x.size() > y.size();
        const QString& extra = aLonger ? x[common] : y[common];
        // "1.0.1" is newer than "1.0", but "1.0" is newer than "1.0b1", whose surplus starts with
        // a letter.
        const bool longerIsNewer = hvx_typeOfCharacter(extra) != HVXVersionOther;
        newer = (aLonger == longerIsNewer) ? 1 : -1;
    }
    // Callers get HVXOrderedAscending when a is the newer version.
    if (newer > 0) return HVXOrderedAscending;
    if (newer < 0) return HVXOrderedDescending;
    return HVXOrderedSame;
}

}  // namespace HVXDJ
