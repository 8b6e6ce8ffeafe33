/*
 * Turns pointer positions into cue-point times with functions that keep no state. A hit test picks
 * the segments beside a boundary; these, the pointer's time and the beats then give the start time
 * to apply. Both time functions snap through beatSnappedTime, which walks along ascending beats,
 * so beats of unknown order have to pass usableBeats first.
 */
#include "HVXCuePointBoundaryDrag.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/HVXBeats.h"

namespace HVXCuePointBoundaryDrag {

QList<qsizetype> segmentsWithBoundaryNear(const QList<CuePointSegment>& segments,
                                          const std::function<double(double)>& xOfTime, double x) {
    auto isHit = [&](double time) {
        // A boundary drawn at 100 is hit from just above 94 to just below 106.
        return std::fabs(x - std::round(xOfTime(time))) < kGrabDistance;
    };
    if (segments.isEmpty()) return {};
    if (isHit(segments.first().startTime())) return {0};
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (!isHit(segments[i].endTime())) continue;
        if (i + 1 < segments.size()) return {i, i + 1};
        return {i};
    }
    return {};
}

double beatSnappedTime(const HVXBeats* beats, double duration, double time, double minimum,
                       double maximum) {
    if (!beats || beats->beatTimes().isEmpty()) return time;
    double snapped = beats->nearestBeatTime(time, duration);
    if (minimum >= maximum) return snapped;
    // Each step must move, so beats that end before a bound cannot hold the loop.
    while (minimum > snapped) {
        const double next = beats->nextBeatTime(snapped);
        if (!(next > snapped)) break;
        snapped = next;
    }
    while (snapped > maximum) {
        const double previous = beats->previousBeatTime(snapped);
        if (!(previous < snapped)) break;
        snapped = previous;
    }
    const QList<double>& times = beats->beatTimes();
    // The nearest beat may have been 0 or the duration, outside the grid: with a first beat at
    // 0.4, a time of 0.1 snaps to 0 and leaves here as 0.4.
    if (!(snapped > times.first())) snapped = times.first();
    if (!(snapped < times.last())) snapped = times.last();
    return snapped;
}

std::optional<double> draggedStartTime(const QList<CuePointSegment>& adjusted, double pointerTime,
                                       bool snapped, const HVXBeats* beats, double duration) {
    if (adjusted.isEmpty()) return std::nullopt;
    const CuePointSegment& dragged = adjusted.last();
    const double end = dragged.endTime();
    if (!(end > 0.0) || !std::isfinite(end) || !std::isfinite(pointerTime)) return std::nullopt;
    // A neighbour already nearer than the minimum length holds the cue point where it started:
    // a bound never moves it the other way, past that start.
    const double start = dragged.startTime();
    // A segment from 10 to 30 may start at 25 at the latest. One from 27 to 30 is already too
    // short, so its limit is 27 and not 25.
    const double highest = std::max(end - kMinimumSegmentLength, std::min(start, end));
    double time = pointerTime;
    if (snapped) {
        // A lone segment has no left neighbour, so snapping is left unbounded and the limits below
        // do the work.
        double minimum = 0.0;
        double maximum = std::numeric_limits<double>::max();
        if (adjusted.size() == 2) {
            // With the neighbour starting at 20, a start at 60 may go back to 25; a start at 22
            // gets 22 as its bound.
            minimum = std::min(adjusted.first().startTime() + kMinimumSegmentLength, start);
            maximum = highest;
        }
        time = beatSnappedTime(beats, duration, time, minimum, maximum);
    }
    if (!(time < highest)) time = highest;
    // Held back by a bound, the cue point stays at its start rather than step against the
    // pointer: beats a hair off the cue point's time would otherwise push it a beat away.
    if ((pointerTime >= start && time < start) || (pointerTime <= start && time > start))
        time = start;
    // Zero is applied last, so it wins over the other limits.
    if (duration > 0.0 && time > duration) time = duration;
    if (!(time > 0.0)) time = 0.0;
    return time;
}

double pointerStartTime(double pointerTime, bool snapped, const HVXBeats* beats, double duration) {
    double time = snapped ? beatSnappedTime(beats, duration, pointerTime, 0.0,
                                            std::numeric_limits<double>::max())
                          : pointerTime;
    if (duration > 0.0 && time > duration) time = duration;
    return time > 0.0 ? time : 0.0;
}

std::shared_ptr<HVXBeats> usableBeats(const std::shared_ptr<HVXBeats>& beats) {
    if (!beats) return nullptr;
    const QList<double>& times = beats->beatTimes();
    // The first test finds a pair that does not rise, which includes equal beats. Comparisons with
    // NaN are false and slip past it, hence the separate test for finite values. Beats that pass
    // are returned as the same object.
    const bool usable =
        std::adjacent_find(times.begin(), times.end(), std::greater_equal<>()) == times.end() &&
        std::all_of(times.begin(), times.end(), [](double time) { return std::isfinite(time); });
    if (usable) return times.isEmpty() ? nullptr : beats;
    // NaN would break the sort's ordering, and unique removes only adjacent duplicates, so the
    // order is filter, sort, unique: 2, NaN, 1, 2 becomes 1, 2.
    QList<double> finite;
    std::copy_if(times.begin(), times.end(), std::back_inserter(finite),
                 [](double time) { return std::isfinite(time); });
    if (finite.isEmpty()) return nullptr;
    std::sort(finite.begin(), finite.end());
    finite.erase(std::unique(finite.begin(), finite.end()), finite.end());
    return HVXBeats::beatsWithBeatTimes(finite);
}

}  // namespace HVXCuePointBoundaryDrag
