#pragma once
/*
 * CuePointSegment: the stretch of a song from one cue point to the next, or, for the song's last
 * cue point, to the song's end: the end of its energy segment that starts last (0 without one),
 * read once, at the first endTime of a last segment, and kept for the object's life.
 * The times are read through the cue points; setStartTime moves the start cue point. Segments
 * are values made anew for every list; used on the thread of the song's context.
 */
#include <QString>
#include <memory>
#include <optional>

class HVXDataCuePoint;
class HVXDataSong;

class CuePointSegment {
public:
    CuePointSegment(std::shared_ptr<HVXDataCuePoint> start, std::shared_ptr<HVXDataCuePoint> end);

    const std::shared_ptr<HVXDataCuePoint>& start() const { return m_start; }
    const std::shared_ptr<HVXDataCuePoint>& end() const { return m_end; }
    std::shared_ptr<HVXDataSong> song() const;

    double startTime() const;
    void setStartTime(double time);
    double endTime() const;

    QString description() const;

private:
    double songEndTime() const;

    std::shared_ptr<HVXDataCuePoint> m_start;
    std::shared_ptr<HVXDataCuePoint> m_end;
    mutable std::optional<double> m_songEndTime;
};
