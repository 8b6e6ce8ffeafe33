#pragma once
/*
 * HVX8FontTextFieldCell: a text field cell that caps the height of each line of its text at
 * maxLineHeight (0: no cap) and draws the text 2 points in from the left and right edges. The
 * text wraps at words, left-aligned; its font and colour are the cell's own.
 */
#include <QColor>
#include <QFont>
#include <QList>

#include "Harmovexia/theme/HVXCell.h"

class HVX8FontTextFieldCell : public HVXCell {
public:
    HVX8FontTextFieldCell();

    QString stringValue() const { return m_stringValue; }
    void setStringValue(const QString& text);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    double maxLineHeight() const { return m_maxLineHeight; }
    void setMaxLineHeight(double height);

    QRectF titleRect(const QRectF& bounds) const { return bounds.adjusted(2, 0, -2, 0); }
    // Each line's box when the text is laid out in frame, from the top.
    QList<QRectF> lineRects(const QRectF& frame) const;

    void drawWithFrame(QPainter& painter, const QRectF& frame,
                       const HVXCellState& state) const override;
    QSizeF cellSize() const override;

private:
    QString m_stringValue;
    QFont m_font;
    QColor m_textColor;
    double m_maxLineHeight = 0;
};
