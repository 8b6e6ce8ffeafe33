#pragma once
/*
 * HVXThemedView: the themed-view contract, one small object a widget owns (as a member or a child).
 *
 * From its construction to its destruction it observes HVXThemeChangedNotification from any
 * sender on the default notification centre and calls the handler on each one. The default
 * handler repaints the widget and its whole subtree. A widget picks its colours when it paints,
 * from HVXAppearance::usingDarkMode(), the palette and the current theme, so repainting is all the
 * look change needs; a widget with outlets to re-colour passes its own handler.
 *
 * The widget must outlive the object (a member or child of the widget does). Main thread only.
 */
#include <QPointer>
#include <QWidget>
#include <functional>

#include "platform/foundation/HVXNotificationCenter.h"

class HVXThemedView {
public:
    using Handler = std::function<void()>;

    explicit HVXThemedView(QWidget& view, Handler handler = {});
    HVXThemedView(const HVXThemedView&) = delete;
    HVXThemedView& operator=(const HVXThemedView&) = delete;

    // Marks the view and every widget below it as needing paint.
    static void repaintSubtree(QWidget& view);

private:
    QPointer<QWidget> m_view;
    Handler m_handler;
    HVXNotificationObserver m_observer;
};
