/*
 * Segment times are read from the two cue points on request, and a segment without an end cue
 * point falls back to the song's energy segments. Without a start cue point there is no song, the
 * start time is 0 and setStartTime does nothing.
 */
#include "CuePointSegment.h"

#include <limits>

#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"

CuePointSegment::CuePointSegment(std::shared_ptr<HVXDataCuePoint> start,
                                 std::shared_ptr<HVXDataCuePoint> end)
    : m_start(std::move(start)), m_end(std::move(end)) {}

std::shared_ptr<HVXDataSong> CuePointSegment::song() const {
    return m_start ? m_start->song() : nullptr;
}

double CuePointSegment::startTime() const { return m_start ? m_start->time() : 0.0; }

void CuePointSegment::setStartTime(double time) {
    if (m_start) m_start->setTime(time);
}

double CuePointSegment::endTime() const { return m_end ? m_end->time() : songEndTime(); }

double CuePointSegment::songEndTime() const {
    // The optional tells "not read yet" from a genuine end of 0, so that 0 is kept too.
    if (!m_songEndTime) {
        double end = 0.0;
        double latestStart = -std::numeric_limits<double>::infinity();
        if (const std::shared_ptr<HVXDataSong> owner = song()) {
            for (const auto& segment : owner->energySegments()) {
                // The list may come in any order: 0-60, 120-180, 60-120 gives 180. On equal starts
                // the later entry wins.
                if (segment->startTime() >= latestStart) {
                    latestStart = segment->startTime();
                    end = segment->endTime();
                }
            }
        }
        m_songEndTime = end;
    }
    return *m_songEndTime;
}

QString CuePointSegment::description() const {
    return QStringLiteral("<CuePointSegment: %1 s to %2 s>").arg(startTime()).arg(endTime());
}
