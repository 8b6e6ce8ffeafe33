/*
 * Links an energy segment to its song and turns an end time into the stored length.
 */
#include "HVXDataSongEnergySegment.h"

#include <algorithm>

#include "HVXDataEntities.h"
#include "HVXDataSong.h"

QString HVXDataSongEnergySegment::entityName() { return HVXEnergySegmentEntityName; }

std::shared_ptr<HVXDataSong> HVXDataSongEnergySegment::song() const {
    return std::dynamic_pointer_cast<HVXDataSong>(object(QStringLiteral("song")));
}

void HVXDataSongEnergySegment::setSong(const std::shared_ptr<HVXDataSong>& song) {
    setObject(QStringLiteral("song"), song);
}

// With a start of 10, an end of 25 stores length 15 and an end of 4 stores 0.
void HVXDataSongEnergySegment::setEndTime(double end) {
    setLength(std::max(startTime(), end) - startTime());
}
