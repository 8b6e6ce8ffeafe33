#pragma once
/*
 * HVXAlignedTempoFormatter: the tempo formatter's text, padded at the front with U+2007 FIGURE
 * SPACE (as wide as a digit) to 3, 5 or 6 characters for 0, 1 or 2 decimals, so tempos line up
 * in a column; a tempo of 0 becomes figure spaces only and longer texts stay as they are. An
 * unsupported "tempo precision" shows the value's plain text without padding.
 */
#include "HVXTempoFormatter.h"

class HVXAlignedTempoFormatter : public HVXTempoFormatter {
public:
    static HVXAlignedTempoFormatter& sharedFormatter();

    QString stringForObjectValue(const QVariant& value) const override;
};
