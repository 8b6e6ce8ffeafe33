/*
 * Turns finished analysis segments into new store rows, one function for each kind of segment.
 * Both ask the database for the row first and hand a null straight back, before any value is
 * copied.
 */
#include "HVXDatabaseAnalysisData.h"

#include "analysis/HVXAnalysisSegment.h"
#include "analysis/HVXEnergySegment.h"
#include "store/HVXDataSongEnergySegment.h"
#include "store/HVXDataSongKeySegment.h"
#include "store/HVXDatabase.h"

std::shared_ptr<HVXDataSongKeySegment> newSegmentWithAnalysisSegment(
    HVXDatabase& database, const HVXAnalysisSegment& segment) {
    std::shared_ptr<HVXDataSongKeySegment> stored = database.newKeySegment();
    if (!stored) return nullptr;
    stored->setStartTime(segment.startTime());
    stored->setLength(segment.length());
    stored->setKey(segment.key());
    stored->setConfidence(segment.confidence());
    stored->setSingleNote(segment.isSingleNote());
    stored->setVolume(segment.volume());
    return stored;
}

std::shared_ptr<HVXDataSongEnergySegment> newSegmentWithEnergySegment(
    HVXDatabase& database, const HVXEnergySegment& segment) {
    std::shared_ptr<HVXDataSongEnergySegment> stored = database.newEnergySegment();
    if (!stored) return nullptr;
    stored->setStartTime(segment.startTime());
    // The row keeps a length where the analysis keeps an end: a segment from 30.0 to 42.5 is
    // stored with length 12.5.
    stored->setLength(segment.endTime() - segment.startTime());
    stored->setEnergy(float(segment.energyLevel()));
    return stored;
}
