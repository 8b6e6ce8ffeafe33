/*
 * Registers one observer of theme changes for a widget and runs its handler, or repaints the
 * widget and its descendants when no handler was given.
 */
#include "HVXThemedView.h"

#include "HVXThemeManager.h"

HVXThemedView::HVXThemedView(QWidget& view, Handler handler)
    : m_view(&view), m_handler(std::move(handler)) {
    m_observer = HVXNotificationCenter::defaultCenter().addObserver(
        HVXThemeChangedNotification, nullptr, [this](const HVXNotification&) {
            // The QPointer turns null once the widget is destroyed.
            if (!m_view) return;
            if (m_handler)
                m_handler();
            else
                repaintSubtree(*m_view);
        });
}

void HVXThemedView::repaintSubtree(QWidget& view) {
    view.update();
    for (QWidget* child : view.findChildren<QWidget*>()) child->update();
}
