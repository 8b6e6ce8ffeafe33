#pragma once
/*
 * HVX8SmallButtonCell: a compact flat button cell: a rounded background (radius 2) and a title
 * moved 2 points up, coloured by look and state (a pressed cell takes the pressed colours
 * whether or not it is enabled; the light look keeps the light grey background in every state).
 */
#include "Harmovexia/theme/HVXStandardButtonCell.h"

class HVX8SmallButtonCell : public HVXStandardButtonCell {
public:
    QColor currentBezelColor(const HVXCellState& state) const;
    QColor currentTitleColor(const HVXCellState& state) const;
    QRectF titleRect(const QRectF& bounds, const HVXCellState& state) const override;

protected:
    void drawBezel(QPainter& painter, const QRectF& frame,
                   const HVXCellState& state) const override;
    QRectF drawTitle(QPainter& painter, const HVXAttributedString& title, const QRectF& frame,
                     const HVXCellState& state) const override;
};
