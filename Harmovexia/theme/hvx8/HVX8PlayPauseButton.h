#pragma once
/*
 * HVX8PlayPauseButton: the analysis pause and resume button, an HVX8 button whose title is the
 * pause glyph U+E034 while showPause is on and the play glyph U+E037 while it is off, in
 * "MaterialIcons-Regular" (no glyph when that font is missing). The sidebar connects showPause
 * to whether analysis runs.
 */
#include "HVX8ButtonCell.h"
#include "Harmovexia/theme/HVXCellButton.h"

class HVX8PlayPauseButton : public HVXCellButton {
    Q_OBJECT
    Q_PROPERTY(bool showPause READ showPause WRITE setShowPause)
public:
    explicit HVX8PlayPauseButton(QWidget* parent = nullptr);

    HVX8ButtonCell& buttonCell() const { return cellAs<HVX8ButtonCell>(); }
    bool showPause() const { return m_showPause; }
    void setShowPause(bool showPause);

private:
    bool m_showPause = false;
};
