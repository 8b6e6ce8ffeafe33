/*
 * Measures and draws a button's one-line title. Both cellSize() and drawInterior() build it anew
 * through attributedTitle(), so they agree on the font and a subclass may change what its hooks
 * answer between draws.
 */
#include "HVXButtonCell.h"

#include <QFontMetricsF>
#include <QPainter>

QSizeF HVXButtonTitle::size() const {
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

void HVXButtonTitle::draw(QPainter& painter, const QPointF& origin) const {
    if (text.isEmpty()) return;
    painter.save();
    painter.setFont(font);
    // drawText() places text by its baseline, so the ascent is added to the top: origin y 10 with
    // ascent 12 draws at 22.
    const QPointF baseline = origin + QPointF(0, QFontMetricsF(font).ascent());
    if (shadowColor.isValid()) {
        painter.setPen(shadowColor);
        painter.drawText(baseline + QPointF(0, 1), text);
    }
    painter.setPen(color);
    painter.drawText(baseline, text);
    painter.restore();
}

QColor HVXButtonCell::textColor() const { return QColor(Qt::black); }

QFont HVXButtonCell::font() const {
    QFont font;
    font.setPointSizeF(13);
    return font;
}

HVXButtonTitle HVXButtonCell::attributedTitle() const {
    return {m_title, font(), textColor(), textShadowColor()};
}

QRectF HVXButtonCell::interiorRect(const QRectF& frame) const {
    return frame.adjusted(kInteriorMargin, kInteriorMargin, -kInteriorMargin, -kInteriorMargin);
}

void HVXButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                  const HVXButtonCellState& state) const {
    drawBezel(painter, frame, state);
    drawInterior(painter, frame, state);
}

QSizeF HVXButtonCell::cellSize() const {
    // Adds 8 across and 4 down: a 50 by 16 title gives 58 by 20. The interior is then 54 by 16,
    // and centring puts the title at (4, 2).
    return attributedTitle().size() + QSizeF(4 * kInteriorMargin, 2 * kInteriorMargin);
}

void HVXButtonCell::drawBezel(QPainter&, const QRectF&, const HVXButtonCellState&) const {}

void HVXButtonCell::drawInterior(QPainter& painter, const QRectF& frame,
                                 const HVXButtonCellState&) const {
    const HVXButtonTitle title = attributedTitle();
    const QRectF interior = interiorRect(frame);
    const QSizeF size = title.size();
    painter.save();
    // In a frame too small for the title, the centred text is cut at both ends instead of running
    // over the margin.
    painter.setClipRect(interior);
    title.draw(painter, {interior.center().x() - size.width() / 2,
                         interior.center().y() - size.height() / 2});
    painter.restore();
}
