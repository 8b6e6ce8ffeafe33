#pragma once
/*
 * The number formatters of the tag table's cells.
 *
 * - NumberFormatter: whole numbers in the current locale without group separators; a value that
 *   is no number has no text (null). numberForString reads such a text back (surrounding blanks
 *   allowed, group separators refused). attributedStringForObjectValue is what a cell draws: the
 *   text in the cell's font, no highlights; none without a text.
 * - AttributableNumberFormatter: the text in "Jost-Book" 15 (the system font at 14 points when it
 *   is missing) with its matchRanges highlighted; matchRanges is plain storage, shown the next
 *   time a text is made. With filtersZero it shows the empty text for zero, as the next one does.
 * - ZeroFilteringNumberFormatter: shows the empty text for any number whose whole part is 0
 *   (0.4 and -0.6 too); its plain text is the base's.
 * Main thread (the fonts).
 */
#include <QVariant>
#include <optional>

#include "SearchMatchHighlights.h"

class NumberFormatter {
public:
    virtual ~NumberFormatter() = default;

    QString stringForObjectValue(const QVariant& value) const;
    std::optional<qint64> numberForString(const QString& text) const;
    virtual std::optional<HighlightedText> attributedStringForObjectValue(
        const QVariant& value, const QFont& defaultFont) const;

    static bool isNumber(const QVariant& value);
    // A number whose whole part is 0.
    static bool isZero(const QVariant& value);
};

class AttributableNumberFormatter : public NumberFormatter {
public:
    const QList<SearchMatchRange>& matchRanges() const { return m_matchRanges; }
    void setMatchRanges(const QList<SearchMatchRange>& ranges) { m_matchRanges = ranges; }
    // Off at creation; columns where 0 means "none" (energy, tempo) turn it on.
    bool filtersZero() const { return m_filtersZero; }
    void setFiltersZero(bool filters) { m_filtersZero = filters; }

    // The default font is not used.
    std::optional<HighlightedText> attributedStringForObjectValue(
        const QVariant& value, const QFont& defaultFont) const override;
    HighlightedText highlightedString(const QString& text) const;
    static QFont font();

private:
    QList<SearchMatchRange> m_matchRanges;
    bool m_filtersZero = false;
};

class ZeroFilteringNumberFormatter : public NumberFormatter {
public:
    std::optional<HighlightedText> attributedStringForObjectValue(
        const QVariant& value, const QFont& defaultFont) const override;
};
