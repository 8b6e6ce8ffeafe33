#pragma once
/*
 * HVX8PlayButtonCell: a circular play button: the play disc (HVX8DrawPlayDisc) behind a white
 * glyph of the icon font its title's font names, pause (U+E034) in the On state and play (U+E037)
 * otherwise, moved 3 points up. The glyph takes the font of the cell's title; an empty title
 * draws no glyph.
 */
#include "Harmovexia/theme/HVXStandardButtonCell.h"

class HVX8PlayButtonCell : public HVXStandardButtonCell {
public:
    static constexpr char16_t kPauseGlyph = 0xE034;
    static constexpr char16_t kPlayGlyph = 0xE037;

    HVXAttributedString attributedTitle(const HVXCellState& state) const override;
    QRectF titleRect(const QRectF& bounds, const HVXCellState& state) const override;

protected:
    void drawBezel(QPainter& painter, const QRectF& frame,
                   const HVXCellState& state) const override;
};
