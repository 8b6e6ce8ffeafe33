/*
 * Draws a button whose background colour is held by the widget and whose title colour is held by
 * the cell. drawBezel reaches back through controlView for the background, while the title and
 * image overrides adjust what the base cell has worked out.
 */
#include "HVX8ColoredButton.h"

#include <QPainter>

#include "HVX8Drawing.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"

void HVX8ColoredButtonCell::setIconTitleOffset(double offset) {
    m_iconTitleOffset = offset;
    redisplay();
}

void HVX8ColoredButtonCell::setTextColor(const QColor& color) {
    m_textColor = color;
    redisplay();
}

QColor HVX8ColoredButtonCell::currentTextColor(const HVXCellState& state) const {
    if (!m_textColor.isValid()) return {};
    // A blend of 0.0 stands for the unpressed state, so one expression serves both enabled cases;
    // a disabled cell never reaches it and ignores highlighted.
    if (state.enabled) return HVXBlendColor(m_textColor, state.highlighted ? 0.2 : 0.0, Qt::black);
    QColor dimmed = m_textColor;
    // Sets the alpha to 0.5 outright, whatever alpha textColor carried.
    dimmed.setAlphaF(0.5f);
    return dimmed;
}

HVXAttributedString HVX8ColoredButtonCell::attributedTitle(const HVXCellState& state) const {
    HVXAttributedString title = HVXStandardButtonCell::attributedTitle(state);
    const QColor color = currentTextColor(state);
    // An invalid colour means no override, leaving the title as the base class built it.
    if (color.isValid()) title.setColor(color);
    return title;
}

QRectF HVX8ColoredButtonCell::titleRect(const QRectF& bounds, const HVXCellState& state) const {
    return HVXStandardButtonCell::titleRect(bounds, state)
        .translated(0, HVX8Finite(m_iconTitleOffset));
}

QRectF HVX8ColoredButtonCell::imageRect(const QRectF& bounds, const HVXCellState& state) const {
    return HVXStandardButtonCell::imageRect(bounds, state).translated(0, 1.0);
}

void HVX8ColoredButtonCell::drawBezel(QPainter& painter, const QRectF& frame,
                                      const HVXCellState&) const {
    // The cast gives null for a missing view as well as for another kind of widget, so one test
    // covers both and nothing is painted.
    const auto* button = qobject_cast<const HVX8ColoredButton*>(controlView());
    if (!button || !button->backgroundColor().isValid()) return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(button->backgroundColor());
    painter.drawRoundedRect(frame, 2.5, 2.5);
    painter.restore();
}

HVX8ColoredButton::HVX8ColoredButton(QWidget* parent)
    : HVXCellButton(std::make_unique<HVX8ColoredButtonCell>(), parent),
      m_backgroundColor(HVXAppearance::usingDarkMode() ? HVXColors::darkButtonColor()
                                                       : HVXColors::lightGrayBackgroundColor()) {}

void HVX8ColoredButton::setBackgroundColor(const QColor& color) {
    m_backgroundColor = color;
    update();
}
