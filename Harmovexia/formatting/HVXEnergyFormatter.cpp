#include "HVXEnergyFormatter.h"

#include <cmath>

#include "platform/foundation/HVXValueAccessors.h"

HVXEnergyFormatter& HVXEnergyFormatter::sharedFormatter() {
    static HVXEnergyFormatter formatter;
    return formatter;
}

QString HVXEnergyFormatter::stringForObjectValue(const QVariant& value) const {
    const float energy = HVXFloatValue(value);
    // Exactly the values that round to 1 to 10; checked first so that lroundf never sees a value
    // it cannot represent.
    if (!(energy >= 0.5f && energy < 10.5f)) return QString();
    return QString::number(std::lroundf(energy));
}
