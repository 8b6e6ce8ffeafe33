/*
 * Fills a dialog's background with a colour taken from the look. The constructor picks the first
 * one; on a theme change m_themed calls appearanceChanged, which picks again and so replaces even
 * a colour given to setBackgroundColor.
 */
#include "HVX8DialogBackgroundView.h"

#include <QGraphicsDropShadowEffect>
#include <QPaintEvent>
#include <QPainter>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXYUp.h"

HVX8DialogBackgroundView::HVX8DialogBackgroundView(QWidget* parent)
    : QWidget(parent),
      m_backgroundColor(lookBackgroundColor()),
      m_themed(*this, [this] { appearanceChanged(); }) {}

QColor HVX8DialogBackgroundView::lookBackgroundColor() {
    return HVXAppearance::usingDarkMode() ? HVXColors::darkBackgroundColor() : QColor(Qt::white);
}

void HVX8DialogBackgroundView::setWantsShadow(bool wantsShadow) {
    m_wantsShadow = wantsShadow;
    if (!wantsShadow) {
        setGraphicsEffect(nullptr);
        return;
    }
    // The widget owns the effect and deletes the previous one when another is set, so calling this
    // again with true renews the shadow in the current look's colour.
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setColor(HVXAppearance::usingDarkMode() ? HVXColors::darkShadowColor()
                                                    : HVXColors::shadowColor());
    // Becomes (0, -7.5) in widget coordinates, which is upward.
    shadow->setOffset(HVXYUp::offset({0, 7.5}));
    shadow->setBlurRadius(35);
    setGraphicsEffect(shadow);
}

void HVX8DialogBackgroundView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect() & rect(), m_backgroundColor);
}

void HVX8DialogBackgroundView::appearanceChanged() {
    if (QWidget* editing = window()->focusWidget()) editing->clearFocus();
    m_backgroundColor = lookBackgroundColor();
    HVXThemedView::repaintSubtree(*this);
}
