/*
 * Paints a small badge over a cell that the base class has already drawn, and keeps the cell's
 * text clear of it. warningIconRectForBounds() is the one source of the badge's place:
 * drawInterior() paints there and textBounds() ends the text before it, so the two must keep
 * passing the same frame. Both ask shouldWarn() first; without a warning the cell is the base's
 * own. The colours depend on the look, the row's highlight and the hover, and are chosen at each
 * paint, so no state is kept here.
 */
#include "HVXThemeWarningCell.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXFonts.h"

namespace {

const QString kBadgeText = QStringLiteral("LQ");
const QColor kBadgeShadow = QColor::fromRgbF(0.5, 0.5, 0.5);
const QColor kBadgeHoverFill = QColor::fromRgbF(0.4, 0.4, 0.4);
const QColor kBadgeHoveredText = QColor::fromRgbF(22 / 255.0, 145 / 255.0, 218 / 255.0);

QPainterPath roundedFrame(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, 2.0, 2.0);
    return path;
}

}  // namespace

QColor HVXThemeWarningCell::restingInk() {
    return HVXAppearance::usingDarkMode() ? QColor::fromRgbF(0.65, 0.65, 0.65)
                                          : QColor::fromRgbF(0.4, 0.4, 0.4);
}

QRectF HVXThemeWarningCell::warningIconRectForBounds(const QRectF& bounds) {
    // For a cell 200 wide and 35 high at the origin: x = 200 - 21 - 4 = 175, y = 8 and height = 35
    // - 16 = 19, so the badge ends at 196.
    const double width = std::min(21.0, bounds.width());
    return QRectF(bounds.right() - width - 4.0, bounds.top(), width, bounds.height())
        .adjusted(0.0, 8.0, 0.0, -8.0);
}

void HVXThemeWarningCell::drawWarningIcon(QPainter& painter, const QRectF& rect,
                                          bool highlighted) const {
    const QFont font = HVXFonts::shared().fontOrSystemFont(QStringLiteral("Helvetica Neue"), 11.0);
    const QPointF textOrigin(rect.x() + 3.0, rect.y() + 1.0);
    const auto drawText = [&](const QPointF& origin, const QColor& color) {
        painter.setPen(color);
        // drawText() clips to its rectangle, so the box is twice the badge's size to leave the
        // letters whole; top-left alignment keeps the spare room from moving them.
        painter.drawText(QRectF(origin, QSizeF(rect.width() * 2, rect.height() * 2)),
                         Qt::AlignLeft | Qt::AlignTop, kBadgeText);
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    // The white badge is made for the dark look's selection; the light look's selection is light.
    if (!highlighted || !HVXAppearance::usingDarkMode()) {
        // Half a point in, the one-point pen covers whole pixels: an edge at 175 is stroked from
        // 175 to 176 instead of being smeared over two columns.
        const QPainterPath path = roundedFrame(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        if (isHovered()) painter.fillPath(path, kBadgeHoverFill);
        painter.strokePath(path, QPen(restingInk(), 1.0));
        drawText(textOrigin, isHovered() ? QColor(Qt::white) : restingInk());
    } else {
        const QPainterPath path = roundedFrame(rect);
        if (isHovered()) {
            // On a white fill the letters below turn blue, as white ones would vanish; the shadow
            // is left out.
            painter.fillPath(path, Qt::white);
        } else {
            // The shadow: the frame and text once more, one point right and down, in grey.
            painter.strokePath(path.translated(1.0, 1.0), QPen(kBadgeShadow, 2.0));
            drawText(textOrigin + QPointF(1.0, 1.0), kBadgeShadow);
        }
        // Drawn after the shadow so that white lies on top of the grey. The two-point pen is
        // centred on the frame's edge, one point to each side.
        painter.strokePath(path, QPen(Qt::white, 2.0));
        drawText(textOrigin, isHovered() ? kBadgeHoveredText : QColor(Qt::white));
    }
    painter.restore();
}

QRectF HVXThemeWarningCell::textBounds(const QRectF& frame) const {
    return shouldWarn() ? frameBeforeBadge(frame, warningIconRectForBounds(frame)) : frame;
}

void HVXThemeWarningCell::drawInterior(QPainter& painter, const QRectF& frame,
                                       const HVXCellState& state) const {
    // The base goes first; otherwise whatever it paints could cover the badge.
    HVXThemeCell::drawInterior(painter, frame, state);
    if (shouldWarn()) drawWarningIcon(painter, warningIconRectForBounds(frame), state.highlighted);
}
