/*
 * Sorts cue points by time and snaps them to beats, each on a copy, so the caller's list stays as
 * it was.
 */
#include "HVXDJCuePointArray.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace HVXDJ {

QList<HVXTagCuePoint> sortedCuePoints(const QList<HVXTagCuePoint>& cuePoints) {
    QList<HVXTagCuePoint> sorted = cuePoints;
    // NaN times would break the ordering the sort relies on; they go last.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const HVXTagCuePoint& a, const HVXTagCuePoint& b) {
                         // Two NaN cues compare as equal this way and keep their order.
                         if (std::isnan(a.time())) return false;
                         if (std::isnan(b.time())) return true;
                         return a.time() < b.time();
                     });
    return sorted;
}

QList<HVXTagCuePoint> cuePointsAdjustedToBeatTimes(const QList<HVXTagCuePoint>& cuePoints,
                                                   const std::vector<double>& beatTimes) {
    if (beatTimes.empty()) return cuePoints;
    QList<HVXTagCuePoint> adjusted;
    adjusted.reserve(cuePoints.size());
    for (const HVXTagCuePoint& cuePoint : cuePoints) {
        HVXTagCuePoint copy = cuePoint;
        const double time = cuePoint.time();
        double best = std::fabs(time - beatTimes[0]);
        // A NaN or infinite distance fails this test, and the cue keeps its time.
        if (best < std::numeric_limits<double>::max()) {
            size_t bestIndex = 0;
            for (size_t i = 1; i < beatTimes.size(); ++i) {
                const double distance = std::fabs(time - beatTimes[i]);
                // Stopping here relies on rising beat times. For a cue at 1.2 and beats 0.5, 1.0,
                // 1.5 the distances are 0.7, 0.2, 0.3, so it moves to 1.0.
                if (!(distance < best)) break;
                best = distance;
                bestIndex = i;
            }
            copy.setTime(beatTimes[bestIndex]);
        }
        adjusted.append(copy);
    }
    return adjusted;
}

}  // namespace HVXDJ
