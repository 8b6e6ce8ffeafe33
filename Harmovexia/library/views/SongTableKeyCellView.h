#pragma once
/*
 * SongTableKeyCellView: the key column. Behind the key text, a badge in the key's colour
 * (HVXColors::keyColor): the cell inset 12 left and right and 5 top and bottom, then 76 points
 * wide whatever the cell's width, corners of radius 2. The text is black, except for the key
 * "0", which has no colour and reads white in the dark look. A row without a song or key draws
 * no badge. The key text is centred on the part of the badge that the column shows; a text
 * wider than that part (two keys, a narrow column) is drawn smaller, down to 8 points, and only
 * then cut. Models repaint the cell when a queue row's song gets its key.
 */
#include "SongTableCellView.h"

class SongTableKeyCellView : public SongTableCellView {
public:
    static constexpr double kBadgeWidth = 76.0;
    // Room kept free at each end of the badge, and the smallest text size.
    static constexpr double kTextInset = 3.0;
    static constexpr double kSmallestPointSize = 8.0;
    static constexpr double kFontStep = 0.5;

    // font made smaller, to kSmallestPointSize at most, until text fits width.
    static QFont fittedFont(const QFont& font, const QString& text, double width);

    // The song's key, empty without a song.
    QString key() const;
    // The badge's rectangle in a cell of frame.
    static QRectF badgeRect(const QRectF& frame);

    QColor foregroundColor() const override;
    void drawWithFrame(QPainter& painter, const QRectF& frame,
                       const HVXCellState& state) const override;

protected:
    // The key, centred over the badge.
    void drawInterior(QPainter& painter, const QRectF& frame,
                      const HVXCellState& state) const override;
};
