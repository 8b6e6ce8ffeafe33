/*
 * Checks the two questions HVXAppearance answers: usingDarkMode reads the user's setting from the
 * shared defaults, while isDarkMode judges the window colour of the application palette. Both
 * depend on state shared by the whole process, so each test removes its stored value or puts the
 * palette back at its end.
 */
#include <QGuiApplication>
#include <QPalette>

#include "HVXThemeTestSupport.h"
#include "Harmovexia/theme/HVXAppearance.h"

TEST(HVXAppearance, UsingDarkModeReadsTheSettingAtEachCall) {
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    defaults.registerDefaults({{HVXDarkModeEnabledKey, true}});
    EXPECT_TRUE(HVXAppearance::usingDarkMode()) << "the registered default";
    HVXSetDarkMode(false);
    EXPECT_FALSE(HVXAppearance::usingDarkMode()) << "the user's choice overrides it";
    HVXSetDarkMode(true);
    EXPECT_TRUE(HVXAppearance::usingDarkMode());
    defaults.removeObjectForKey(HVXDarkModeEnabledKey);
}

TEST(HVXAppearance, AStoredTextThatIsNoBoolReadsAsTheRegisteredDefaultWithOneLogLine) {
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    for (const bool registered : {true, false}) {
        SCOPED_TRACE(registered ? "registered dark" : "registered light");
        defaults.registerDefaults({{HVXDarkModeEnabledKey, registered}});
        // Stored over each registered value in turn, so code that read "abc" as a fixed true or
        // false would fail one of the two rounds.
        defaults.setObject(HVXDarkModeEnabledKey, QStringLiteral("abc"));
        HVXCapturedLog log;
        EXPECT_EQ(HVXAppearance::usingDarkMode(), registered);
        EXPECT_EQ(HVXAppearance::usingDarkMode(), registered);
        // Two reads give one line, so the second read stays silent; the next round stores the same
        // text again and must log again.
        EXPECT_EQ(log.text().count(u'\n'), 1) << log.text().toStdString();
    }
    defaults.removeObjectForKey(HVXDarkModeEnabledKey);
}

TEST(HVXAppearance, IsDarkModeFollowsThePaletteWithoutAPortal) {
    const QPalette original = QGuiApplication::palette();
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette palette = original;
        palette.setColor(QPalette::Window,
                         dark ? QColor(0x20, 0x20, 0x24) : QColor(0xF0, 0xF0, 0xF0));
        QGuiApplication::setPalette(palette);
        EXPECT_EQ(HVXAppearance::isDarkMode(), dark);
    }
    QGuiApplication::setPalette(original);
}
