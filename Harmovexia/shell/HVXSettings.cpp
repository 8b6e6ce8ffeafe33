#include "HVXSettings.h"

#include <QFile>

#include "HVXSettingsKeys.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace HVXSettings {

void registerDefaults(HVXUserDefaults& defaults, const QByteArray& propertyList, bool darkMode) {
    // An unreadable resource has been logged by its reader already.
    QVariantMap registered = propertyList.isEmpty()
                                 ? QVariantMap()
                                 : HVXUserDefaults::defaultsFromPropertyList(propertyList);
    registered.insert(HVXDarkModeEnabledKey, darkMode);
    defaults.registerDefaults(registered);
}

void migrateStoredSettings(HVXUserDefaults& defaults) {
    if (!defaults.hasStoredValue(HVXKeyViewOptionKey)) return;
    const qint64 option = defaults.integerForKey(HVXKeyViewOptionKey);
    if (option == 1 || option == 2) defaults.setInteger(HVXKeyViewOptionKey, option + 2);
}

void initialize() {
    QFile resource(kDefaultsResource);
    QByteArray propertyList;
    if (resource.open(QIODevice::ReadOnly))
        propertyList = resource.readAll();
    else
        HVXLog(QStringLiteral("Cannot read the defaults resource %1").arg(kDefaultsResource));
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    registerDefaults(defaults, propertyList, HVXAppearance::isDarkMode());
    migrateStoredSettings(defaults);
}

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
