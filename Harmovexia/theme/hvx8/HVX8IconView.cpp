#include "HVX8IconView.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

#include "HVX8Drawing.h"
#include "Harmovexia/theme/HVXAttributedString.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXYUp.h"

HVX8IconView::HVX8IconView(QWidget* parent) : QWidget(parent) {}

void HVX8IconView::setIconString(const QString& text) {
    m_iconString = text;
    update();
}

void HVX8IconView::setXIconOffset(double offset) {
    m_xIconOffset = offset;
    update();
}

void HVX8IconView::setYIconOffset(double offset) {
    m_yIconOffset = offset;
    update();
}

std::optional<QPainterPath> HVX8IconView::iconPath() const {
    const std::optional<QFont> font =
        HVXFonts::shared().font(QStringLiteral("MaterialIcons-Regular"), m_iconFontSize);
    if (!font) return std::nullopt;
    QPainterPath path;
    const QList<HVXTextRun> runs = HVXAttributedString(m_iconString, *font, {}).drawableRuns();
    if (!runs.isEmpty()) path.addText(0, 0, *font, runs.first().text);
    return path;
}

std::optional<QPainterPath> HVX8IconView::placedIconPath(const QRectF& bounds) const {
    std::optional<QPainterPath> path = iconPath();
    if (!path) return std::nullopt;
    const QRectF glyphs = path->boundingRect();
    const QPointF shift = HVXYUp::offset({HVX8Finite(m_xIconOffset), HVX8Finite(m_yIconOffset)});
    path->translate(bounds.center() - glyphs.center() + shift);
    return path;
}

void HVX8IconView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_backgroundColor.isValid()) painter.fillRect(event->rect() & rect(), m_backgroundColor);
    const std::optional<QPainterPath> path = placedIconPath(rect());
    if (!path || path->isEmpty()) return;
    painter.setClipPath(*path);
    // y-up: from the glyphs' minimum y (light blue) to their maximum y (dark blue).
    const QRectF yUpGlyphs = HVXYUp::rect(rect(), path->boundingRect());
    QLinearGradient gradient(HVXYUp::point(rect(), {yUpGlyphs.x(), yUpGlyphs.top()}),
                             HVXYUp::point(rect(), {yUpGlyphs.x(), yUpGlyphs.bottom()}));
    gradient.setColorAt(0, HVXColors::lightBlueColor());
    gradient.setColorAt(1, HVXColors::darkBlueColor());
    painter.fillRect(path->boundingRect(), gradient);
}
