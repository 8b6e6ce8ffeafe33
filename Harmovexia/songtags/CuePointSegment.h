#pragma once
/*
 * CuePointSegment: the stretch of a song from one cue point to the next, or, for the song's last
 * cue point, to the song's end. It stores nothing but its two cue points: every time, name and
 * length is read from them, and the setters write through them, so a segment is a live view of
 * the store. Segments are values made anew for every list; used on the thread of the song's
 * context.
 *
 * The song's end is read once, at the first endTime of a last segment, and kept for the object's
 * life: the end of the energy segment that starts last; without energy segments the waveform's
 * duration, else the last beat; 0.0 when none of them is known.
 *
 * A segment holds its cue points strongly: one outliving a deleted cue point answers its last
 * values and writes nothing more into it.
 *
 * CuePointSegmentObserver announces a segment's derived keys whoever changes its cue points:
 * start's time → startTime and length, end's time → endTime and length, start's name → name and
 * shortName. A last segment never announces endTime.
 */
#include <QObject>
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

    QString name() const;
    void setName(const QString& name);
    // Never null: empty when the cue point gives none.
    QString shortName() const;

    double startTime() const;
    void setStartTime(double time);
    double endTime() const;
    // Nothing happens for the last segment.
    void setEndTime(double time);
    double length() const;
    void setLength(double length);

    // Equal when both cue points are the same objects (no end on both counting as equal).
    bool operator==(const CuePointSegment& other) const;

    QString description() const;

private:
    double songEndTime() const;

    std::shared_ptr<HVXDataCuePoint> m_start;
    std::shared_ptr<HVXDataCuePoint> m_end;
    mutable std::optional<double> m_songEndTime;
};

// The hash of the start cue point.
size_t qHash(const CuePointSegment& segment, size_t seed = 0);

class CuePointSegmentObserver : public QObject {
    Q_OBJECT
public:
    explicit CuePointSegmentObserver(const CuePointSegment& segment, QObject* parent = nullptr);

signals:
    void nameChanged();
    void shortNameChanged();
    void startTimeChanged();
    void endTimeChanged();
    void lengthChanged();
};
