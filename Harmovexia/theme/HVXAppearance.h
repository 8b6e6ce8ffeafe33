#pragma once
/*
 * The two tests of the look.
 * - usingDarkMode(): the one dark-mode test every themed view draws with; the bool stored under
 *   "darkModeEnabled" in the standard user defaults, read at each call and never cached.
 * - isDarkMode(): whether the system look is dark, which only gives "darkModeEnabled" its
 *   registered default at start; the palette probe itself lives with the settings registration
 *   (HVXSettings::systemIsDarkMode). Without a GUI application it answers false.
 * Both are main-thread calls like every drawing.
 */

namespace HVXAppearance {

bool usingDarkMode();
bool isDarkMode();

}  // namespace HVXAppearance
