#pragma once
/*
 * IconStringButtonCell: an HVX8 button cell whose title starts with an icon glyph: the icon
 * string, a space and the title, the first character in "MaterialIcons-Regular" at 19 points
 * (the cell's font when that is missing) lowered or raised by iconOffset. An empty title gives an
 * empty title, with no icon.
 */
#include "HVX8ButtonCell.h"

class IconStringButtonCell : public HVX8ButtonCell {
public:
    QString iconString() const { return m_iconString; }
    void setIconString(const QString& iconString);
    int iconOffset() const { return m_iconOffset; }
    void setIconOffset(int offset);

    HVXAttributedString attributedTitle(const HVXCellState& state) const override;

private:
    QString m_iconString;
    int m_iconOffset = -4;
};
