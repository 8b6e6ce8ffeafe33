#pragma once
/*
 * Search-match highlights of the tag table's cells: match ranges over a text in UTF-16 code units
 * become yellow background formats for a QTextLayout, with black text so that the match stays
 * readable in the dark look. A range that is negative or empty, reaches
 * past the text's end, overlaps a range painted before it, or begins or ends inside a surrogate
 * pair is skipped; the others are painted in their order.
 */
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

struct SearchMatchRange {
    qint64 location = 0;
    qint64 length = 0;

    bool operator==(const SearchMatchRange&) const = default;
};

// A text with its font and highlights, as the cells draw it.
struct HighlightedText {
    QString text;
    QFont font;
    QList<QTextLayout::FormatRange> formats;
};

// The background of a match: the system's plain yellow.
QColor searchMatchColor();
QList<QTextLayout::FormatRange> searchMatchFormats(const QString& text,
                                                   const QList<SearchMatchRange>& ranges);
