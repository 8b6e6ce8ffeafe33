/*
 * Paints the clean-up screen's backdrops from geometry given in y-up terms and converted to widget
 * coordinates by HVXYUp. Gradient and frame are static functions of the bounds, so they can be
 * computed without a widget.
 */
#include "TagCleanupBackdrops.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXYUp.h"

namespace {
constexpr double kGradientAngle = 269.5;
}

QColor TaggingBackgroundView::startColor() {
    if (HVXAppearance::usingDarkMode()) return HVXColors::dark1Color();
    return QColor::fromRgbF(0.902f, 0.933f, 0.973f);
}

QColor TaggingBackgroundView::endColor() {
    if (HVXAppearance::usingDarkMode()) return HVXColors::dark2Color();
    return QColor::fromRgbF(0.839f, 0.89f, 0.941f);
}

QLinearGradient TaggingBackgroundView::gradient(const QRectF& bounds) {
    const double radians = kGradientAngle * std::numbers::pi / 180.0;
    // About (-0.009, -1) in y-up terms. For bounds of 200 by 100 the reach below is then 0.87 +
    // 50, about 50.9 to each side of the centre.
    const QPointF direction(std::cos(radians), std::sin(radians));
    // Half the extent of the rectangle along the direction, so both ends touch its corners.
    const double reach = std::abs(direction.x()) * bounds.width() / 2 +
                         std::abs(direction.y()) * bounds.height() / 2;
    const QPointF centre = bounds.center();
    QLinearGradient gradient(HVXYUp::point(bounds, centre - direction * reach),
                             HVXYUp::point(bounds, centre + direction * reach));
    gradient.setColorAt(0, startColor());
    gradient.setColorAt(1, endColor());
    return gradient;
}

void TaggingBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), gradient(rect()));
}

QRectF TagOperationsView::fillRect(const QRectF& bounds) {
    // Bounds of 100 by 50 become (0, 0, 108, 58): growing and moving cancel out at the top left,
    // and 8 points run past the right and bottom edges.
    return bounds.adjusted(-4, -4, 4, 4).translated(HVXYUp::offset(QPointF(4, -4)));
}

void TagOperationsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(fillRect(rect()), 4, 4);
    QColor white(Qt::white);
    white.setAlphaF(0.15f);
    painter.fillPath(path, white);
}
