#pragma once
/*
 * The popover background.
 * - HVXPopoverBackgroundView fills itself with the popover colour (27 2F 3B), the same in both
 *   looks.
 * - HVXPopoverRootView, the root of a popover's content: when it is shown in a window it puts
 *   one HVXPopoverBackgroundView behind that window's other children, reaching 50 points past the
 *   top and the bottom and following the window's size. A window gets that background once,
 *   however often the popover is shown in it.
 */
#include <QWidget>

class HVXPopoverBackgroundView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class HVXPopoverRootView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QRect backgroundFrame(const QWidget& window);
};
