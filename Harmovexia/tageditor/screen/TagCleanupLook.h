#pragma once
// The colours the clean-up screen's text fields and popovers take in the current look: white or
// dark2Color fields with black or white text, and white or dark1Color popover backgrounds.
#include <QPalette>

QPalette tagCleanupPalette(QPalette palette);
