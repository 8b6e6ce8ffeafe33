/*
 * Builds the playhead outline in y-up layer coordinates and paints it in the host, converting it
 * point by point on the way. The outline is made anew from the bounds at each call, so it needs no
 * update after a resize.
 */
#include "HVXPlayheadLayer.h"

#include <QPainter>

#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXYUp.h"

HVXPlayheadLayer::HVXPlayheadLayer() { setBounds(QRectF(0.0, 0.0, 2.0, 100.0)); }

QPainterPath HVXPlayheadLayer::playheadPath() const {
    const QRectF& b = bounds();
    const double cx = b.center().x();
    const double y0 = b.top();  // the minimum y of the y-up bounds
    const double y1 = b.bottom();
    QPainterPath path;
    path.moveTo(cx - 1.0, y0);
    path.lineTo(cx - 1.0, y1 - kHeadHeight);
    path.lineTo(cx - kHeadHalfWidth, y1);
    path.lineTo(cx + kHeadHalfWidth, y1);
    path.lineTo(cx + 1.0, y1 - kHeadHeight);
    path.lineTo(cx + 1.0, y0);
    path.closeSubpath();
    return path;
}

void HVXPlayheadLayer::setCenter(const QPointF& center) {
    setPosition(center - QPointF(bounds().width() / 2.0, bounds().height() / 2.0));
}

QRectF HVXPlayheadLayer::paintedRect() const {
    // With the default width of 2 this is 6.5 - 1 = 5.5; the extra point on each side below leaves
    // room for the antialiased edge.
    const double overhang = kHeadHalfWidth - bounds().width() / 2.0;
    return frame().adjusted(-overhang - 1.0, 0.0, overhang + 1.0, 0.0);
}

QColor HVXPlayheadLayer::fillColor() { return HVXColors::hexColor(QStringLiteral("FF6574")); }

void HVXPlayheadLayer::paintUnclipped(QPainter& painter) const {
    if (m_opacity <= 0.0) return;
    QPainterPath onScreen;
    const QPainterPath path = playheadPath();
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPointF point = HVXYUp::point(bounds(), path.elementAt(i));
        // The outline holds only moves and lines; a curve added to playheadPath would come out
        // here as straight lines through its control points.
        if (path.elementAt(i).isMoveTo()) {
            onScreen.moveTo(point);
        } else {
            onScreen.lineTo(point);
        }
    }
    onScreen.closeSubpath();
    painter.save();
    // Multiplied, so an opacity the host has already set still counts.
    painter.setOpacity(painter.opacity() * m_opacity);
    painter.translate(position() - bounds().topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(onScreen, fillColor());
    painter.restore();
}
