#pragma once
/*
 * HVXPlayheadLayer: the playhead marker of the cue-point lane, a 2-point stem over the layer's
 * full height ending in a 13-point-wide head that narrows over 7 points to the stem. The head's
 * wide side lies on the maximum-y edge of the y-up bounds (the top of the lane on screen).
 *
 * - playheadPath() is in y-up layer coordinates and always follows the bounds; the head reaches
 *   5.5 points past each side of a 2-point-wide layer, so the host draws it through
 *   paintUnclipped() and repaints paintedRect(), never just the frame.
 * - The position is the layer's centre in the host (the anchor of a playhead is its middle);
 *   moves are never animated. opacity 0 hides it.
 * Main thread only.
 */
#include <QPainterPath>

#include "platform/toolkit/HVXLayer.h"

class HVXPlayheadLayer : public HVXLayer {
public:
    static constexpr double kHeadHalfWidth = 6.5;
    static constexpr double kHeadHeight = 7.0;

    HVXPlayheadLayer();

    QPainterPath playheadPath() const;

    // Places the layer's centre at center, in the host's coordinates.
    void setCenter(const QPointF& center);
    QPointF center() const { return frame().center(); }
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity) { m_opacity = opacity; }

    // The frame widened by the head, in the host's coordinates.
    QRectF paintedRect() const;
    void paintUnclipped(QPainter& painter) const;
    static QColor fillColor();

private:
    double m_opacity = 1.0;
};
