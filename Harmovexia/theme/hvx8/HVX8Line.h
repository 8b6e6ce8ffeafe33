#pragma once
/*
 * HVX8Line: a one-point separator in the look's line colour: along the bottom edge of a view
 * wider than tall, along the right edge of a square or tall one. Only the part of the line in
 * the area being repainted is filled.
 */
#include <QWidget>

class HVX8Line : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The line's rectangle within bounds.
    static QRectF lineRect(const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
};
