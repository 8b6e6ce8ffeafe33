/*
 * Builds the application's palette from one table and applies it at construction and after each
 * theme change. palette() walks kRoles and calls the light or the dark function of each row. The
 * constructor installs the style and the first palette, then registers an observer that sets the
 * palette again.
 */
#include "HVXApplicationPalette.h"

#include <QApplication>

#include "HVXAppearance.h"
#include "HVXApplicationStyle.h"
#include "HVXColors.h"
#include "HVXThemeManager.h"

namespace {

using ColorFunction = QColor (*)();

QColor black() { return QColor(Qt::black); }
QColor white() { return HVXColors::bgColor(); }

// Holds functions rather than colours, so the table can be a compile-time constant and a colour is
// computed only when palette() runs.
struct RoleColors {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    ColorFunction light;
    ColorFunction dark;
};

// Rows are applied from top to bottom, and QPalette::All writes the Disabled group too, so the
// Disabled rows must stay below the All rows of the same role. In the light look Text is first
// black in every group, then lightTextColor for disabled widgets.
constexpr RoleColors kRoles[] = {
    {QPalette::All, QPalette::Window, HVXColors::gray0, HVXColors::darkBackgroundColor},
    {QPalette::All, QPalette::WindowText, black, white},
    {QPalette::All, QPalette::Base, white, HVXColors::dark1Color},
    {QPalette::All, QPalette::AlternateBase, HVXColors::lightPaleGrayColor, HVXColors::dark2Color},
    {QPalette::All, QPalette::Text, black, white},
    {QPalette::All, QPalette::PlaceholderText, HVXColors::lightTextColor,
     HVXColors::darkTextGrayColor},
    {QPalette::All, QPalette::Button, white, HVXColors::darkButtonColor},
    {QPalette::All, QPalette::ButtonText, black, white},
    {QPalette::All, QPalette::BrightText, HVXColors::red, HVXColors::red},
    {QPalette::All, QPalette::Highlight, HVXColors::blue, HVXColors::blue},
    // White reads at about 2:1 on the blue; the accent buttons' dark text reads at 7:1.
    {QPalette::All, QPalette::HighlightedText, HVXColors::dark2Color, HVXColors::dark2Color},
    {QPalette::All, QPalette::Link, HVXColors::blue, HVXColors::blue},
    {QPalette::All, QPalette::LinkVisited, HVXColors::darkBlueGrayColor, HVXColors::lightBlueColor},
    {QPalette::All, QPalette::ToolTipBase, white, HVXColors::dark1Color},
    {QPalette::All, QPalette::ToolTipText, black, white},
    {QPalette::All, QPalette::Light, white, HVXColors::darkButtonClickedColor},
    {QPalette::All, QPalette::Midlight, HVXColors::lineColor, HVXColors::darkTextClickedColor},
    {QPalette::All, QPalette::Mid, HVXColors::lightGrayColor, HVXColors::darkSlotColor},
    {QPalette::All, QPalette::Dark, HVXColors::waveColor, HVXColors::dark2Color},
    {QPalette::All, QPalette::Shadow, HVXColors::darkGray, black},
    {QPalette::Disabled, QPalette::WindowText, HVXColors::lightTextColor,
     HVXColors::darkButtonClickedColor},
    {QPalette::Disabled, QPalette::Text, HVXColors::lightTextColor,
     HVXColors::darkButtonClickedColor},
    {QPalette::Disabled, QPalette::ButtonText, HVXColors::lightTextColor,
     HVXColors::darkButtonClickedColor},
};

}  // namespace

QPalette HVXApplicationPalette::palette(bool dark) {
    QPalette palette;
    // Roles without a row keep what the default-constructed QPalette gives them.
    for (const RoleColors& entry : kRoles)
        palette.setColor(entry.group, entry.role, dark ? entry.dark() : entry.light());
    return palette;
}

HVXApplicationPalette::HVXApplicationPalette() {
    // QApplication takes ownership of the style. It is set before the palette because a change of
    // style can bring the palette back to its defaults.
    QApplication::setStyle(new HVXApplicationStyle);
    QApplication::setPalette(palette(HVXAppearance::usingDarkMode()));
    // The handler captures nothing, as palette() is static. It reads the mode when the
    // notification arrives, so the stored setting must change before the notification is posted.
    m_observer = HVXNotificationCenter::defaultCenter().addObserver(
        HVXThemeChangedNotification, nullptr, [](const HVXNotification&) {
            QApplication::setPalette(palette(HVXAppearance::usingDarkMode()));
        });
}
