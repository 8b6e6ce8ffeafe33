#include "HVXSettingsReading.h"

#include "HVXSettingsKeys.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace HVXSettings {

qint64 keyViewOption(const HVXUserDefaults& defaults) {
    const qint64 option = defaults.integerForKey(HVXKeyViewOptionKey);
    if (option == 1 || option == 2) return option + 2;
    if (option >= 5 || option < 0) {
        HVXLog(QStringLiteral("Invalid value '%1' for HVXKeyViewOptionKey").arg(option));
        return 0;
    }
    return option;
}

}  // namespace HVXSettings
