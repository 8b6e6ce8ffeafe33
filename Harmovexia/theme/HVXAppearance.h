#pragma once
/*
 * The two tests of the look.
 * - usingDarkMode(): the one dark-mode test every themed view draws with; the bool stored under
 *   "darkModeEnabled" in the standard user defaults, read at each call and never cached.
 * - isDarkMode(): whether the system look is dark (the desktop portal's colour scheme, else the
 *   palette: HVXSystemAppearance), which only gives "darkModeEnabled" its registered default at
 *   start. It may wait a moment for the portal, so it is asked once, by the settings
 *   registration.
 * Both are main-thread calls like every drawing.
 */

namespace HVXAppearance {

bool usingDarkMode();
bool isDarkMode();

}  // namespace HVXAppearance
