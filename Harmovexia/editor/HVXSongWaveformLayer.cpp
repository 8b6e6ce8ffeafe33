/*
 * Keeps one tiled sublayer in step with the layer's geometry and lets it do the drawing. A changed
 * size or duration ends in updateTiledLayer(), which measures the new sublayer through the time
 * axis and swaps it in, while image reads and writes go straight to the current sublayer. The time
 * axis is computed afresh from bounds, margin and duration on each call, so no scale is cached.
 */
#include "HVXSongWaveformLayer.h"

#include "HVXNewWaveformView.h"
#include "platform/toolkit/HVXTiledLayer.h"

// Builds a sublayer even for empty bounds, so image() and setImage() have one to work on from the
// start.
HVXSongWaveformLayer::HVXSongWaveformLayer() { updateTiledLayer(); }

HVXSongWaveformLayer::~HVXSongWaveformLayer() = default;

void HVXSongWaveformLayer::setSongDuration(double duration) {
    if (duration == m_songDuration) return;
    m_songDuration = duration;
    updateTiledLayer();
    setNeedsDisplay();
}

QImage HVXSongWaveformLayer::image() const { return m_tiledWaveformLayer->image(); }

void HVXSongWaveformLayer::setImage(const QImage& image) { m_tiledWaveformLayer->setImage(image); }

void HVXSongWaveformLayer::setBounds(const QRectF& bounds) {
    if (bounds == this->bounds()) return;
    // The base must store the new bounds first, because updateTiledLayer() reads them back through
    // bounds().
    HVXLayer::setBounds(bounds);
    updateTiledLayer();
    setNeedsDisplay();
}

void HVXSongWaveformLayer::setNeedsDisplayInRect(const QRectF& rect) {
    for (const std::unique_ptr<HVXLayer>& sublayer : sublayers()) {
        const QRectF part = rect & sublayer->frame();
        if (!part.isEmpty()) {
            // Shifts the part from this layer's coordinates into the sublayer's own.
            sublayer->setNeedsDisplayInRect(
                part.translated(sublayer->bounds().topLeft() - sublayer->position()));
        }
    }
}

bool HVXSongWaveformLayer::shouldInheritContentsScale(HVXLayer&, double) { return true; }

HVXTimeAxis HVXSongWaveformLayer::timeAxis() const {
    return {bounds().left(), m_leftEdgeMargin, m_leftEdgeTime, pointsPerSecond()};
}

double HVXSongWaveformLayer::pointsPerSecond() const {
    return HVXTimeAxis::fittingPointsPerSecond(bounds().width(), m_leftEdgeMargin, m_songDuration);
}

double HVXSongWaveformLayer::xLocationOfProjectTime(double time) const {
    return timeAxis().xLocationOfProjectTime(time);
}

double HVXSongWaveformLayer::rightEdgeTime() const {
    return timeAxis().rightEdgeTime(bounds().width());
}

void HVXSongWaveformLayer::updateTiledLayer() {
    // With bounds starting at 0, width 800, margin 20 and left edge time 0, startX is 20 and the
    // sublayer 780 wide.
    const double startX = xLocationOfProjectTime(0.0);
    auto tiled = HVXTiledLayer::layerWithSize(QSizeF(bounds().width() - startX, bounds().height()));
    tiled->setContentsScale(contentsScale());
    tiled->setDelegate(this);
    tiled->setPosition(QPointF(0.0, 0.0));
    if (m_parentView) tiled->setImage(m_parentView->waveformImage());
    // Made before the old one goes, so the two never share an address.
    HVXTiledLayer* created = tiled.get();
    removeAllSublayers();
    addSublayer(std::move(tiled));
    // The sublayer list now owns the layer; the member is only a plain pointer to it.
    m_tiledWaveformLayer = created;
}
