#include "HVXAppearance.h"

#include "Harmovexia/shell/HVXSettings.h"
#include "Harmovexia/shell/HVXSettingsKeys.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace HVXAppearance {

bool usingDarkMode() {
    return HVXUserDefaults::standardUserDefaults().boolForKey(HVXDarkModeEnabledKey);
}

bool isDarkMode() { return HVXSettings::systemIsDarkMode(); }

}  // namespace HVXAppearance
