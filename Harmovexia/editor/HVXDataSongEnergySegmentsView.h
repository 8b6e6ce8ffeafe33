#pragma once
/*
 * HVXDataSongEnergySegmentsView: the energy lane. The pop-up text is the energy rounded half away
 * from zero; pills take the accent colour at alpha 0.2. A move of the first segment's start also
 * repaints the stretch before it and the widest segment, where the caption may move.
 */
#include "HVXDataSongSegmentsLaneView.h"

class HVXDataSongEnergySegmentsView : public HVXDataSongSegmentsLaneView {
    Q_OBJECT
public:
    using HVXDataSongSegmentsLaneView::HVXDataSongSegmentsLaneView;

    static QString energyText(float energy);

    QString songKeyPathForSegments() const override { return QStringLiteral("energySegments"); }
    QList<Segment> segmentsOfSong() const override;
    QString labelString() const override;
    QString popUpStringForSegment(const Segment& segment) const override;
    // The segment whose visible part is widest, the first on ties; none without segments.
    Segment segmentWithWidestOnScreenRect() const;

protected:
    bool clampsNegativeWidth() const override { return false; }
    QColor pillColorForSegment(const Segment& segment) const override;
    QStringList valueKeyPaths() const override { return {QStringLiteral("energy")}; }
    void segmentValueForKeyPathWasUpdated(const Segment& segment, const QString& keyPath) override;
};
