#pragma once
/*
 * HVXThemeWarningCell: a themed cell that adds the "LQ" badge at its right end while
 * shouldWarn() is set, the text elided before it. The badge stands 4 points from the right edge
 * and 8 from the top and bottom, 21 points wide, in one of four looks by highlighted (row selected)
 * and hovered. Its text is in the registry's "Helvetica Neue" at 11 points. At rest its outline and
 * letters are restingInk() (white 0.4 light, 0.65 dark: the middle grey read at about 4:1 on either
 * surface) and hovered it is filled with white 0.4 under white letters. The white badge of a
 * highlighted row shows only in the dark look; the light look's selection is light, so its badge
 * stays in the resting look.
 */
#include "HVXThemeCell.h"

class HVXThemeWarningCell : public HVXThemeWarnableCell {
public:
    static QColor restingInk();
    // (x + w - 25, y + 8, 21, h - 16); the whole width when narrower than 21.
    static QRectF warningIconRectForBounds(const QRectF& bounds);
    void drawWarningIcon(QPainter& painter, const QRectF& rect, bool highlighted) const;

protected:
    QRectF textBounds(const QRectF& frame) const override;
    void drawInterior(QPainter& painter, const QRectF& frame,
                      const HVXCellState& state) const override;
};
