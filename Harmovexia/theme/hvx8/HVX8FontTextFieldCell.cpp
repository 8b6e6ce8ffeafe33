#include "HVX8FontTextFieldCell.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include "HVX8Drawing.h"
#include "Harmovexia/theme/HVXFonts.h"

namespace {

// Lays text out in lines of width, each moved up to where the capped lines above end.
void layOut(QTextLayout& layout, double width, double maxLineHeight) {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += maxLineHeight > 0 ? std::min(line.height(), maxLineHeight) : line.height();
    }
    layout.endLayout();
}

}  // namespace

HVX8FontTextFieldCell::HVX8FontTextFieldCell()
    : m_font(HVXFonts::systemFont(13)), m_textColor(Qt::black) {}

void HVX8FontTextFieldCell::setStringValue(const QString& text) {
    m_stringValue = text;
    redisplay();
}

void HVX8FontTextFieldCell::setFont(const QFont& font) {
    m_font = font;
    redisplay();
}

void HVX8FontTextFieldCell::setTextColor(const QColor& color) {
    m_textColor = color;
    redisplay();
}

void HVX8FontTextFieldCell::setMaxLineHeight(double height) {
    m_maxLineHeight = HVX8Length(height);
    redisplay();
}

QList<QRectF> HVX8FontTextFieldCell::lineRects(const QRectF& frame) const {
    const QRectF text = titleRect(frame);
    QTextLayout layout(m_stringValue, m_font);
    layOut(layout, std::max(text.width(), 0.0), m_maxLineHeight);
    QList<QRectF> rects;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const double height =
            m_maxLineHeight > 0 ? std::min(line.height(), m_maxLineHeight) : line.height();
        rects.append({text.x(), text.y() + line.y(), line.naturalTextWidth(), height});
    }
    return rects;
}

void HVX8FontTextFieldCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                          const HVXCellState&) const {
    const QRectF text = titleRect(frame);
    if (text.width() <= 0 || text.height() <= 0) return;
    QTextLayout layout(m_stringValue, m_font);
    layOut(layout, text.width(), m_maxLineHeight);
    painter.save();
    painter.setPen(m_textColor);
    painter.setClipRect(frame, Qt::IntersectClip);
    layout.draw(&painter, text.topLeft());
    painter.restore();
}

QSizeF HVX8FontTextFieldCell::cellSize() const {
    const QFontMetricsF metrics(m_font);
    return {metrics.horizontalAdvance(m_stringValue) + 4, metrics.height()};
}
