#pragma once
// Screenshots of a view in the light and then the dark look ("<name>-light", "<name>-dark"),
// switching the look as the application does; the light look is restored afterwards.
#include <QCoreApplication>
#include <QWidget>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "tests/support/HVXScreenshots.h"

inline void HVXSetLookForTest(bool dark) {
    HVXUserDefaults::standardUserDefaults().setBool(HVXDarkModeEnabledKey, dark);
    HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification, nullptr,
                                                {{HVXDarkModeEnabledKey, dark}});
    QCoreApplication::processEvents();
}

inline void HVXSaveScreenshotsInBothLooks(QWidget& widget, const QString& name) {
    HVXSetLookForTest(false);
    HVXSaveScreenshot(widget, name + QStringLiteral("-light"));
    HVXSetLookForTest(true);
    HVXSaveScreenshot(widget, name + QStringLiteral("-dark"));
    HVXSetLookForTest(false);
}
