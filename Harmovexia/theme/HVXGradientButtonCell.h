#pragma once
/*
 * GradientButtonCell: a button cell whose bezel (bezelPath(), a rounded rectangle of radius
 * cornerRadius 3) is filled with a vertical gradient from 4DCBFE at the top to 1987D4 at the
 * bottom, both a tenth toward black at rest and bright while pressed; its title is always white.
 * In a PaddedButton with a padding, the image moves by the padding on the side of the title.
 *
 * AddFilesButtonCell: the add-files look of it. The bezel runs 2 × cornerRadius past the left
 * edge, so it is square on the left and rounded on the right; the drawing room starts 10 points
 * in from the left, the title 2 points further and the image 1 point lower.
 */
#include "HVXStandardButtonCell.h"

class GradientButtonCell : public HVXStandardButtonCell {
public:
    double cornerRadius() const { return m_cornerRadius; }

    virtual QPainterPath bezelPath(const QRectF& frame) const;
    QRectF imageRect(const QRectF& bounds, const HVXCellState& state) const override;

protected:
    void drawBezel(QPainter& painter, const QRectF& frame,
                   const HVXCellState& state) const override;
    QRectF drawTitle(QPainter& painter, const HVXAttributedString& title, const QRectF& frame,
                     const HVXCellState& state) const override;

private:
    double m_cornerRadius = 3;
};

class AddFilesButtonCell : public GradientButtonCell {
public:
    QPainterPath bezelPath(const QRectF& frame) const override;
    QRectF drawingRect(const QRectF& bounds) const;
    QRectF imageRect(const QRectF& bounds, const HVXCellState& state) const override;
    QRectF titleRect(const QRectF& bounds, const HVXCellState& state) const override;
};
