/*
 * Links a key segment to its song, turns an end time into the stored length and compares two
 * segments by value.
 */
#include "HVXDataSongKeySegment.h"

#include <algorithm>

#include "HVXDataEntities.h"
#include "HVXDataSong.h"

QString HVXDataSongKeySegment::entityName() { return HVXKeySegmentEntityName; }

std::shared_ptr<HVXDataSong> HVXDataSongKeySegment::song() const {
    return std::dynamic_pointer_cast<HVXDataSong>(object(QStringLiteral("song")));
}

void HVXDataSongKeySegment::setSong(const std::shared_ptr<HVXDataSong>& song) {
    setObject(QStringLiteral("song"), song);
}

void HVXDataSongKeySegment::setEndTime(double end) {
    setLength(std::max(startTime(), end) - startTime());
}

// Numbers are compared exactly, without a tolerance, and the song is not compared, so segments of
// different songs can be equivalent. A null other fails the cast and gives false.
bool HVXDataSongKeySegment::isEquivalent(const HVXManagedObject* other) const {
    const auto* segment = dynamic_cast<const HVXDataSongKeySegment*>(other);
    if (!segment || key().isNull() || segment->key().isNull()) return false;
    return startTime() == segment->startTime() && length() == segment->length() &&
           key() == segment->key() && energy() == segment->energy() &&
           volume() == segment->volume() && confidence() == segment->confidence() &&
           singleNote() == segment->singleNote();
}
