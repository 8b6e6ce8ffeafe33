/*
 * Paints one column title of a table header, or the title of a corner view, into a rectangle the
 * caller passes at each draw. drawWithFrame() lays down the fill, then the title through
 * drawInterior(), then the divider on top. The sort chevron is a separate call,
 * drawSortIndicator(), so a caller can give it a narrower frame and draw it after the cells. All
 * geometry is worked out afresh from the passed frame, so a resize leaves nothing stale here.
 * Title and chevron both take their colour from textColor().
 */
#include "HVXThemeTableHeaderCell.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "HVXThemeCell.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"

namespace {

const QColor kLightPressedColor = QColor::fromRgbF(0.85, 0.85, 0.85);

Qt::Alignment horizontal(Qt::Alignment alignment) { return alignment & Qt::AlignHorizontal_Mask; }

// Compares the whole horizontal part, so a right flag combined with another horizontal flag does
// not count as right.
bool isRightAligned(Qt::Alignment alignment) {
    const Qt::Alignment h = horizontal(alignment);
    return h == Qt::AlignRight || h == Qt::AlignTrailing;
}

}  // namespace

QColor HVXThemeHeaderBackgroundColor() {
    return HVXAppearance::usingDarkMode() ? HVXColors::dark1Color()
                                          : HVXColors::lightPaleGrayColor();
}

HVXThemeTableHeaderCell::HVXThemeTableHeaderCell(QString title, Qt::Alignment alignment)
    : m_title(std::move(title)),
      m_alignment(alignment),
      m_font(HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Book"), 15.0)) {}

QRectF HVXThemeTableHeaderCell::interiorRectForBounds(const QRectF& bounds) const {
    if (m_isCornerCell) return bounds.adjusted(0.0, 14.0, 0.0, -14.0);
    const QRectF inset = bounds.adjusted(8.0, 11.0, -8.0, 0.0);
    // The shift moves the inset box without narrowing it, so a title is elided at the same width
    // under either alignment.
    return inset.translated(HVXIsLeftAligned(m_alignment) ? 4.0 : -4.0, -8.0);
}

// Lies at the left end of right-aligned columns, away from their title, and at the right end of
// all others. The 10 taken off x here and the 12 added in sortChevron() leave a net shift of 2 to
// the right.
QRectF HVXThemeTableHeaderCell::sortIndicatorRectForBounds(const QRectF& bounds) const {
    const double width = std::min(30.0, bounds.width());
    const double x = isRightAligned(m_alignment) ? bounds.left() : bounds.right() - width;
    return QRectF(x - 10.0, bounds.top(), width, bounds.height());
}

QPainterPath HVXThemeTableHeaderCell::sortChevron(const QRectF& frame, bool ascending) const {
    const QRectF rect = sortIndicatorRectForBounds(frame).translated(12.0, 0.0);
    const double cx = rect.x() + rect.width() * 0.5;
    const double cy = rect.y() + rect.height() * 0.5;
    const double d = ascending ? -5.0 : 5.0;
    // Ends on a half point so that the thin stroke sits evenly on the pixel grid. In a frame 36
    // high from y 0, cy is 18: ascending puts the tip at 15.5 and the base at 20.5, descending the
    // other way round.
    const double tipY = std::floor(float(cy + d * 0.5)) + 0.5;
    const double baseY = tipY - d;
    QPainterPath path({cx - 5.0, baseY});
    path.lineTo(cx, tipY);
    path.lineTo(cx + 5.0, baseY);
    // Uniting the two changes the frame as soon as the chevron sticks out of it. With the
    // rectangle computed above, a column must be at least 14 wide, since the right arm ends at
    // half the width plus 7.
    if (frame.united(path.boundingRect()) != frame) return {};
    return path;
}

void HVXThemeTableHeaderCell::drawSortIndicator(QPainter& painter, const QRectF& frame,
                                                bool ascending, bool highlighted) const {
    const QPainterPath chevron = sortChevron(frame, ascending);
    if (chevron.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(chevron, QPen(textColor(highlighted), 1.0));
    painter.restore();
}

QColor HVXThemeTableHeaderCell::textColor(bool highlighted) const {
    return HVXThemeTextColor(highlighted, m_darkColor, m_lightColor);
}

void HVXThemeTableHeaderCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                            const HVXCellState& state) const {
    const bool dark = HVXAppearance::usingDarkMode();
    if (state.value == HVXCellValue::On) {
        painter.fillRect(frame, dark ? HVXColors::darkTextClickedColor() : kLightPressedColor);
    } else {
        const auto* host = dynamic_cast<const HVXThemeBackgroundHost*>(controlView());
        painter.save();
        // Source mode replaces the pixels, so a background colour with alpha is not blended with
        // what was there.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(frame, host ? host->backgroundColor() : HVXThemeHeaderBackgroundColor());
        painter.restore();
    }
    drawInterior(painter, frame, state);
    // A column at the left edge of the view, or scrolled partly past it, gets no divider.
    if (m_drawsDivider && frame.x() > 0) {
        const QColor base = dark ? HVXColors::darkGray() : HVXColors::lightGrayColor();
        const QRectF inset = frame.adjusted(0.0, 9.0, 0.0, -9.0);
        painter.fillRect(QRectF(inset.x(), inset.y(), 1.0, inset.height()),
                         HVXBlendColor(base, 0.5, HVXColors::lineColor()));
    }
}

void HVXThemeTableHeaderCell::drawInterior(QPainter& painter, const QRectF& frame,
                                           const HVXCellState& state) const {
    const QRectF rect = interiorRectForBounds(frame);
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const QString shown = QFontMetricsF(m_font).elidedText(m_title, Qt::ElideRight, rect.width());
    const Qt::Alignment h = horizontal(m_alignment);
    painter.save();
    painter.setFont(m_font);
    painter.setPen(textColor(state.highlighted));
    painter.drawText(rect, int(h ? h : Qt::AlignLeft) | Qt::AlignTop, shown);
    painter.restore();
}
