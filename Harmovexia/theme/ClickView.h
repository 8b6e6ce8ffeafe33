#pragma once
/*
 * ClickView: a control that emits action(this) when a single click ends; the second release of a
 * double click emits nothing.
 */
#include <QWidget>

class ClickView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void action(ClickView* sender);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_inDoubleClick = false;
};
