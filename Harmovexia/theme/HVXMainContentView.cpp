/*
 * Watches its widget tree for additions and raises the play buttons after each one. Direct
 * children arrive through childEvent(), deeper ones through the event filter that watchTree() puts
 * on each widget, and both paths end in resortSubviews().
 */
#include "HVXMainContentView.h"

#include <QChildEvent>

HVXMainContentView::HVXMainContentView(QWidget* parent) : QWidget(parent) {}

void HVXMainContentView::resortSubviews() { recursivelySortSubviews(*this); }

void HVXMainContentView::recursivelySortSubviews(QWidget& view) {
    // Iterates over a copy because raise() reorders the view's live child list.
    const QObjectList children = view.children();
    for (QObject* child : children)
        if (isPlayButton(child)) static_cast<QWidget*>(child)->raise();
    for (QObject* child : view.children())
        if (child->isWidgetType()) recursivelySortSubviews(*static_cast<QWidget*>(child));
}

bool HVXMainContentView::isPlayButton(const QObject* object) const {
    // The null check matters because an unset or deleted button is also null and would match.
    return object && (object == m_analyzePlayButton || object == m_browsePlayButton);
}

void HVXMainContentView::watchTree(QObject& object) {
    if (!object.isWidgetType()) return;
    // Installing the same filter again does not add a second one, so a subtree may be walked
    // repeatedly.
    object.installEventFilter(this);
    for (QObject* child : object.children()) watchTree(*child);
}

void HVXMainContentView::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    if (event->added() && event->child()->isWidgetType()) {
        watchTree(*event->child());
        resortSubviews();
    }
}

bool HVXMainContentView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            watchTree(*child);
            resortSubviews();
        }
    }
    return QWidget::eventFilter(watched, event);
}
