/*
 * Colours a tab's title by the rule it shares with the text button, but overrides that colour at
 * draw time for a disabled tab. attributedTitle supplies the shared colour; drawTitle passes it
 * through while enabled and otherwise paints the accent line and an accented copy.
 */
#include "TabButtonCell.h"

#include <QPainter>

#include "HVX8TitleColor.h"
#include "Harmovexia/theme/HVXColors.h"

void TabButtonCell::setTextColor(const QColor& color) {
    m_textColor = color;
    redisplay();
}

QColor TabButtonCell::currentTitleColor(const HVXCellState& state) const {
    return HVX8TextTitleColor(m_textColor, state);
}

HVXAttributedString TabButtonCell::attributedTitle(const HVXCellState& state) const {
    HVXAttributedString title = HVXStandardButtonCell::attributedTitle(state);
    title.setColor(currentTitleColor(state));
    return title;
}

QRectF TabButtonCell::accentLineRect(const QRectF& frame) {
    // QRectF::bottom() is y plus height, so a frame 30 high from 0 has its line from 29 to 30.
    return {frame.x(), frame.bottom() - 1, frame.width(), 1};
}

QRectF TabButtonCell::drawTitle(QPainter& painter, const HVXAttributedString& title,
                                const QRectF& frame, const HVXCellState& state) const {
    if (state.enabled) return HVXStandardButtonCell::drawTitle(painter, title, frame, state);
    const QColor accent = HVXColors::hexColor(QStringLiteral("1FBFFD"));
    // The line is painted before the title, so text reaching that low lies over it.
    painter.fillRect(accentLineRect(frame), accent);
    HVXAttributedString accented = title;
    accented.setColor(accent);
    return HVXStandardButtonCell::drawTitle(painter, accented, frame, state);
}
