/*
 * Applies the HVXDJ list routines to shared lists and wraps each result in a new list, leaving the
 * input unchanged.
 */
#include "HVXTagCuePointArray.h"

#include "djexchange/HVXDJCuePointArray.h"

HVXTagCuePointList sortedCuePoints(const HVXTagCuePointList& cuePoints) {
    if (!cuePoints) {
        return cuePoints;
    }
    return HVXMakeCuePointList(HVXDJ::sortedCuePoints(*cuePoints));
}

HVXTagCuePointList cuePointsAdjustedToBeatTimes(const HVXTagCuePointList& cuePoints,
                                                const std::vector<double>& beatTimes) {
    // Without beats there is nowhere to move a cue.
    if (!cuePoints || beatTimes.empty()) {
        return cuePoints;
    }
    return HVXMakeCuePointList(HVXDJ::cuePointsAdjustedToBeatTimes(*cuePoints, beatTimes));
}
