#pragma once
/*
 * Registration and migration of the user settings, done once at start before anything reads
 * them:
 * - the "defaults" property list among the application's resources is registered, its
 *   "darkModeEnabled" replaced by HVXAppearance::isDarkMode(), and the main window's maximised
 *   flag as NO; a broken list is logged once and registers nothing but those two;
 * - a stored value that does not read as the type of its registered value, or lies outside the
 *   range the program offers, is removed (the registered value answers again), and so are a sort
 *   order that does not read as one and the main window's state that cannot be restored
 *   (HVXMainWindowState::resetUnusableState), with one log line for all of them; other keys
 *   without a registered value are left alone;
 * - a stored "key view option" of 1 becomes 3 and 2 becomes 4; other values stay.
 * The readers of settings with a range check are HVXSettingsReading's.
 */
#include <QByteArray>
#include <QString>
#include <QStringList>

class HVXUserDefaults;

namespace HVXSettings {

inline const QString kDefaultsResource = QStringLiteral(":/defaults.plist");

void registerDefaults(HVXUserDefaults& defaults, const QByteArray& propertyList, bool darkMode);
// The keys set back, each with its stored value.
QStringList resetUnreadableSettings(HVXUserDefaults& defaults);
void migrateStoredSettings(HVXUserDefaults& defaults);
// Registration, reset of unreadable values and migration, as at every start.
void prepare(HVXUserDefaults& defaults, const QByteArray& propertyList, bool darkMode);
// prepare() with the resource, on the standard user defaults.
void initialize();

}  // namespace HVXSettings
