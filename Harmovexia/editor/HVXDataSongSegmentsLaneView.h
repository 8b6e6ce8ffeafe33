#pragma once
/*
 * HVXDataSongSegmentsLaneView: what the key and energy lanes share. Their segments are the
 * song's stored segments (startTime, length), sorted by start; each spans the lane's full height
 * from its start to its end on the time axis. A 4-point pill in pillColorForSegment runs along
 * the top of each segment, 1 point in from its sides and 3 from the lane's edges; the caption
 * sits 3 points in from the lower left of the segment that shows it.
 */
#include "HVXSongSegmentsView.h"

class HVXManagedObject;

class HVXDataSongSegmentsLaneView : public HVXSongSegmentsView {
    Q_OBJECT
public:
    using HVXSongSegmentsView::HVXSongSegmentsView;

    static double startTime(const Segment& segment);
    static double endTime(const Segment& segment);

    QList<Segment> sortSegments(QList<Segment> segments) const override;
    QRectF rectForSegment(const Segment& segment) const override;

protected:
    // Whether a segment ending before its start is drawn with width 0 rather than negative.
    virtual bool clampsNegativeWidth() const = 0;
    virtual QColor pillColorForSegment(const Segment& segment) const = 0;
    // The key paths of the segment's own value, beyond its times.
    virtual QStringList valueKeyPaths() const = 0;

    QStringList segmentKeyPathsTriggeringRedraw() const override;
    QRectF rectForLabel(const QSizeF& textSize, const Segment& segment) const override;
    void drawBackgroundForSegment(QPainter& painter, const Segment& segment,
                                  const QRectF& rect) const override;
};
