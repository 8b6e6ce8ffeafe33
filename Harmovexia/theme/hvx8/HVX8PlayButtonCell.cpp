#include "HVX8PlayButtonCell.h"

#include "HVX8Drawing.h"

HVXAttributedString HVX8PlayButtonCell::attributedTitle(const HVXCellState& state) const {
    const HVXAttributedString inherited = HVXStandardButtonCell::attributedTitle(state);
    if (inherited.isEmpty()) return {};
    const QChar glyph(state.value == HVXCellValue::On ? kPauseGlyph : kPlayGlyph);
    return HVXAttributedString(QString(glyph), inherited.runs().first().font, Qt::white);
}

QRectF HVX8PlayButtonCell::titleRect(const QRectF& bounds, const HVXCellState& state) const {
    return HVXStandardButtonCell::titleRect(bounds, state).translated(0, -3.0);
}

void HVX8PlayButtonCell::drawBezel(QPainter& painter, const QRectF& frame,
                                   const HVXCellState& state) const {
    HVX8DrawPlayDisc(painter, frame, state);
}
