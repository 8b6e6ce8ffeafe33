#pragma once
/*
 * HVXApplicationPalette: the look of the widgets that stand in for system controls (menus,
 * message boxes, file dialogs, line edits, buttons). They are drawn by HVXApplicationStyle (Fusion
 * with roomier push buttons) with an application palette made from HVXColors' light or dark
 * members: the window surface is gray0 (F0F5F7) with black text in the light look and
 * darkBackgroundColor (18191B) with white text in the dark look. Selections are blue under
 * dark2Color text in both.
 *
 * While an object lives, it keeps the application's palette in step with the look: on each
 * HVXThemeChangedNotification it sets palette(HVXAppearance::usingDarkMode()); Qt then repaints
 * every widget that takes its colours from the application. One object, owned by the application
 * controller; main thread only.
 */
#include <QPalette>

#include "platform/foundation/HVXNotificationCenter.h"

class HVXApplicationPalette {
public:
    static QPalette palette(bool dark);

    // Sets the application style and the palette of the current look, then follows the
    // notification.
    HVXApplicationPalette();
    HVXApplicationPalette(const HVXApplicationPalette&) = delete;
    HVXApplicationPalette& operator=(const HVXApplicationPalette&) = delete;

private:
    HVXNotificationObserver m_observer;
};
