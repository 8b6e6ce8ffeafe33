/*
 * Draws a small skip glyph from a fixed point table, scaled, mirrored and coloured to suit the
 * button's tag and state. The widget keeps no tag of its own: it reads and writes the one in the
 * cell made by cellClass(), and the cell uses it at each drawing to pick the direction.
 */
#include "HVXTransportButton.h"

#include <QPainter>
#include <cmath>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"

namespace {

// The glyph pointing right, around its centre. It is symmetric about y = 0, so it reads the same
// with y growing up or down.
constexpr QPointF kGlyph[] = {{-2.0, -2.5}, {1.0, 0.0}, {1.0, -2.5}, {1.5, -2.5},
                              {1.5, 2.5},   {1.0, 2.5}, {1.0, 0.0},  {-2.0, 2.5}};

float mapped(double value, double origin) {
    // With a centre at 10.5, the value 1.5 gives 3 + 10.5 = 13.5, rounded to 14.
    return std::round(2.0f * float(value) + float(origin));
}

}  // namespace

QColor HVXTransportButtonCell::color(const HVXButtonCellState& state) {
    // Tested first, so the highlight colour wins even over the disabled one.
    if (state.highlighted) return HVXColors::hexColor(QStringLiteral("0399d6"));
    if (!state.enabled) return HVXColors::lightGrayColor();
    return HVXAppearance::usingDarkMode() ? QColor(Qt::white) : HVXColors::lightBlueColor();
}

QPolygonF HVXTransportButtonCell::glyph(const QRectF& frame, int tag) {
    const double centerX = frame.x() + frame.width() * 0.5;
    const double centerY = frame.y() + frame.height() * 0.5;
    QPolygonF polygon;
    for (const QPointF& point : kGlyph) {
        // Mirrors before scaling, about the glyph's own centre: for tag 0 and a centre at 20, the
        // tip at 1.5 lands on 17 and the base at -2 on 24.
        const double x = tag == 0 ? -point.x() : point.x();
        polygon << QPointF(mapped(x, centerX), mapped(point.y(), centerY));
    }
    return polygon;
}

void HVXTransportButtonCell::drawInterior(QPainter& painter, const QRectF& frame,
                                          const HVXButtonCellState& state) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(state));
    painter.drawPolygon(glyph(frame, m_tag));
    painter.restore();
}

HVXTransportButton::HVXTransportButton(QWidget* parent) : HVXButton(parent), m_themedView(*this) {}

int HVXTransportButton::tag() const { return static_cast<HVXTransportButtonCell&>(cell()).tag(); }

void HVXTransportButton::setTag(int tag) {
    // The cast holds as long as cellClass() makes an HVXTransportButtonCell.
    static_cast<HVXTransportButtonCell&>(cell()).setTag(tag);
    update();
}

std::unique_ptr<HVXButtonCell> HVXTransportButton::cellClass() const {
    return std::make_unique<HVXTransportButtonCell>();
}
