/*
 * Folds a tempo by octaves into the range set in the user defaults; the shared instance keeps no
 * state.
 */
#include "HVXTempoFormatter.h"

#include <cmath>

#include "Harmovexia/shell/HVXSettingsKeys.h"
#include "platform/foundation/HVXUserDefaults.h"

HVXTempoFormatter& HVXTempoFormatter::sharedFormatter() {
    static HVXTempoFormatter formatter;
    return formatter;
}

float HVXTempoFormatter::displayedValueForTempo(float tempo) const {
    if (tempo == 0.0f) return 0.0f;
    const HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    if (!defaults.boolForKey(HVXAdjustTempoKey)) return tempo;
    const float minimum = float(defaults.integerForKey(HVXTempoMinimumKey));
    const float maximum = float(defaults.integerForKey(HVXTempoMaximumKey));
    if (!std::isfinite(tempo) || tempo < 0.0f) return tempo;
    if (minimum > 0.0f) {
        while (minimum > tempo) tempo *= 2.0f;
    }
    // Applied last, so the maximum wins in a range narrower than an octave: with 100 to 150, 80
    // doubles to 160 and is halved to 80.
    if (maximum >= 1.0f) {
        while (tempo > maximum) tempo *= 0.5f;
    }
    return tempo;
}
