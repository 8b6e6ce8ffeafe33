#pragma once
/*
 * HVX8TextButtonCell: a text-only button cell. Its title takes textColor (white in the dark
 * look, black in the light one when none), 20 % toward the opposite while pressed, and white or
 * black at half alpha while disabled; it fills the whole frame, with no image.
 */
#include "Harmovexia/theme/HVXStandardButtonCell.h"

class HVX8TextButtonCell : public HVXStandardButtonCell {
public:
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);

    QColor currentTextColor(const HVXCellState& state) const;
    HVXAttributedString attributedTitle(const HVXCellState& state) const override;

protected:
    void drawInterior(QPainter& painter, const QRectF& frame,
                      const HVXCellState& state) const override;

private:
    QColor m_textColor;
};
