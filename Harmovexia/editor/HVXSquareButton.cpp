/*
 * Paints two kinds of flat button through cells, with the widgets only choosing the cell and
 * passing settings on. Each widget's cellClass() makes the matching cell, whose drawInterior()
 * lays down the gradient, then the lines, then the title, so later steps cover earlier ones. The
 * two cells are siblings, and the add cell borrows the square cell's static gradient and title
 * helpers. The border mask lives in the cell, not in the widget.
 */
#include "HVXSquareButton.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {
// Grey levels of the flat buttons.
constexpr double kGradientTop = 0.95;
constexpr double kGradientBottom = 0.89;
constexpr double kDisabledTop = 0.75;
constexpr double kDisabledBottom = 0.69;
constexpr double kPressedDarkening = 0.1;
constexpr double kBorderWhite = 0.75;
constexpr double kTitleRise = 12.0;

QColor grey(double white) { return QColor::fromRgbF(white, white, white); }

// The amount is taken off both gradient ends, so a pressed button keeps the same contrast: 0.95 to
// 0.89 becomes 0.85 to 0.79.
double darkening(const HVXButtonCellState& state) {
    return state.highlighted ? kPressedDarkening : 0.0;
}
}  // namespace

void HVXSquareButtonCell::fillGradient(QPainter& painter, const QRectF& frame, double top,
                                       double bottom) {
    QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
    gradient.setColorAt(0.0, grey(top));
    gradient.setColorAt(1.0, grey(bottom));
    painter.fillRect(frame, gradient);
}

void HVXSquareButtonCell::drawTitle(QPainter& painter, const QRectF& frame,
                                    const HVXButtonTitle& title) {
    // In a 100 by 30 frame at the origin, a title 40 wide starts at x = 50 - 20 = 30 and y = 15 -
    // 12 = 3.
    title.draw(painter, QPointF(frame.center().x() - title.size().width() / 2,
                                frame.top() + frame.height() / 2 - kTitleRise));
}

void HVXSquareButtonCell::drawInterior(QPainter& painter, const QRectF& frame,
                                       const HVXButtonCellState& state) const {
    // The highlight counts only while enabled; a disabled button looks the same pressed or not.
    if (state.enabled) {
        const double h = darkening(state);
        fillGradient(painter, frame, kGradientTop - h, kGradientBottom - h);
    } else {
        fillGradient(painter, frame, kDisabledTop, kDisabledBottom);
    }
    const QColor border = grey(kBorderWhite);
    // The painter's y grows downwards, so the smallest y is the top edge. Each line lies just
    // inside the frame.
    if (m_borderMask & MinYEdge)
        painter.fillRect(QRectF(frame.left(), frame.top(), frame.width(), 1), border);
    if (m_borderMask & MaxXEdge)
        painter.fillRect(QRectF(frame.right() - 1, frame.top(), 1, frame.height()), border);
    if (m_borderMask & MaxYEdge)
        painter.fillRect(QRectF(frame.left(), frame.bottom() - 1, frame.width(), 1), border);
    if (m_borderMask & MinXEdge)
        painter.fillRect(QRectF(frame.left(), frame.top(), 1, frame.height()), border);
    // A local copy, so greying the title for this drawing leaves the cell's own title alone.
    HVXButtonTitle title = attributedTitle();
    if (!state.enabled) title.color = QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3);
    drawTitle(painter, frame, title);
}

void HVXSquareAddButtonCell::drawInterior(QPainter& painter, const QRectF& frame,
                                          const HVXButtonCellState& state) const {
    // The half-point shift centres the 1-point pen on whole pixels. The bottom moves down too, so
    // the height stays that of the frame: a 100 by 24 frame gives a slant from (75.5, 0.5) to
    // (99.5, 24.5).
    const QRectF r = frame.adjusted(0.5, 0.5, -0.5, 0.5);
    QPainterPath outline(QPointF(r.left(), r.bottom()));
    outline.lineTo(r.left(), r.top());
    outline.lineTo(r.right() - r.height(), r.top());
    outline.lineTo(r.right(), r.bottom());
    if (state.enabled) {
        // Only the copy used for clipping is closed; closing outline itself would stroke a line
        // along the bottom.
        QPainterPath shape = outline;
        shape.closeSubpath();
        painter.save();
        painter.setClipPath(shape);
        const double h = darkening(state);
        HVXSquareButtonCell::fillGradient(painter, frame, kGradientTop - h, kGradientBottom - h);
        // Ends the clip before the outline is stroked, which would otherwise lose the half of its
        // line outside the shape.
        painter.restore();
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(grey(kBorderWhite), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
    HVXSquareButtonCell::drawTitle(painter, frame, attributedTitle());
}

HVXSquareButton::HVXSquareButton(QWidget* parent) : HVXButton(parent) {}

unsigned HVXSquareButton::borderMask() const {
    return static_cast<const HVXSquareButtonCell&>(cell()).borderMask();
}

void HVXSquareButton::setBorderMask(unsigned mask) {
    // The cast relies on cellClass() making an HVXSquareButtonCell; the cell's setter only stores
    // the mask, so the repaint is asked for here.
    static_cast<HVXSquareButtonCell&>(cell()).setBorderMask(mask);
    update();
}

std::unique_ptr<HVXButtonCell> HVXSquareButton::cellClass() const {
    return std::make_unique<HVXSquareButtonCell>();
}

HVXSquareAddButton::HVXSquareAddButton(QWidget* parent) : HVXButton(parent) {}

std::unique_ptr<HVXButtonCell> HVXSquareAddButton::cellClass() const {
    return std::make_unique<HVXSquareAddButtonCell>();
}
