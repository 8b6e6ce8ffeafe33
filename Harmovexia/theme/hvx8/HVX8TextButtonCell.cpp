/*
 * Draws a button that consists of its title alone. attributedTitle recolours the inherited title
 * by the shared rule, and drawInterior draws that title in the frame it is given.
 */
#include "HVX8TextButtonCell.h"

#include "HVX8TitleColor.h"

void HVX8TextButtonCell::setTextColor(const QColor& color) {
    m_textColor = color;
    redisplay();
}

QColor HVX8TextButtonCell::currentTextColor(const HVXCellState& state) const {
    return HVX8TextTitleColor(m_textColor, state);
}

HVXAttributedString HVX8TextButtonCell::attributedTitle(const HVXCellState& state) const {
    HVXAttributedString title = HVXStandardButtonCell::attributedTitle(state);
    title.setColor(currentTextColor(state));
    return title;
}

void HVX8TextButtonCell::drawInterior(QPainter& painter, const QRectF& frame,
                                      const HVXCellState& state) const {
    const HVXAttributedString title = attributedTitle(state);
    // An empty title draws nothing at all.
    if (!title.isEmpty()) drawTitle(painter, title, frame, state);
}
