#pragma once
/*
 * HVXPassThroughPopover: a popover (a popup widget) that a press outside it closes and then
 * reaches what lies under the pointer, as if the popover had not been open: a click on one of the
 * window's tabs closes the popover and switches the tab. Without it the press that closes a popup
 * is spent on closing it. Main thread only.
 */
#include <QWidget>

class HVXPassThroughPopover : public QWidget {
    Q_OBJECT
public:
    explicit HVXPassThroughPopover(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
