#include "HVXPassThroughPopover.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

HVXPassThroughPopover::HVXPassThroughPopover(QWidget* parent) : QWidget(parent, Qt::Popup) {
    // The press is handed on here, never also by the platform.
    setAttribute(Qt::WA_NoMouseReplay);
}

void HVXPassThroughPopover::mousePressEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF global = event->globalPosition();
    close();
    QWidget* under = QApplication::widgetAt(global.toPoint());
    QWindow* window = under ? under->window()->windowHandle() : nullptr;
    if (!window) return;
    // Sent to the window, not the widget, so that the window delivers the release that follows
    // to the same widget, which makes the two a click.
    const QPointF local = window->mapFromGlobal(global);
    QMouseEvent press(QEvent::MouseButtonPress, local, local, global, event->button(),
                      event->buttons(), event->modifiers(), event->pointingDevice());
    QCoreApplication::sendEvent(window, &press);
}
