/*
 * Paints one row's share of a selection block by filling an oversized rounded rectangle clipped to
 * the row.
 */
#include "HVXITunesTableRowView.h"

#include <QPainter>
#include <QPainterPath>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"

QRectF HVXITunesTableRowView::selectionRect(const QRectF& row, bool aboveSelected,
                                            bool belowSelected) {
    QRectF rect = row;
    const double height = row.height();
    // For a row at y 38 with height 38, a selected row above moves the top edge to -38. The
    // rounded upper corners then fall outside the clip, and that side looks square.
    if (aboveSelected) rect.adjust(0.0, -2.0 * height, 0.0, 0.0);
    if (belowSelected) rect.adjust(0.0, 0.0, 0.0, 2.0 * height);
    return rect;
}

void HVXITunesTableRowView::drawSelection(QPainter& painter, const QRectF& row, bool aboveSelected,
                                          bool belowSelected) {
    QPainterPath shape;
    shape.addRoundedRect(selectionRect(row, aboveSelected, belowSelected), kCornerRadius,
                         kCornerRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Intersecting keeps any clip the caller has already set on the painter.
    painter.setClipRect(row, Qt::IntersectClip);
    painter.fillPath(shape, HVXAppearance::usingDarkMode() ? HVXColors::darkShadowColor()
                                                           : HVXColors::lightShadowColor());
    painter.restore();
}
