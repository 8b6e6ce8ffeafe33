/*
 * Paints a button as a path filled with a gradient under a white title, and takes the basic layout
 * from the standard cell. drawBezel() fills whatever bezelPath() returns, so AddFilesButtonCell
 * changes the shape by overriding that method alone. Its image and title rectangles are worked out
 * from bounds already narrowed by drawingRect().
 */
#include "HVXGradientButtonCell.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "PaddedButton.h"

namespace {

constexpr double kRestingDarkening = 0.1;
constexpr double kDrawingInset = 5;
constexpr double kTitleInset = 1;
constexpr double kImageDrop = 1;

QColor gradientColor(const QColor& color, const HVXCellState& state) {
    return state.highlighted ? color : HVXBlendColor(color, kRestingDarkening, Qt::black);
}

}  // namespace

QColor GradientButtonCell::gradientStart() { return QColor(0x1C, 0x80, 0xC0); }

QColor GradientButtonCell::gradientEnd() { return QColor(0x0D, 0x5E, 0x9C); }

QPainterPath GradientButtonCell::bezelPath(const QRectF& frame) const {
    QPainterPath path;
    path.addRoundedRect(frame, m_cornerRadius, m_cornerRadius);
    return path;
}

QRectF GradientButtonCell::imageRect(const QRectF& bounds, const HVXCellState& state) const {
    QRectF rect = HVXStandardButtonCell::imageRect(bounds, state);
    // The cast gives null when there is no view or it is another kind of button, and the standard
    // position then stands.
    const auto* padded = qobject_cast<const PaddedButton*>(controlView());
    if (!padded || padded->padding().isNull()) return rect;
    // The image sits left of the title in this cell's layout.
    return rect.translated(padded->padding().width(), 0);
}

void GradientButtonCell::drawBezel(QPainter& painter, const QRectF& frame,
                                   const HVXCellState& state) const {
    const QPainterPath path = bezelPath(frame);
    // The gradient is laid over the path's own box, so its colours span the full height of any
    // shape that bezelPath() returns.
    const QRectF box = path.boundingRect();
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, gradientColor(gradientStart(), state));
    gradient.setColorAt(1, gradientColor(gradientEnd(), state));
    painter.fillPath(path, gradient);
}

QRectF GradientButtonCell::drawTitle(QPainter& painter, const HVXAttributedString& title,
                                     const QRectF& frame, const HVXCellState& state) const {
    // The colour is set on a copy, as the caller's title is const.
    HVXAttributedString white = title;
    white.setColor(Qt::white);
    HVXStandardButtonCell::drawTitle(painter, white, frame, state);
    return frame;
}

QPainterPath AddFilesButtonCell::bezelPath(const QRectF& frame) const {
    const double radius = cornerRadius();
    QPainterPath path;
    // With radius 3 the path starts 6 points left of frame, so both left corners lie outside it
    // and the part within frame has a straight edge.
    path.addRoundedRect(frame.adjusted(-2 * radius, 0, 0, 0), radius, radius);
    return path;
}

QRectF AddFilesButtonCell::drawingRect(const QRectF& bounds) const {
    return bounds.adjusted(2 * kDrawingInset, 0, 0, 0);
}

QRectF AddFilesButtonCell::imageRect(const QRectF& bounds, const HVXCellState& state) const {
    return GradientButtonCell::imageRect(drawingRect(bounds), state).translated(0, kImageDrop);
}

QRectF AddFilesButtonCell::titleRect(const QRectF& bounds, const HVXCellState& state) const {
    // Only the left edge moves, so the title loses 2 points of width and its right edge stays put.
    return GradientButtonCell::titleRect(drawingRect(bounds), state)
        .adjusted(2 * kTitleInset, 0, 0, 0);
}
