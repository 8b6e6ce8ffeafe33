/*
 * Picks the bezel colour, title colour and image afresh from the current look and the cell state,
 * then leaves the painting to HVX8DrawRoundedBezel and the base cell. Setters store their value
 * and call redisplay, so callers need not ask for a redraw. The highlighted bezel colours start
 * out invalid, which means they are derived from the normal bezel colour of the same look.
 */
#include "HVX8ButtonCell.h"

#include <QPainter>

#include "HVX8Drawing.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"

HVX8ButtonCell::HVX8ButtonCell()
    : m_titleColor(Qt::white),
      m_titleColorDark(Qt::white),
      m_bezelColor(HVXColors::lightBlueColor()),
      m_bezelColorDark(HVXColors::lightBlueColor()),
      m_disabledBezelColor(HVXColors::lightGrayBackgroundColor()),
      m_disabledBezelColorDark(HVXColors::darkDividerColor()) {}

void HVX8ButtonCell::setCornerRadius(double radius) {
    m_cornerRadius = radius;
    redisplay();
}

void HVX8ButtonCell::setTitleOffset(double offset) {
    m_titleOffset = offset;
    redisplay();
}

void HVX8ButtonCell::setRoundTopOnly(bool roundTopOnly) {
    m_roundTopOnly = roundTopOnly;
    redisplay();
}

// The colour setters go through here with a reference to their own member, so that none changes a
// colour without the redisplay.
void HVX8ButtonCell::store(QColor& property, const QColor& value) {
    property = value;
    redisplay();
}

void HVX8ButtonCell::setTitleColor(const QColor& color) { store(m_titleColor, color); }
void HVX8ButtonCell::setTitleColorDark(const QColor& color) { store(m_titleColorDark, color); }
void HVX8ButtonCell::setBezelColor(const QColor& color) { store(m_bezelColor, color); }
void HVX8ButtonCell::setBezelColorDark(const QColor& color) { store(m_bezelColorDark, color); }
void HVX8ButtonCell::setHighlightedBezelColor(const QColor& color) {
    store(m_highlightedBezelColor, color);
}
void HVX8ButtonCell::setHighlightedBezelColorDark(const QColor& color) {
    store(m_highlightedBezelColorDark, color);
}
void HVX8ButtonCell::setDisabledBezelColor(const QColor& color) {
    store(m_disabledBezelColor, color);
}
void HVX8ButtonCell::setDisabledBezelColorDark(const QColor& color) {
    store(m_disabledBezelColorDark, color);
}

QColor HVX8ButtonCell::currentBezelColor(const HVXCellState& state) const {
    if (HVXAppearance::usingDarkMode()) {
        // Highlighted is tested before enabled, so a state that is highlighted and disabled gets
        // the highlight colour. With no explicit colour set, the bezel is blended 0.2 toward white
        // here, and toward black in the light look below, so that a press stands out against
        // either look.
        if (state.highlighted)
            return m_highlightedBezelColorDark.isValid()
                       ? m_highlightedBezelColorDark
                       : HVXBlendColor(m_bezelColorDark, 0.2, Qt::white);
        return state.enabled ? m_bezelColorDark : m_disabledBezelColorDark;
    }
    if (state.highlighted)
        return m_highlightedBezelColor.isValid() ? m_highlightedBezelColor
                                                 : HVXBlendColor(m_bezelColor, 0.2, Qt::black);
    return state.enabled ? m_bezelColor : m_disabledBezelColor;
}

QColor HVX8ButtonCell::currentTitleColor(const HVXCellState& state) const {
    if (HVXAppearance::usingDarkMode())
        return state.enabled ? m_titleColorDark : HVXColors::darkTextGrayColor();
    return state.enabled ? m_titleColor : HVXColors::lightGrayColor();
}

QImage HVX8ButtonCell::currentImage(const HVXCellState& state) const {
    if (state.tag == kUnchangedImageTag) return image();
    const QImage themed = HVXAppearance::usingDarkMode() ? alternateImage() : image();
    // A cell without an alternate image keeps its normal one in the dark look instead of losing
    // its icon.
    return themed.isNull() ? image() : themed;
}

void HVX8ButtonCell::drawBezel(QPainter& painter, const QRectF& frame,
                               const HVXCellState& state) const {
    // When there is a view its rectangle replaces frame, so even a cell given only part of the
    // widget fills all of it with the bezel.
    const QRectF bounds = controlView() ? QRectF(controlView()->rect()) : frame;
    HVX8DrawRoundedBezel(painter, *this, bounds, state);
}

QRectF HVX8ButtonCell::drawTitle(QPainter& painter, const HVXAttributedString& title,
                                 const QRectF& frame, const HVXCellState& state) const {
    // Recolours a copy, because title belongs to the caller. The offset is in widget coordinates,
    // where y grows downward: the default of -1 lifts the title by one point.
    HVXAttributedString colored = title;
    colored.setColor(currentTitleColor(state));
    return HVXStandardButtonCell::drawTitle(painter, colored,
                                            frame.translated(0, HVX8Finite(m_titleOffset)), state);
}
