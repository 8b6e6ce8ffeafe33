#include "HVXVersionCompare.h"

#include <QStringView>

namespace {

HVXVersionCharacterKind kindOf(QChar c) {
    if (c == u'.') return HVXVersionSeparator;
    if (c.category() == QChar::Number_DecimalDigit) return HVXVersionDigit;
    if (c.isSpace() || c.isPunct()) return HVXVersionSeparator;
    return HVXVersionOther;
}

// Walks a version string token by token without copying it.
class Tokens {
public:
    explicit Tokens(QStringView string) : m_string(string) {}

    // The next token and its kind; false at the end.
    bool next(QStringView* token, HVXVersionCharacterKind* kind) {
        if (m_at >= m_string.size()) return false;
        const qsizetype start = m_at;
        *kind = kindOf(m_string[m_at++]);
        if (*kind != HVXVersionSeparator) {
            while (m_at < m_string.size() && kindOf(m_string[m_at]) == *kind) ++m_at;
        }
        *token = m_string.mid(start, m_at - start);
        return true;
    }

private:
    QStringView m_string;
    qsizetype m_at = 0;
};

// Digit runs are compared numerically; runs too long for 64 bits compare by length first.
int compareNumbers(QStringView a, QStringView b) {
    bool okA = false;
    bool okB = false;
    const qint64 x = a.toLongLong(&okA);
    const qint64 y = b.toLongLong(&okB);
    if (okA && okB) return x < y ? -1 : (x > y ? 1 : 0);
    while (a.size() > 1 && a.front() == u'0') a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0') b = b.mid(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Positive when the token x is the newer, negative when y is.
int compareTokens(QStringView x, HVXVersionCharacterKind kx, QStringView y,
                  HVXVersionCharacterKind ky) {
    if (kx != ky) {
        if (kx == HVXVersionOther) return -1;
        if (ky == HVXVersionOther) return 1;
        return kx == HVXVersionDigit ? 1 : -1;
    }
    if (kx == HVXVersionOther) return x.compare(y);
    if (kx == HVXVersionDigit) return compareNumbers(x, y);
    return 0;
}

}  // namespace

HVXVersionCharacterKind hvx_typeOfCharacter(const QString& string) {
    if (string.isEmpty()) return HVXVersionOther;
    if (string == QStringLiteral(".")) return HVXVersionSeparator;
    return kindOf(string.front());
}

QStringList hvx_splitVersionString(const QString& string) {
    QStringList tokens;
    Tokens walk(string);
    QStringView token;
    HVXVersionCharacterKind kind;
    while (walk.next(&token, &kind)) tokens.append(token.toString());
    return tokens;
}

HVXComparisonResult hvx_versionStringCompare(const QString& a, const QString& b) {
    Tokens x(a);
    Tokens y(b);
    QStringView tx, ty;
    HVXVersionCharacterKind kx, ky;
    // Positive when a is newer.
    int newer = 0;
    for (;;) {
        const bool hasX = x.next(&tx, &kx);
        const bool hasY = y.next(&ty, &ky);
        if (!hasX && !hasY) break;
        if (hasX != hasY) {
            // The longer version is older only when its first extra token is text.
            const bool longerIsNewer = (hasX ? kx : ky) != HVXVersionOther;
            newer = (hasX == longerIsNewer) ? 1 : -1;
            break;
        }
        newer = compareTokens(tx, kx, ty, ky);
        if (newer != 0) break;
    }
    if (newer > 0) return HVXOrderedAscending;
    if (newer < 0) return HVXOrderedDescending;
    return HVXOrderedSame;
}
