/*
 * Paints a small flat button whose colours are worked out from the current look and the cell state
 * at each draw, so no colour is kept here that a look switch would have to refresh. drawBezel and
 * drawTitle both ask their colour function for the state they are given, and titleRect shifts the
 * area that the base class works out.
 */
#include "HVX8SmallButtonCell.h"

#include <QPainter>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"

QColor HVX8SmallButtonCell::currentBezelColor(const HVXCellState& state) const {
    if (!HVXAppearance::usingDarkMode()) return HVXColors::lightGrayBackgroundColor();
    if (state.highlighted) return HVXColors::darkButtonClickedColor();
    return state.enabled ? HVXColors::darkButtonColor() : HVXColors::darkDividerColor();
}

QColor HVX8SmallButtonCell::currentTitleColor(const HVXCellState& state) const {
    const bool dark = HVXAppearance::usingDarkMode();
    if (state.highlighted) return dark ? QColor(Qt::white) : HVXColors::waveColor();
    if (state.enabled) return dark ? QColor(Qt::white) : QColor(Qt::black);
    return dark ? HVXColors::darkDividerColor() : HVXColors::lightGrayColor();
}

// A base rectangle with its top at 8 comes out with its top at 6, its size unchanged.
QRectF HVX8SmallButtonCell::titleRect(const QRectF& bounds, const HVXCellState& state) const {
    return HVXStandardButtonCell::titleRect(bounds, state).translated(0, -2);
}

void HVX8SmallButtonCell::drawBezel(QPainter& painter, const QRectF& frame,
                                    const HVXCellState& state) const {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentBezelColor(state));
    painter.drawRoundedRect(frame, 2, 2);
    painter.restore();
}

QRectF HVX8SmallButtonCell::drawTitle(QPainter& painter, const HVXAttributedString& title,
                                      const QRectF& frame, const HVXCellState& state) const {
    // The caller's title is const, so a copy is recoloured; the state colour replaces whatever
    // colour the title came with.
    HVXAttributedString colored = title;
    colored.setColor(currentTitleColor(state));
    return HVXStandardButtonCell::drawTitle(painter, colored, frame, state);
}
