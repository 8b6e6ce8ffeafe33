#include "HVX8PlayPauseButton.h"

#include "HVX8PlayButtonCell.h"
#include "Harmovexia/theme/HVXFonts.h"

HVX8PlayPauseButton::HVX8PlayPauseButton(QWidget* parent)
    : HVXCellButton(std::make_unique<HVX8ButtonCell>(), parent) {
    buttonCell().setFont(
        HVXFonts::shared().fontOrSystemFont(QStringLiteral("MaterialIcons-Regular"), 18));
}

void HVX8PlayPauseButton::setShowPause(bool showPause) {
    m_showPause = showPause;
    buttonCell().setTitle(QString(
        QChar(showPause ? HVX8PlayButtonCell::kPauseGlyph : HVX8PlayButtonCell::kPlayGlyph)));
}
