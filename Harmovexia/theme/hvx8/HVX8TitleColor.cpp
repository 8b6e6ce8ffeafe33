/*
 * Picks a title colour from the look, the state and an optional own colour.
 */
#include "HVX8TitleColor.h"

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"

QColor HVX8TextTitleColor(const QColor& textColor, const HVXCellState& state) {
    const bool dark = HVXAppearance::usingDarkMode();
    const QColor plain = dark ? QColor(Qt::white) : QColor(Qt::black);
    // Comes first, so a disabled title ignores both textColor and the highlight.
    if (!state.enabled) {
        QColor dimmed = plain;
        dimmed.setAlphaF(0.5f);
        return dimmed;
    }
    const QColor base = textColor.isValid() ? textColor : plain;
    // Plain black pressed in the light look becomes 0.2 × 255 = 51 in each channel; plain white in
    // the dark look becomes 204.
    const QColor blended = HVXBlendColor(base, state.highlighted ? 0.2 : 0.0,
                                         dark ? QColor(Qt::black) : QColor(Qt::white));
    return blended.isValid() ? blended : HVXColors::lightBlueColor();
}
