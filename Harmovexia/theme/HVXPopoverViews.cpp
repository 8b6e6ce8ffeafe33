/*
 * Slips a flat coloured widget beneath the other children of a popover's window when the root is
 * shown. The window owns that widget, and the root filters the window's resize events to keep it
 * fitted.
 */
#include "HVXPopoverViews.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace {

const QColor kPopoverColor(39, 47, 59);
constexpr int kBackgroundOverhang = 50;

}  // namespace

void HVXPopoverBackgroundView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(event->rect(), kPopoverColor);
}

QRect HVXPopoverRootView::backgroundFrame(const QWidget& window) {
    // A window 300 by 200 gives a frame from y = -50 that is 300 high.
    return window.rect().adjusted(0, -kBackgroundOverhang, 0, kBackgroundOverhang);
}

void HVXPopoverRootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* frame = window();
    // Nothing is added when the root is itself the window, or when a background found there shows
    // the window is already set up.
    if (frame == this ||
        frame->findChild<HVXPopoverBackgroundView*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto* background = new HVXPopoverBackgroundView(frame);
    background->setGeometry(backgroundFrame(*frame));
    background->lower();
    // A child added to a window that is already visible stays hidden until it is shown.
    background->show();
    frame->installEventFilter(this);
}

bool HVXPopoverRootView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        auto* frame = static_cast<QWidget*>(watched);
        if (auto* background =
                frame->findChild<HVXPopoverBackgroundView*>(QString(), Qt::FindDirectChildrenOnly))
            background->setGeometry(backgroundFrame(*frame));
    }
    return QWidget::eventFilter(watched, event);
}
