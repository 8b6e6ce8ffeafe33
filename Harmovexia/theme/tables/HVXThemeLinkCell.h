#pragma once
/*
 * HVXThemeLinkCell: a themed cell that looks like a link while shouldWarn() is set: blue text
 * (when not highlighted), underlined single, or thick while highlighted. Without the warning it
 * is a plain themed cell, except that its text is always white in the dark look.
 */
#include "HVXThemeCell.h"

class HVXThemeLinkCell : public HVXThemeWarnableCell {
public:
    QColor textColor(bool highlighted) const override;

protected:
    double underlineWidth(bool highlighted) const override;
};
