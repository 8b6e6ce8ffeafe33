/*
 * Forwards the two tests of the look to the user defaults and the system appearance, keeping no
 * state of its own.
 */
#include "HVXAppearance.h"

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "platform/appearance/HVXSystemAppearance.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace HVXAppearance {

bool usingDarkMode() {
    return HVXUserDefaults::standardUserDefaults().boolForKey(HVXDarkModeEnabledKey);
}

bool isDarkMode() { return HVXSystemAppearance::isDark(); }

}  // namespace HVXAppearance
