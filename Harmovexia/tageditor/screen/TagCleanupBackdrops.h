#pragma once
/*
 * The clean-up screen's two drawn backdrops.
 *
 * TaggingBackgroundView fills its bounds with a linear gradient from E6EEF8 to D6E3F0 along
 * 269.5 degrees measured in y-up terms (so nearly straight down on screen, leaning half a degree),
 * spread over the whole rectangle: the top edge is the first colour, the bottom edge the second.
 * In the dark look the gradient runs between the palette's dark1 and dark2 colours.
 *
 * TagOperationsView fills its bounds grown by 4 points on every side and moved 4 right and 4 down
 * (+4, -4 in y-up) as a rounded rectangle of radius 4 in white at alpha 0.15; the parts outside
 * the view are clipped.
 */
#include <QLinearGradient>
#include <QWidget>

class TaggingBackgroundView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    static QColor startColor();
    static QColor endColor();
    // The gradient over bounds, in widget coordinates.
    static QLinearGradient gradient(const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TagOperationsView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The rounded rectangle's frame over bounds.
    static QRectF fillRect(const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
};
