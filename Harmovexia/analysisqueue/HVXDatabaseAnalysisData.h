#pragma once
/*
 * Stored segments from analysis segments. Each inserts a new segment into the store's main
 * context (main thread), copies the listed values and sets nothing else; the caller attaches it
 * to a song. Null when the store cannot be opened.
 */
#include <memory>

class HVXAnalysisSegment;
class HVXDatabase;
class HVXDataSongEnergySegment;
class HVXDataSongKeySegment;
class HVXEnergySegment;

// Start time, length, key, confidence, single-note flag and volume.
std::shared_ptr<HVXDataSongKeySegment> newSegmentWithAnalysisSegment(
    HVXDatabase& database, const HVXAnalysisSegment& segment);
// Start time, length (end - start) and the energy level as a float.
std::shared_ptr<HVXDataSongEnergySegment> newSegmentWithEnergySegment(
    HVXDatabase& database, const HVXEnergySegment& segment);
