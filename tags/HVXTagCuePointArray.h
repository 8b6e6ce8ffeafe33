#pragma once
/*
 * The two operations on cue-point lists that the DJ export queues apply before writing a track:
 * sorting by time, and moving every cue onto the nearest beat of the track's grid (the scan and
 * its edge cases are those of HVXDJ::cuePointsAdjustedToBeatTimes). Both keep no state, so the
 * queues may call them from several threads at once.
 *
 * Lists are shared immutable objects: without beats the result is the very list given, so a
 * caller comparing by identity sees no change. A null list answers a null list.
 */
#include <vector>

#include "djexchange/HVXTagCuePoint.h"

// A new list in ascending time; the given list is not changed.
HVXTagCuePointList sortedCuePoints(const HVXTagCuePointList& cuePoints);

// A new list in the given order with every cue moved onto a beat (beat times in seconds,
// ascending); the given list when there are no beats.
HVXTagCuePointList cuePointsAdjustedToBeatTimes(const HVXTagCuePointList& cuePoints,
                                                const std::vector<double>& beatTimes);
