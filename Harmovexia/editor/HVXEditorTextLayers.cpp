/*
 * Paints the placeholder texts of the editor. Positions are worked out with y growing upwards, and
 * HVXYUp turns them into painter coordinates. Both layers draw their text through drawCentredLine,
 * which leaves its font and pen set, so each layer saves the painter first and restores it at the
 * end.
 */
#include "HVXEditorTextLayers.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXYUp.h"

namespace {

// whiteLevel counts in the dark look only; the light look has one colour for stem and text.
QColor emptyStateColor(double whiteLevel) {
    if (!HVXAppearance::usingDarkMode()) return HVXColors::darkBlueColor();
    return QColor::fromRgbF(float(whiteLevel), float(whiteLevel), float(whiteLevel));
}

// Draws one line centred across bounds, the bottom of its line box y points above the bottom.
void drawCentredLine(QPainter& painter, const QRectF& bounds, const QString& text,
                     const QFont& font, const QColor& color, double y) {
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text);
    // The floor keeps the left offset whole: bounds 301 wide and a text of 200 give 50, not 50.5.
    const QRectF yUp(bounds.left() + std::floor((bounds.width() - width) * 0.5), bounds.top() + y,
                     width, metrics.height());
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(HVXYUp::rect(bounds, yUp), Qt::AlignLeft | Qt::AlignBottom, text);
}

}  // namespace

QString HVXEditorEmptyStateLayer::text() {
    return QCoreApplication::translate("HVXEditorEmptyStateLayer",
                                       "Double-click a track to edit cue points");
}

void HVXEditorEmptyStateLayer::drawInContext(QPainter& painter, const QRectF&) {
    const QRectF& b = bounds();
    const double cx = b.center().x();
    const double y1 = b.bottom();  // the maximum y of the y-up bounds
    // In bounds 200 high the stem runs from 45 up to 155, then the outline goes 10 right at 145
    // and back to the stem at 135. Filling closes the path along the stem, so only the flag has an
    // area.
    QPainterPath path;
    path.moveTo(HVXYUp::point(b, {cx, b.top() + 45.0}));
    path.lineTo(HVXYUp::point(b, {cx, y1 - 45.0}));
    path.lineTo(HVXYUp::point(b, {cx + 10.0, y1 - 55.0}));
    path.lineTo(HVXYUp::point(b, {cx, y1 - 65.0}));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(emptyStateColor(1.0), 1.0));
    painter.setBrush(emptyStateColor(1.0));
    painter.drawPath(path);
    drawCentredLine(painter, b, text(),
                    HVXFonts::shared().fontOrSystemFont(QStringLiteral("HelveticaNeue"), 13),
                    emptyStateColor(0.7), 10.0);
    painter.restore();
}

QString HVXEditorMessageLayer::title() {
    return QCoreApplication::translate("HVXEditorMessageLayer", "Prepare your music");
}

QString HVXEditorMessageLayer::subtitle() {
    return QCoreApplication::translate("HVXEditorMessageLayer", "Drag your file here...");
}

// These colours are fixed, unlike those of the empty state, which follow the look.
void HVXEditorMessageLayer::drawInContext(QPainter& painter, const QRectF&) {
    const QRectF& b = bounds();
    painter.save();
    drawCentredLine(painter, b, title(),
                    HVXFonts::shared().fontOrSystemFont(QStringLiteral("CircularStd-Bold"), 24),
                    QColor::fromRgbF(31.0f / 255.0f, 251.0f / 255.0f, 1.0f, 0.9f),
                    std::floor(b.height() * 0.75));
    drawCentredLine(painter, b, subtitle(),
                    HVXFonts::shared().fontOrSystemFont(QStringLiteral("Helvetica"), 15),
                    QColor::fromRgbF(0.7f, 0.7f, 0.7f), 40.0);
    painter.restore();
}
