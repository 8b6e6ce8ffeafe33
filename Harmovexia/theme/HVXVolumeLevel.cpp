/*
 * Turns a stored volume into a usable one; the finiteness test precedes the clamp, which would let
 * NaN through.
 */
#include "HVXVolumeLevel.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/HVXUserDefaults.h"

float HVXVolumeLevel(float stored) {
    if (!std::isfinite(stored)) return 0.0f;
    return std::clamp(stored, 0.0f, 1.0f);
}

float HVXVolumeLevel(const HVXUserDefaults& defaults, const QString& key) {
    return HVXVolumeLevel(defaults.floatForKey(key));
}
