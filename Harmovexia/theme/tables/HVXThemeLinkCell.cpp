/*
 * Supplies the link look through two hooks that HVXThemeCell::drawInterior() reads at each draw.
 */
#include "HVXThemeLinkCell.h"

#include "Harmovexia/theme/HVXAppearance.h"

namespace {

const QColor kLinkColor = QColor::fromRgbF(30 / 255.0, 100 / 255.0, 200 / 255.0);

}  // namespace

QColor HVXThemeLinkCell::textColor(bool highlighted) const {
    if (shouldWarn() && !highlighted) return kLinkColor;
    // Returns before the base is asked, so darkColor() has no effect here.
    if (HVXAppearance::usingDarkMode()) return Qt::white;
    return HVXThemeCell::textColor(highlighted);
}

double HVXThemeLinkCell::underlineWidth(bool highlighted) const {
    if (!shouldWarn()) return 0.0;
    return highlighted ? 2.0 : 1.0;
}
