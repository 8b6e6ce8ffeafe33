#pragma once
/*
 * TabButtonCell: the cell of a tab button. Enabled, its title takes textColor (white in the dark
 * look, black in the light one when none), 20 % toward black (dark) or white (light) while
 * pressed. Disabled, the title and a one-point line along the bottom edge of the title frame are
 * drawn in the accent colour "1FBFFD"; attributedTitle then reports white or black at half alpha.
 * An empty title gives an empty attributed title.
 */
#include "Harmovexia/theme/HVXStandardButtonCell.h"

class TabButtonCell : public HVXStandardButtonCell {
public:
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);

    QColor currentTitleColor(const HVXCellState& state) const;
    HVXAttributedString attributedTitle(const HVXCellState& state) const override;
    // The accent line of a disabled tab drawn in frame.
    static QRectF accentLineRect(const QRectF& frame);

protected:
    QRectF drawTitle(QPainter& painter, const HVXAttributedString& title, const QRectF& frame,
                     const HVXCellState& state) const override;

private:
    QColor m_textColor;
};
