#pragma once
/*
 * HVXDataSongKeySegmentsView: the key lane. Pills and triangles take the key's colour (clear for
 * a key without one); the pop-up text is the stored Keywheel code, whatever the notation.
 * displayedKey gives a key segment's key in the "key view option" notation, "All" for a code
 * that is not in the key table.
 */
#include "HVXDataSongSegmentsLaneView.h"

class HVXDataSongKeySegment;

QString displayedKey(const HVXDataSongKeySegment& segment);

class HVXDataSongKeySegmentsView : public HVXDataSongSegmentsLaneView {
    Q_OBJECT
public:
    using HVXDataSongSegmentsLaneView::HVXDataSongSegmentsLaneView;

    QString songKeyPathForSegments() const override { return QStringLiteral("keySegments"); }
    QList<Segment> segmentsOfSong() const override;
    QString labelString() const override;
    QString popUpStringForSegment(const Segment& segment) const override;
    QColor popUpColorForSegment(const Segment& segment) const override;

protected:
    bool clampsNegativeWidth() const override { return true; }
    QColor pillColorForSegment(const Segment& segment) const override;
    QStringList valueKeyPaths() const override { return {QStringLiteral("key")}; }
};
