/*
 * Recolours the given palette for the current look, leaving other roles as passed. It works on a
 * copy and reads the look once, so a theme change needs another call.
 */
#include "TagCleanupLook.h"

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"

QPalette tagCleanupPalette(QPalette palette) {
    const bool dark = HVXAppearance::usingDarkMode();
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    palette.setColor(QPalette::Window, dark ? HVXColors::dark1Color() : HVXColors::bgColor());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, dark ? HVXColors::dark2Color() : HVXColors::bgColor());
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText,
                     dark ? HVXColors::darkTextGrayColor() : HVXColors::waveColor());
    return palette;
}
