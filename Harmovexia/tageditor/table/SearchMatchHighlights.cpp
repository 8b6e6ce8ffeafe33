/*
 * Turns match ranges into text formats, taking them in order and letting an earlier range win over
 * a later one that overlaps it.
 */
#include "SearchMatchHighlights.h"

namespace {

// A position at either end of the text cannot split a pair, and excluding both keeps the two
// lookups within bounds.
bool splitsSurrogatePair(const QString& text, qint64 position) {
    return position > 0 && position < text.size() && text.at(position - 1).isHighSurrogate() &&
           text.at(position).isLowSurrogate();
}

}  // namespace

QColor searchMatchColor() { return QColor(Qt::yellow); }

QList<QTextLayout::FormatRange> searchMatchFormats(const QString& text,
                                                   const QList<SearchMatchRange>& ranges) {
    QList<QTextLayout::FormatRange> formats;
    const auto overlapsPainted = [&formats](qint64 start, qint64 end) {
        for (const QTextLayout::FormatRange& painted : formats) {
            // Both comparisons are strict, so ranges that merely touch are both kept: 0 to 3 and 3
            // to 5 do not overlap.
            if (start < painted.start + painted.length && painted.start < end) return true;
        }
        return false;
    };
    for (const SearchMatchRange& range : ranges) {
        const qint64 end = range.location + range.length;
        if (range.location < 0 || range.length <= 0 || end > text.size()) continue;
        if (splitsSurrogatePair(text, range.location) || splitsSurrogatePair(text, end)) continue;
        if (overlapsPainted(range.location, end)) continue;
        QTextLayout::FormatRange format;
        // The narrowing is safe after the checks above, which hold both numbers within the text's
        // size.
        format.start = int(range.location);
        format.length = int(range.length);
        format.format.setBackground(searchMatchColor());
        // The look's text colour can be white, unreadable on yellow.
        format.format.setForeground(QColor(Qt::black));
        formats.append(format);
    }
    return formats;
}
