#pragma once
/*
 * HVXBox: a box that draws nothing but a one-point line along its bottom edge (the minimum-y edge
 * of its y-up bounds), A6A7AA in the dark look and 7C7C7D in the light look, chosen at each
 * paint. Of the line centred on that edge, the half inside the box shows.
 */
#include <QWidget>

class HVXBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    static QRectF lineRect(const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
};
