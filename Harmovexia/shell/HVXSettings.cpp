#include "HVXSettings.h"

#include <QFile>

#include "HVXMainWindowState.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace HVXSettings {

namespace {

struct Range {
    const QString& key;
    double minimum, maximum;
};

// Values outside these (a hand-edited file, another version) read as the registered default.
const Range kRanges[] = {
    {HVXKeyViewOptionKey, 0, 4},        {HVXID3TagValueKey, 0, 5},
    {HVXID3TagOptionKey, 0, 4},         {HVXTempoPrecisionKey, 0, 2},
    {HVXTempoMinimumKey, 60, 100},      {HVXTempoMaximumKey, 120, 200},
    {HVXFileRenamingFormatKey, 0, 5},   {HVXVolumeKey, 0, 1},
    {HVXPianoVolumeKey, 0, 1},          {HVXPianoModeKey, 0, 2},
    {HVXReferenceKeyOptionKey, 0, 1e9}, {HVXAutoplayOptionKey, 0, 1e9},
    {HVXLaunchCountKey, 0, 9e15},
};

// Whether text reads as the type of the registered value, and its number when it is one.
bool readsAs(const QVariant& registered, const QString& text, double* number) {
    bool ok = false;
    *number = text.trimmed().toDouble(&ok);
    switch (registered.typeId()) {
        case QMetaType::Bool: {
            const QString lower = text.trimmed().toLower();
            return ok || lower == QLatin1String("true") || lower == QLatin1String("false") ||
                   lower == QLatin1String("yes") || lower == QLatin1String("no");
        }
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return ok;
        default:
            return true;
    }
}

}  // namespace

void registerDefaults(HVXUserDefaults& defaults, const QByteArray& propertyList, bool darkMode) {
    // An unreadable resource has been logged by its reader already.
    QVariantMap registered = propertyList.isEmpty()
                                 ? QVariantMap()
                                 : HVXUserDefaults::defaultsFromPropertyList(propertyList);
    registered.insert(HVXDarkModeEnabledKey, darkMode);
    registered.insert(HVXMainWindowState::kMaximizedKey, false);
    defaults.registerDefaults(registered);
}

void migrateStoredSettings(HVXUserDefaults& defaults) {
    if (!defaults.hasStoredValue(HVXKeyViewOptionKey)) return;
    const qint64 option = defaults.integerForKey(HVXKeyViewOptionKey);
    if (option == 1 || option == 2) defaults.setInteger(HVXKeyViewOptionKey, option + 2);
}

QStringList resetUnreadableSettings(HVXUserDefaults& defaults) {
    QStringList reset;
    const QVariantMap registered = defaults.registeredDefaults();
    for (auto entry = registered.begin(); entry != registered.end(); ++entry) {
        if (!defaults.hasStoredValue(entry.key())) continue;
        const QVariant stored = defaults.valueForKey(entry.key());
        double number = 0;
        bool sound =
            stored.canConvert<QString>() && readsAs(entry.value(), stored.toString(), &number);
        for (const Range& range : kRanges) {
            if (sound && range.key == entry.key())
                sound = number >= range.minimum && number <= range.maximum;
        }
        if (sound) continue;
        reset.append(QStringLiteral("'%1' ('%2')").arg(entry.key(), stored.toString()));
        defaults.removeObjectForKey(entry.key());
    }
    if (defaults.hasStoredValue(HVXSongTableSortDescriptorsKey) &&
        !HVXSongsArrayController::isReadableSortOrder(
            defaults.valueForKey(HVXSongTableSortDescriptorsKey))) {
        reset.append(QStringLiteral("'%1'").arg(HVXSongTableSortDescriptorsKey));
        defaults.removeObjectForKey(HVXSongTableSortDescriptorsKey);
    }
    reset += HVXMainWindowState::resetUnusableState(defaults);
    if (!reset.isEmpty())
        HVXLog(QStringLiteral("Settings that could not be read were set back to their defaults: %1")
                   .arg(reset.join(QStringLiteral(", "))));
    return reset;
}

void prepare(HVXUserDefaults& defaults, const QByteArray& propertyList, bool darkMode) {
    registerDefaults(defaults, propertyList, darkMode);
    resetUnreadableSettings(defaults);
    migrateStoredSettings(defaults);
}

void initialize() {
    QFile resource(kDefaultsResource);
    QByteArray propertyList;
    if (resource.open(QIODevice::ReadOnly))
        propertyList = resource.readAll();
    else
        HVXLog(QStringLiteral("Cannot read the defaults resource %1").arg(kDefaultsResource));
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    prepare(defaults, propertyList, HVXAppearance::isDarkMode());
}

}  // namespace HVXSettings
