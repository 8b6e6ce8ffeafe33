#pragma once
/*
 * HVXSongSegmentMarkersLayer: the cue points over the lane's waveform. Each cue-point segment
 * gets a marker at its start: a 2-point stem left of the cue point and a flag (50 points wide with
 * the segment's name; when the next marker or the right edge is closer, as wide as the room
 * left, at least 20, with the name where it fits and the short name otherwise), in waveColor
 * with white capitals. A darkBlueColor tint at 0.1 covers the song before the
 * first cue point, and the hovered segment (never the first) shows a play button at its start.
 *
 * - Geometry is written y-up (the layer's top is its largest y) and converted through HVXYUp;
 *   rectangles are aligned to the parent view's device pixels, and are empty without one.
 * - Every marker, the play button and the tint is a sublayer, so a change repaints only the
 *   sublayers it moves or alters, each at its old and its new frame (layoutSublayers()).
 * - markerWithFlagAt answers where the host lets a press on a flag grab that cue point.
 * - The layer follows its song's cue-point list (new markers when their number changes) and each
 *   cue point's time and name. Hover, button and drag state come from the host.
 * Main thread only.
 */
#include <QPainterPath>
#include <functional>
#include <optional>
#include <vector>

#include "HVXPixelAlignment.h"
#include "HVXSongLayer.h"
#include "Harmovexia/songtags/CuePointSegment.h"
#include "platform/toolkit/HVXButtonCell.h"

class Observe;

class HVXSongSegmentMarkersLayer : public HVXSongLayer {
public:
    static constexpr double kMarkerWidth = 52.0;
    static constexpr double kFullFlagWidth = 50.0;
    static constexpr double kCompactFlagWidth = 20.0;
    static constexpr double kPlayButtonSize = 49.0;
    // The flag's height and the distance of its bottom edge below the layer's top.
    static constexpr double kFlagHeight = 20.0;
    static constexpr double kFlagTop = 21.0;

    HVXSongSegmentMarkersLayer();
    ~HVXSongSegmentMarkersLayer() override;

    QList<CuePointSegment> sortedSegments() const { return m_segments; }

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    bool mouseDownOnButton() const { return m_mouseDownOnButton; }
    void setMouseDownOnButton(bool down);
    const std::optional<CuePointSegment>& hoveredSegment() const { return m_hoveredSegment; }
    void setHoveredSegment(const std::optional<CuePointSegment>& segment);
    const std::optional<CuePointSegment>& segmentBeingDragged() const {
        return m_segmentBeingDragged;
    }
    void setSegmentBeingDragged(const std::optional<CuePointSegment>& segment);

    void setBounds(const QRectF& bounds) override;
    QStringList songKeyPathsTriggeringRedraw() const override;

    // Repaints every marker where it is.
    void redrawMarkers();
    // Lays the sublayers out for the current song, scale and state, repainting what changed.
    void layoutSublayers();

    QRectF playButtonRectForSegment(const std::optional<CuePointSegment>& segment) const;
    QRectF highlightedRectForSegment(const CuePointSegment& segment) const;
    QRectF checkDownbeatButtonRectForSegment(const CuePointSegment& segment) const;
    static HVXButtonTitle checkDownbeatButtonLabel();
    QList<QPainterPath> segmentMarkerPaths() const;
    QPainterPath markerPathAtLocation(double x, bool fullSize) const;
    QPainterPath markerPathAtLocation(double x, double flagWidth) const;

    // The marker whose flag (its name plate) holds location, the uppermost where flags overlap;
    // none elsewhere, while hidden and before a layout.
    std::optional<qsizetype> markerWithFlagAt(const QPointF& location) const;
    // Marker i's frame and whether its flag is full, as laid out.
    QRectF markerFrame(qsizetype index) const;
    bool isFullFlag(qsizetype index) const;
    double flagWidth(qsizetype index) const;
    // The text on marker i's flag: the name in capitals where it fits, else the short name.
    QString flagLabel(qsizetype index) const;
    QRectF dimmingFrame() const;
    QRectF playButtonFrame() const;

protected:
    void songWasUpdatedFor(const QString& keyPath) override;
    void songWasReplaced() override { songWasUpdatedFor(QString()); }

private:
    class Sublayer;

    QRectF aligned(const QRectF& rect, HVXPixelAlignment::Edges edges) const;
    bool isFirstSegment(const CuePointSegment& segment) const;
    void rebuildMarkers();
    void observeCuePoints();
    // Moves a sublayer, repainting its old and new frames when either changed.
    void place(Sublayer& layer, const QRectF& frame, bool visible,
               double flagWidth = kFullFlagWidth);
    void drawMarker(QPainter& painter, qsizetype index) const;
    void drawPlayButton(QPainter& painter) const;

    QList<CuePointSegment> m_segments;
    bool m_hidden = false;
    bool m_mouseDownOnButton = false;
    std::optional<CuePointSegment> m_hoveredSegment;
    std::optional<CuePointSegment> m_segmentBeingDragged;
    Sublayer* m_dimmingLayer = nullptr;
    Sublayer* m_playButtonLayer = nullptr;
    std::vector<Sublayer*> m_markerLayers;
    std::vector<std::unique_ptr<Observe>> m_cuePointObservations;
};
