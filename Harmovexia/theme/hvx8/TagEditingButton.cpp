/*
 * Paints the tag editor's button in fixed colours and fades the whole widget while it is disabled.
 * The cell handles bezel and title; the button keeps its opacity in step through updateAlpha,
 * which runs at construction, on a change of the enabled state and on the theme notification. The
 * last is needed because the faded opacity depends on the look, which may change while the button
 * stays disabled.
 */
#include "TagEditingButton.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXDisabledDimming.h"
#include "Harmovexia/theme/HVXThemeManager.h"

std::pair<QColor, QColor> TagEditingButtonCell::bezelColors(const HVXCellState& state) {
    if (state.value == HVXCellValue::On) {
        const QColor flat = QColor::fromRgbF(0.902f, 0.933f, 0.973f);
        // Two equal stops let drawBezel use the same gradient code for the flat bezel.
        return {flat, flat};
    }
    return {QColor::fromRgbF(0.773f, 0.82f, 0.875f), QColor::fromRgbF(0.722f, 0.769f, 0.831f)};
}

// A third of 255 is 85 in each channel.
QColor TagEditingButtonCell::titleColor() {
    const float third = 1.0f / 3.0f;
    return QColor::fromRgbF(third, third, third);
}

void TagEditingButtonCell::drawBezel(QPainter& painter, const QRectF& frame,
                                     const HVXCellState& state) const {
    const auto [top, bottom] = bezelColors(state);
    QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(frame, kCornerRadius, kCornerRadius);
    painter.restore();
}

// Hands back the whole frame, not the rectangle that the base class reports for the drawn text.
QRectF TagEditingButtonCell::drawTitle(QPainter& painter, const HVXAttributedString& title,
                                       const QRectF& frame, const HVXCellState& state) const {
    HVXAttributedString gray = title;
    gray.setColor(titleColor());
    HVXStandardButtonCell::drawTitle(painter, gray, frame, state);
    return frame;
}

TagEditingButton::TagEditingButton(QWidget* parent)
    : HVXCellButton(std::make_unique<TagEditingButtonCell>(), parent) {
    updateAlpha();
    m_themeObserver = HVXNotificationCenter::defaultCenter().addObserver(
        HVXThemeChangedNotification, nullptr, [this](const HVXNotification&) { updateAlpha(); });
}

// Read back from the effect that does the fading, so no second copy can drift; with no opacity
// effect the button is opaque.
double TagEditingButton::alphaValue() const {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void TagEditingButton::changeEvent(QEvent* event) {
    HVXCellButton::changeEvent(event);
    // Qt also sends this event when a parent's change enables or disables the button.
    if (event->type() == QEvent::EnabledChange) updateAlpha();
}

void TagEditingButton::updateAlpha() {
    HVXDimWhileDisabled(*this,
                        HVXAppearance::usingDarkMode() ? kDarkDisabledAlpha : kDisabledAlpha);
}
