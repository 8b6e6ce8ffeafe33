/*
 * Pads the inherited tempo text to a width chosen by the precision setting, which is read at each
 * call.
 */
#include "HVXAlignedTempoFormatter.h"

namespace {

constexpr int kAlignedWidths[] = {3, 5, 6};
constexpr QChar kFigureSpace(0x2007);

}  // namespace

HVXAlignedTempoFormatter& HVXAlignedTempoFormatter::sharedFormatter() {
    static HVXAlignedTempoFormatter formatter;
    return formatter;
}

QString HVXAlignedTempoFormatter::stringForObjectValue(const QVariant& value) const {
    const std::optional<int> precision = tempoPrecision();
    if (!precision) return plainStringValue(value);
    QString text = HVXTempoFormatter::stringForObjectValue(value);
    // tempoPrecision() yields only 0 to 2, so the index stays inside the table. At one decimal
    // "90.0" gets one figure space.
    const int width = kAlignedWidths[*precision];
    if (text.size() < width) text.prepend(QString(width - text.size(), kFigureSpace));
    return text;
}
