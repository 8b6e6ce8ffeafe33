#pragma once
/*
 * HVXCuePointSegmentItem: a cue-point segment as an item of a segment strip, which observes its
 * segments through Qt properties. startTime, endTime and name follow the segment's cue points,
 * whoever changes them (CuePointSegmentObserver). Main thread only.
 */
#include <QObject>

#include "Harmovexia/songtags/CuePointSegment.h"

class HVXCuePointSegmentItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(double startTime READ startTime NOTIFY startTimeChanged)
    Q_PROPERTY(double endTime READ endTime NOTIFY endTimeChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
public:
    explicit HVXCuePointSegmentItem(CuePointSegment segment);

    const CuePointSegment& segment() const { return m_segment; }
    double startTime() const { return m_segment.startTime(); }
    double endTime() const { return m_segment.endTime(); }
    QString name() const { return m_segment.name(); }

signals:
    void startTimeChanged();
    void endTimeChanged();
    void nameChanged();

private:
    CuePointSegment m_segment;
    CuePointSegmentObserver m_observer;
};
