#pragma once
/*
 * HVXAudioControlsView: the player's controls bar. It paints the themed background, never drags
 * the window, and on each theme change re-colours the text fields (labels and line edits) in its
 * subtree, depth first: a field larger than 15 points gets white (dark) or black (light) through
 * its text's own formatting, keeping the rest of it; one of 15 points or less gets that text
 * colour, unless it is a key field (BorderedKeyTextFieldCell), which keeps its key colour. A
 * widget with children, or a field being edited, is not re-coloured itself; its children are
 * walked. The window's field being edited gets the editor colours (21242B or white behind, caret
 * white or black). Other widgets are repainted.
 */
#include "HVXThemeView.h"

class HVXAudioControlsView : public HVXThemeView {
    Q_OBJECT
public:
    using HVXThemeView::HVXThemeView;

    void configureTextFields(QWidget& view, bool dark);

protected:
    void appearanceChanged() override;
};
