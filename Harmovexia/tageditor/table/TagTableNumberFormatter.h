#pragma once
/*
 * TagTableNumberFormatter: the tag table's plain number formatter, which turns cell numbers into
 * clipboard text and pasted text back into numbers, in the current locale without digit grouping.
 *
 * - stringFromNumber writes the number's digits ("128", no separators).
 * - numberFromString reads a whole or decimal number in the locale's digits, leading and trailing
 *   blanks ignored, exponents accepted ("1e3" is 1000); text with anything else, a group
 *   separator, infinity or not-a-number reads none.
 */
#include <QLocale>
#include <QString>
#include <optional>

class TagTableNumberFormatter {
public:
    explicit TagTableNumberFormatter(const QLocale& locale = QLocale());

    QString stringFromNumber(qint64 number) const;
    std::optional<double> numberFromString(const QString& text) const;

private:
    QLocale m_locale;
};
