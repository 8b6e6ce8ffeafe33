/*
 * Puts an icon glyph and the title into one string, so that both are laid out and drawn together
 * as the button's title.
 */
#include "IconStringButtonCell.h"

#include "Harmovexia/theme/HVXFonts.h"

void IconStringButtonCell::setIconString(const QString& iconString) {
    m_iconString = iconString;
    redisplay();
}

void IconStringButtonCell::setIconOffset(int offset) {
    m_iconOffset = offset;
    redisplay();
}

HVXAttributedString IconStringButtonCell::attributedTitle(const HVXCellState& state) const {
    const HVXAttributedString inherited = HVX8ButtonCell::attributedTitle(state);
    // Besides leaving out the icon, this guards the next step, which needs a first run to take
    // font and colour from.
    if (inherited.isEmpty()) return {};
    const HVXTextRun& first = inherited.runs().first();
    HVXAttributedString iconTitle(m_iconString + QLatin1Char(' ') + title(), first.font,
                                  first.color);
    const QFont icon =
        HVXFonts::shared().font(QStringLiteral("MaterialIcons-Regular"), 19).value_or(first.font);
    // The icon font covers one character; anything further in the icon string keeps the title's
    // font.
    iconTitle.setFirstCharacterFont(icon, m_iconOffset);
    return iconTitle;
}
