#pragma once
/*
 * HVXCuePointBoundaryDrag: the rules of dragging a cue point in the cue-point lane, without
 * widgets.
 *
 * - segmentsWithBoundaryNear: the boundaries are, left to right, the first segment's start and
 *   every segment's end, each at its x rounded half away from zero; the first one strictly less
 *   than 6 points from x wins. The answer holds the indexes of [first] for the first start,
 *   [i, i + 1] for the end of segment i, [last] for the song's end; empty when none is hit. Its
 *   last index is the segment whose start moves.
 * - beatSnappedTime: the nearest beat (0 and the duration count as beats), moved forward past lo
 *   and back under hi, then kept within the first and last beat; t itself without beats, and the
 *   nearest beat when lo >= hi.
 * - draggedStartTime: the time a pointer time moves the dragged start to. Snapped drags bound the
 *   snapping by the neighbours (first start + 5, second end - 5) when two segments share the
 *   boundary; unsnapped ones follow the pointer. Either way the time is then kept below the
 *   dragged segment's end - 5, at or above 0 and, with a known duration, at most the duration.
 *   A bound that lies past the dragged start (a neighbour already nearer than 5) is moved to
 *   that start, and a time that comes out on the far side of the start from the pointer is the
 *   start, so the cue point stops there instead of jumping the other way.
 *   None (the drag is refused) when the dragged segment has no positive end or no finite time
 *   comes out.
 * - pointerStartTime: where the pointer alone puts the dragged start, before any neighbour or
 *   segment length holds it back: snapped, the beat nearest it within the beat grid; unsnapped,
 *   the pointer's time; either way within 0 and a known duration.
 * - usableBeats: beats fit for snapping: the distinct finite times in ascending order; none
 *   when there are none.
 */
#include <QList>
#include <functional>
#include <memory>
#include <optional>

#include "Harmovexia/songtags/CuePointSegment.h"

class HVXBeats;

namespace HVXCuePointBoundaryDrag {

inline constexpr double kGrabDistance = 6.0;
inline constexpr double kMinimumSegmentLength = 5.0;

QList<qsizetype> segmentsWithBoundaryNear(const QList<CuePointSegment>& segments,
                                          const std::function<double(double)>& xOfTime, double x);
double beatSnappedTime(const HVXBeats* beats, double duration, double time, double minimum,
                       double maximum);
std::optional<double> draggedStartTime(const QList<CuePointSegment>& adjusted, double pointerTime,
                                       bool snapped, const HVXBeats* beats, double duration);
double pointerStartTime(double pointerTime, bool snapped, const HVXBeats* beats, double duration);
std::shared_ptr<HVXBeats> usableBeats(const std::shared_ptr<HVXBeats>& beats);

}  // namespace HVXCuePointBoundaryDrag
