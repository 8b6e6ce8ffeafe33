#include "HVX8ShadowButton.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPropertyAnimation>

#include "HVX8ButtonCell.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"

HVX8ShadowButton::HVX8ShadowButton(QWidget* parent)
    : HVX8ShadowButton(std::make_unique<HVX8ButtonCell>(), parent) {}

HVX8ShadowButton::HVX8ShadowButton(std::unique_ptr<HVXCell> cell, QWidget* parent)
    : HVXCellButton(std::move(cell), parent) {}

QSize HVX8ShadowButton::sizeHint() const { return HVXCellButton::sizeHint() + QSize(10, 0); }

void HVX8ShadowButton::changeEvent(QEvent* event) {
    HVXCellButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) updateShadow();
}

void HVX8ShadowButton::enterEvent(QEnterEvent* event) {
    HVXCellButton::enterEvent(event);
    // Pointer tracking counts only in the active window.
    if (isActiveWindow()) setWantsShadow(true);
}

void HVX8ShadowButton::leaveEvent(QEvent* event) {
    HVXCellButton::leaveEvent(event);
    setWantsShadow(false);
}

void HVX8ShadowButton::mousePressEvent(QMouseEvent* event) {
    setWantsShadow(false);
    HVXCellButton::mousePressEvent(event);
}

void HVX8ShadowButton::mouseReleaseEvent(QMouseEvent* event) {
    HVXCellButton::mouseReleaseEvent(event);
    setWantsShadow(true);
}

void HVX8ShadowButton::setWantsShadow(bool wantsShadow) {
    m_wantsShadow = wantsShadow;
    updateShadow();
}

void HVX8ShadowButton::updateShadow() {
    if (!m_wantsShadow || !isEnabled()) {
        setGraphicsEffect(nullptr);
        return;
    }
    const QColor color =
        HVXAppearance::usingDarkMode() ? HVXColors::darkShadowColor() : HVXColors::shadowColor();
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setOffset(0, 5);
    shadow->setBlurRadius(10);
    QColor transparent = color;
    transparent.setAlpha(0);
    shadow->setColor(transparent);
    setGraphicsEffect(shadow);
    auto* fade = new QPropertyAnimation(shadow, "color", shadow);
    fade->setDuration(kFadeMilliseconds);
    fade->setStartValue(transparent);
    fade->setEndValue(color);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
