#pragma once
/*
 * HVXSongWaveformLayer: shows the whole-song waveform image of its parent view through one tiled
 * sublayer, and answers the time axis of its bounds (the whole song fitted into the width after
 * the margin, as every song layer does).
 *
 * - The tiled sublayer spans from the x of time 0 to the right edge; it is built anew, with the
 *   parent view's current image, on every real change of bounds or song duration, never on an
 *   equal one. A new image from the view only replaces the sublayer's image.
 * - Repaint requests go to the sublayers they meet, each with its own part, never to this layer.
 * - The sublayer follows the display's scale (this layer is its delegate and always agrees).
 * The parent view is not owned. Main thread only.
 */
#include <QImage>
#include <QPointer>

#include "HVXTimeAxis.h"
#include "platform/toolkit/HVXLayer.h"

class HVXNewWaveformView;
class HVXTiledLayer;

class HVXSongWaveformLayer : public HVXLayer, public HVXLayerDelegate {
public:
    HVXSongWaveformLayer();
    ~HVXSongWaveformLayer() override;

    HVXNewWaveformView* parentView() const { return m_parentView.data(); }
    void setParentView(HVXNewWaveformView* view) { m_parentView = view; }
    HVXTiledLayer* tiledWaveformLayer() const { return m_tiledWaveformLayer; }

    double leftEdgeMargin() const { return m_leftEdgeMargin; }
    void setLeftEdgeMargin(double margin) { m_leftEdgeMargin = margin; }
    double leftEdgeTime() const { return m_leftEdgeTime; }
    void setLeftEdgeTime(double time) { m_leftEdgeTime = time; }
    double songDuration() const { return m_songDuration; }
    void setSongDuration(double duration);

    QImage image() const;
    void setImage(const QImage& image);

    void setBounds(const QRectF& bounds) override;
    void setNeedsDisplayInRect(const QRectF& rect) override;
    bool shouldInheritContentsScale(HVXLayer& layer, double newScale) override;

    double pointsPerSecond() const;
    double xLocationOfProjectTime(double time) const;
    double rightEdgeTime() const;
    double leftEdgeOffsetInPoints() const { return m_leftEdgeTime * pointsPerSecond(); }

    void updateTiledLayer();

private:
    HVXTimeAxis timeAxis() const;

    QPointer<HVXNewWaveformView> m_parentView;
    HVXTiledLayer* m_tiledWaveformLayer = nullptr;
    double m_leftEdgeMargin = 0.0;
    double m_leftEdgeTime = 0.0;
    double m_songDuration = 0.0;
};
