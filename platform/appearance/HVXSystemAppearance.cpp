/*
 * Decides between dark and light by asking the probe first and measuring the palette only when the
 * probe gives no verdict. The overload without arguments supplies the real portal and palette.
 */
#include "HVXSystemAppearance.h"

#include <QGuiApplication>

#include "HVXColorSchemeProbe.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {

constexpr int kDark = 1;
constexpr int kLight = 2;

bool paletteIsDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

}  // namespace

namespace HVXSystemAppearance {

bool isDark(HVXColorSchemeProbe& probe, const QPalette& palette) {
    const QVariant scheme = probe.colorScheme();
    const int type = scheme.typeId();
    // The type is checked before toInt(), which would also turn the string "1" into 1.
    if (type == QMetaType::UInt || type == QMetaType::Int) {
        const int value = scheme.toInt();
        if (value == kDark) return true;
        if (value == kLight) return false;
    } else if (scheme.isValid()) {
        HVXLog(QStringLiteral("The desktop's colour scheme '%1' is of type %2, not a number")
                   .arg(scheme.toString(), QString::fromLatin1(scheme.typeName())));
    }
    return paletteIsDark(palette);
}

bool isDark() {
    HVXPortalColorSchemeProbe portal;
    const bool hasPalette = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QPalette light;
    // White has lightness 255, so without a GUI application the fallback answers false.
    light.setColor(QPalette::Window, Qt::white);
    return isDark(portal, hasPalette ? QGuiApplication::palette() : light);
}

}  // namespace HVXSystemAppearance
