/*
 * Paints a background and optional content through a rounded clip. Each setter stores its value
 * and asks for a repaint; colours and outline are worked out anew at every paint, so no derived
 * state can go stale. Subclasses add to the picture in drawContent, as the search bar does with
 * its separator.
 */
#include "RoundedView.h"

#include <QPaintEvent>
#include <QPainter>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXYUp.h"

RoundedView::RoundedView(QWidget* parent) : QWidget(parent), m_themedView(*this) {}

void RoundedView::setDarkColor(const QColor& color) {
    m_darkColor = color;
    update();
}

void RoundedView::setLightColor(const QColor& color) {
    m_lightColor = color;
    update();
}

void RoundedView::setRadius(double radius) {
    m_radius = radius;
    update();
}

void RoundedView::setLeftOnly(bool leftOnly) {
    m_leftOnly = leftOnly;
    update();
}

void RoundedView::setTopOnly(bool topOnly) {
    m_topOnly = topOnly;
    update();
}

// An invalid QColor means "not set", so passing QColor() to a setter brings the default back.
QColor RoundedView::backgroundColor() const {
    if (HVXAppearance::usingDarkMode())
        return m_darkColor.isValid() ? m_darkColor : HVXColors::dark2Color();
    return m_lightColor.isValid() ? m_lightColor : QColor(Qt::white);
}

QPainterPath RoundedView::cornerPath() const {
    const QRectF bounds(rect());
    // The corners that are not rounded are pushed outside the view, in y-up geometry.
    QRectF outline = bounds;
    // Keeps the left edge and moves the right one out by twice the radius: 200 wide with radius 10
    // becomes 0 to 220, so the right-hand curves start at 210, out of sight.
    if (m_leftOnly) outline = outline.adjusted(-m_radius, 0, m_radius, 0).translated(m_radius, 0);
    // In y-up terms the top edge stays and the bottom drops by twice the radius: a height of 100
    // with radius 10 spans -20 to 100.
    if (m_topOnly) outline = outline.adjusted(0, -m_radius, 0, m_radius).translated(0, -m_radius);
    QPainterPath path;
    path.addRoundedRect(HVXYUp::rect(bounds, outline), m_radius, m_radius);
    return path;
}

void RoundedView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before the fill and drawContent, so both are cut at the corners.
    painter.setClipPath(cornerPath());
    painter.fillRect(event->rect() & rect(), backgroundColor());
    drawContent(painter);
}

void SongTableSearchBarView::setDrawSeparator(bool drawSeparator) {
    m_drawSeparator = drawSeparator;
    update();
}

QColor SongTableSearchBarView::separatorColor() const {
    return HVXAppearance::usingDarkMode() ? HVXColors::darkHighlightColor()
                                          : HVXColors::lineColor();
}

void SongTableSearchBarView::drawContent(QPainter& painter) {
    if (!m_drawSeparator) return;
    painter.fillRect(QRectF(0, height() - 1.0, width(), 1.0), separatorColor());
}
