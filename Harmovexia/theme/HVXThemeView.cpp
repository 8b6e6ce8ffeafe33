/*
 * Fills a widget with the colour of the current look, which backgroundColor() works out at each
 * paint, so the setters and theme changes need only ask for a repaint.
 */
#include "HVXThemeView.h"

#include <QPaintEvent>
#include <QPainter>

#include "HVXAppearance.h"
#include "HVXColors.h"

HVXThemeView::HVXThemeView(QWidget* parent) : QWidget(parent) {}

void HVXThemeView::setDarkColor(const QColor& color) {
    m_darkColor = color;
    update();
}

void HVXThemeView::setLightColor(const QColor& color) {
    m_lightColor = color;
    update();
}

QColor HVXThemeView::backgroundColor() const {
    if (HVXAppearance::usingDarkMode())
        return m_darkColor.isValid() ? m_darkColor : HVXColors::darkBackgroundColor();
    return m_lightColor.isValid() ? m_lightColor : HVXColors::gray0();
}

void HVXThemeView::appearanceChanged() { HVXThemedView::repaintSubtree(*this); }

void HVXThemeView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Fills only the part due for repaint, cut to the widget's bounds.
    painter.fillRect(event->rect().intersected(rect()), backgroundColor());
}
