#pragma once
// The title colour rule that the text button cell and the tab button cell share.
#include <QColor>

#include "Harmovexia/theme/HVXCell.h"

// Enabled: textColor (none: white dark, black light) blended 0.2 toward black (dark) or white
// (light) while highlighted, the palette's light blue when that blend fails; disabled: white
// (dark) or black (light) at alpha 0.5.
QColor HVX8TextTitleColor(const QColor& textColor, const HVXCellState& state);
