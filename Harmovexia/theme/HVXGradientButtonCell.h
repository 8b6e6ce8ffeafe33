#pragma once
/*
 * GradientButtonCell: a button cell whose bezel (bezelPath(), a rounded rectangle of radius
 * cornerRadius 3) is filled with a vertical gradient from gradientStart() at the top to
 * gradientEnd() at the bottom, both a tenth toward black at rest and bright while pressed; its
 * title is always white. The blues are deep enough for the white title to read at 4.5:1 at rest
 * (the brighter 4DCBFE to 1987D4 gave about 2.6:1).
 * In a PaddedButton with a padding, the image moves by the padding on the side of the title.
 *
 * AddFilesButtonCell: the add-files look of it. The bezel runs 2 × cornerRadius past the left
 * edge, so it is square on the left and rounded on the right; the drawing room starts 10 points
 * in from the left, the title 2 points further and the image 1 point lower.
 */
#include "HVXStandardButtonCell.h"

class GradientButtonCell : public HVXStandardButtonCell {
public:
    static QColor gradientStart();
    static QColor gradientEnd();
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
