#pragma once
/*
 * Whether the system look is dark: the desktop's colour-scheme preference when it states one
 * (1 dark, 2 light, as an unsigned or signed integer), else the palette, whose window colour is
 * dark (lightness below the middle). A preference of another value or type counts as none; a
 * wrong type is logged in one line.
 */
#include <QPalette>

class HVXColorSchemeProbe;

namespace HVXSystemAppearance {

bool isDark(HVXColorSchemeProbe& probe, const QPalette& palette);
// With the portal on the session bus and the application's palette; without a GUI application
// only the portal can say dark.
bool isDark();

}  // namespace HVXSystemAppearance
