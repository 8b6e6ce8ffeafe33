#pragma once
/*
 * The two operations the DJ export queues apply to a request's cue points before writing them:
 * sorting by time, and moving every cue onto the nearest beat of a track's beat grid.
 *
 * - sortedCuePoints: ascending time, equal times in their original order; cues whose time is
 *   not a number go last.
 * - cuePointsAdjustedToBeatTimes: keeps the list's order; each cue moves to the nearest beat
 *   found by scanning from the first beat until a beat is not strictly nearer (so a cue midway
 *   between two beats goes to the earlier one); a cue whose time is not a number keeps it; no
 *   beats leave the list as it is.
 */
#include <QList>
#include <vector>

#include "djexchange/HVXTagCuePoint.h"

namespace HVXDJ {

QList<HVXTagCuePoint> sortedCuePoints(const QList<HVXTagCuePoint>& cuePoints);
QList<HVXTagCuePoint> cuePointsAdjustedToBeatTimes(const QList<HVXTagCuePoint>& cuePoints,
                                                   const std::vector<double>& beatTimes);

}  // namespace HVXDJ
