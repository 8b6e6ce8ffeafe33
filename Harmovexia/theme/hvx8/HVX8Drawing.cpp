#include "HVX8Drawing.h"

#include <QPainterPath>
#include <cmath>

#include "HVX8ButtonCell.h"
#include "HVX8Stepper.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXYUp.h"

double HVX8Finite(double value) { return std::isfinite(value) ? value : 0; }

double HVX8Length(double value) { return std::max(HVX8Finite(value), 0.0); }

QRectF HVX8BezelRect(const QRectF& bounds, double cornerRadius, bool roundTopOnly) {
    const double radius = HVX8Length(cornerRadius);
    if (!roundTopOnly || radius <= 0) return bounds;
    return bounds.adjusted(0, -radius, 0, radius).translated(0, radius);
}

void HVX8DrawRoundedBezel(QPainter& painter, const HVX8ButtonCell& cell, const QRectF& bounds,
                          const HVXCellState& state) {
    const QColor color = cell.currentBezelColor(state);
    if (!color.isValid() || bounds.isEmpty()) return;
    const double radius = HVX8Length(cell.cornerRadius());
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(HVX8BezelRect(bounds, radius, cell.roundTopOnly()), radius, radius);
    painter.restore();
}

void HVX8DrawPlayDisc(QPainter& painter, const QRectF& frame, const HVXCellState& state) {
    const QColor color = state.highlighted ? HVXColors::hexColor(QStringLiteral("0399D6"))
                         : state.enabled   ? HVXColors::lightBlueColor()
                                           : HVXColors::lightGrayColor();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(frame);
    painter.restore();
}

QRectF HVX8StateImageRect(const QRectF& frame, const QSizeF& image, double iconOffset) {
    return {frame.x(),
            frame.y() + frame.height() * 0.5 - image.height() * 0.5 + HVX8Finite(iconOffset),
            image.width(), image.height()};
}

void HVX8DrawStateImage(QPainter& painter, const QImage& image, double iconOffset,
                        const QRectF& frame, const HVXCellState& state) {
    if (image.isNull()) return;
    painter.save();
    painter.setOpacity(state.enabled ? 1.0 : 0.5);
    painter.drawImage(HVX8StateImageRect(frame, image.size(), iconOffset), image);
    painter.restore();
}

HVX8StepperHalves HVX8StepperHalvesOf(const QRectF& frame) {
    const QRectF inset = frame.adjusted(2, 5, -2, -5);
    const double half = inset.height() / 2;
    // The upper half is the slice at the maximum-y edge in y-up geometry.
    const QRectF upper(inset.x(), inset.y() + half, inset.width(), half);
    const QRectF lower(inset.x(), inset.y(), inset.width(), half);
    return {HVXYUp::rect(frame, upper), HVXYUp::rect(frame, lower)};
}

QRectF HVX8ChevronRect(const QRectF& half) { return half.adjusted(5, 2.5, -5, -2.5); }

namespace {

// The chevron of a half in y-up geometry: apex at the top (up) or the bottom (down).
QPainterPath chevron(const QRectF& frame, const QRectF& half, bool up) {
    const QRectF yUpBox = HVXYUp::rect(frame, HVX8ChevronRect(half));
    const double apex = up ? yUpBox.bottom() : yUpBox.top();
    const double ends = up ? yUpBox.top() : yUpBox.bottom();
    QPainterPath path(HVXYUp::point(frame, {yUpBox.left(), ends}));
    path.lineTo(HVXYUp::point(frame, {yUpBox.center().x(), apex}));
    path.lineTo(HVXYUp::point(frame, {yUpBox.right(), ends}));
    return path;
}

}  // namespace

void HVX8DrawStepper(QPainter& painter, const HVX8StepperCell& cell, const QRectF& frame,
                     const HVXCellState& state) {
    const HVX8StepperHalves halves = HVX8StepperHalvesOf(frame);
    const QColor stroke =
        HVXAppearance::usingDarkMode() ? QColor(Qt::white) : HVXColors::darkGray();
    painter.save();
    for (const auto& [half, area, up] :
         {std::tuple{halves.top, HVX8Stepper::ClickArea::Top, true},
          std::tuple{halves.bottom, HVX8Stepper::ClickArea::Bottom, false}}) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(cell.areaBackgroundColor(area, state));
        painter.drawRoundedRect(half, 2, 2);
        painter.setPen(QPen(stroke, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(chevron(frame, half, up));
    }
    painter.restore();
}
