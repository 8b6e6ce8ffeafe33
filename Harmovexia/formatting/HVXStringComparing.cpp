/*
 * Strips key, tempo and energy parts from separated texts, and orders texts by the value of their
 * digit runs. The two tag field functions make one pass and look only near the ends. The file name
 * function repeats a pass that searches all parts until the text stops changing. What counts as a
 * key, tempo or energy is left to the HVXIs... predicates.
 */
#include "HVXStringComparing.h"

#include <QStringList>

#include "analysis/HVXKeyTable.h"

namespace {

// The spaces belong to the separator, so a hyphen inside a word such as "Re-Edit" does not split
// it.
const QString kSeparator = QStringLiteral(" - ");

// Narrower than QString::trimmed(), which would also take line breaks.
QString trimmedOfSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

bool isEnergy(const QString& part) { return HVXIsEnergyString(part) || HVXIsEnergyString1(part); }

bool isTempoOrEnergy1(const QString& part) {
    return HVXIsTempoString(part) || HVXIsEnergyString1(part);
}

QString fileNamePass(const QString& text) {
    QStringList parts = text.split(kSeparator);
    // Without a separator nothing is removed, so a name that is just a key survives.
    if (parts.size() == 1) return text;
    // Three parts are required so that something is left once the tempo and key are gone.
    if (parts.size() >= 3 && HVXIsTempoString(parts[0]) && HVXIsKeyString(parts[1])) {
        parts.remove(0, 2);
        return parts.join(kSeparator);
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!HVXIsKeyString(parts[i])) continue;
        parts.removeAt(i);
        // After the removal, i points at the part that followed the key. The size check keeps a
        // last remaining part: "8A - 128" becomes "128", not an empty name.
        if (parts.size() >= 2 && i < parts.size() && HVXIsTempoString(parts[i])) parts.removeAt(i);
        break;
    }
    return parts.join(kSeparator);
}

int sign(qsizetype value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

qsizetype digitRunEnd(const QString& text, qsizetype start) {
    qsizetype end = start;
    while (end < text.size() && text[end].isDigit()) ++end;
    return end;
}

// Orders two digit runs by value: leading zeros dropped, then length, then digit by digit.
int compareDigitRuns(QStringView left, QStringView right) {
    const auto withoutZeros = [](QStringView run) {
        // Stops before the last digit, so "000" becomes "0" rather than an empty run.
        qsizetype first = 0;
        while (first + 1 < run.size() && run[first] == QLatin1Char('0')) ++first;
        return run.mid(first);
    };
    const QStringView a = withoutZeros(left);
    const QStringView b = withoutZeros(right);
    // Without leading zeros the longer run is the larger number. Nothing is converted to an
    // integer, so runs of any length compare without overflow.
    if (a.size() != b.size()) return sign(a.size() - b.size());
    if (const int digits = a.compare(b)) return sign(digits);
    return sign(left.size() - right.size());
}

}  // namespace

int HVXNumericCompare(const QString& left, const QString& right) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (left[i].isDigit() && right[j].isDigit()) {
            const qsizetype leftEnd = digitRunEnd(left, i);
            const qsizetype rightEnd = digitRunEnd(right, j);
            const int runs = compareDigitRuns(QStringView(left).mid(i, leftEnd - i),
                                              QStringView(right).mid(j, rightEnd - j));
            if (runs != 0) return runs;
            i = leftEnd;
            j = rightEnd;
            continue;
        }
        // Other characters, including a digit facing a non-digit, are ordered by code unit.
        if (left[i] != right[j]) return left[i] < right[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // One text has run out, and the one with characters left goes last: "2" before "2A".
    return sign((left.size() - i) - (right.size() - j));
}

QString HVXStringByRemovingTagFieldEnergy(const QString& text, bool trimmingIfShort) {
    const QString trimmed = trimmedOfSpacesAndTabs(text);
    if (trimmed.size() < 3 && !trimmingIfShort) return trimmed;
    QStringList parts = trimmed.split(kSeparator);
    // Only one end is cleaned: "7 - Title - 7" becomes "Title - 7". A text that is nothing but an
    // energy becomes empty.
    if (isEnergy(parts.first())) {
        parts.removeFirst();
    } else if (isEnergy(parts.last())) {
        parts.removeLast();
    }
    return parts.join(kSeparator);
}

QString HVXStringByRemovingID3FieldKeyTempo(const QString& text, bool trimmingIfShort) {
    const QString trimmed = trimmedOfSpacesAndTabs(text);
    if (trimmed.size() < 3 && !trimmingIfShort) return trimmed;
    QStringList parts = trimmed.split(kSeparator);
    if (HVXIsKeyString(parts.first())) {
        parts.removeFirst();
        // The key may have been the only part, hence the check for an empty list.
        if (!parts.isEmpty() && isTempoOrEnergy1(parts.first())) parts.removeFirst();
    } else if (HVXIsKeyString(parts.last())) {
        // A tempo in front of a trailing key stays: "Title - 128 - 8A" becomes "Title - 128".
        parts.removeLast();
    } else if (parts.size() >= 2 && isTempoOrEnergy1(parts.last()) &&
               HVXIsKeyString(parts[parts.size() - 2])) {
        parts.remove(parts.size() - 2, 2);
    }
    return parts.join(kSeparator);
}

QString HVXStringByRemovingFileNameKeyTempo(const QString& text) {
    QString current = text;
    // Ends because a pass that changes the text also shortens it. "8A - 8A - Title" takes two
    // passes to reach "Title" and a third to confirm it.
    for (;;) {
        const QString next = fileNamePass(current);
        if (next == current) return current;
        current = next;
    }
}
