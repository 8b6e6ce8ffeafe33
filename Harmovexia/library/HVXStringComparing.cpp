/*
 * Strips musical key, tempo and energy parts from texts whose parts are joined by " - ". Each
 * public function splits at that separator, drops parts the key table's tests recognise and joins
 * the rest again. The two tag functions look only at the ends of a trimmed text and run once; the
 * file-name function searches all parts and repeats until a pass changes nothing.
 */
#include "HVXStringComparing.h"

#include <QStringList>

#include "analysis/HVXKeyTable.h"

namespace {

const QString kSeparator = QStringLiteral(" - ");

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
    if (parts.size() == 1) return text;
    if (parts.size() >= 3 && HVXIsTempoString(parts[0]) && HVXIsKeyString(parts[1])) {
        parts.remove(0, 2);
        return parts.join(kSeparator);
    }
    // Only the first key goes in a pass, with a tempo right behind it if another part remains. If
    // 8A counts as a key and 128 as a tempo, "8A - 128" becomes "128", not an empty name.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!HVXIsKeyString(parts[i])) continue;
        parts.removeAt(i);
        if (parts.size() >= 2 && i < parts.size() && HVXIsTempoString(parts[i])) parts.removeAt(i);
        break;
    }
    return parts.join(kSeparator);
}

}  // namespace

QString HVXStringByRemovingTagFieldEnergy(const QString& text, bool trimmingIfShort) {
    const QString trimmed = trimmedOfSpacesAndTabs(text);
    // Keeps a field that is nothing but a short value such as "7", which would otherwise be
    // stripped to an empty text.
    if (trimmed.size() < 3 && !trimmingIfShort) return trimmed;
    QStringList parts = trimmed.split(kSeparator);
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
        if (!parts.isEmpty() && isTempoOrEnergy1(parts.first())) parts.removeFirst();
    } else if (HVXIsKeyString(parts.last())) {
        parts.removeLast();
    } else if (parts.size() >= 2 && isTempoOrEnergy1(parts.last()) &&
               HVXIsKeyString(parts[parts.size() - 2])) {
        parts.remove(parts.size() - 2, 2);
    }
    return parts.join(kSeparator);
}

QString HVXStringByRemovingFileNameKeyTempo(const QString& text) {
    QString current = text;
    // Ends because a pass that changes the text removes at least one part, and a single part is
    // returned as it is.
    for (;;) {
        const QString next = fileNamePass(current);
        if (next == current) return current;
        current = next;
    }
}
