#pragma once
/*
 * HVXITunesTableRowView: the selection of a playlist row. A run of selected rows shows as one
 * block rounded only at its outer corners: each row fills a rounded rectangle (radius 2) that
 * reaches two rows past every selected neighbour, cut to the row itself. The fill is
 * lightShadowColor, or darkShadowColor in the dark look.
 */
#include <QRectF>

class QPainter;

class HVXITunesTableRowView {
public:
    static constexpr double kCornerRadius = 2.0;

    // The rounded rectangle, in the row's coordinates, before it is cut to row.
    static QRectF selectionRect(const QRectF& row, bool aboveSelected, bool belowSelected);
    static void drawSelection(QPainter& painter, const QRectF& row, bool aboveSelected,
                              bool belowSelected);
};
