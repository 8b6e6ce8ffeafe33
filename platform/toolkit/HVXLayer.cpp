/*
 * Keeps a tree of layers and carries two flows through it. Repaint requests climb from a layer to
 * the root, converted and clipped at each level, and end as an update of the host widget. Painting
 * descends from the root, each layer drawing its own content before its sublayers.
 */
#include "HVXLayer.h"

#include <QPainter>

HVXLayer::~HVXLayer() = default;

void HVXLayer::setBounds(const QRectF& bounds) { m_bounds = bounds; }

void HVXLayer::setPosition(const QPointF& position) { m_position = position; }

QWidget* HVXLayer::hostWidget() const {
    return m_superlayer ? m_superlayer->hostWidget() : m_host.data();
}

HVXLayer& HVXLayer::addSublayer(std::unique_ptr<HVXLayer> layer) {
    layer->m_superlayer = this;
    m_sublayers.push_back(std::move(layer));
    return *m_sublayers.back();
}

void HVXLayer::removeAllSublayers() { m_sublayers.clear(); }

void HVXLayer::setNeedsDisplayInRect(const QRectF& rect) {
    // With bounds starting at (10,0) and position (30,5) the shift is (20,5), so a rectangle at
    // (20,10) becomes (40,15) in the superlayer.
    const QRectF inSuperlayer = toSuperlayer(rect & m_bounds);
    if (inSuperlayer.isEmpty()) return;
    if (m_superlayer) {
        // Straight to the host: the superlayer's own routing is for requests about itself.
        m_superlayer->HVXLayer::setNeedsDisplayInRect(inSuperlayer);
    } else if (m_host) {
        // Rounded outward to whole pixels, so partly covered edge pixels are repainted too.
        m_host->update(inSuperlayer.toAlignedRect());
    }
}

void HVXLayer::render(QPainter& painter, const QRectF& exposed) {
    const QRectF dirty = fromSuperlayer(exposed) & m_bounds;
    if (dirty.isEmpty()) return;
    painter.save();
    // From here the painter works in layer coordinates, which dirty already uses; sublayers take
    // the same rectangle as their superlayer's.
    painter.translate(m_position - m_bounds.topLeft());
    painter.setClipRect(dirty, Qt::IntersectClip);
    drawInContext(painter, dirty);
    for (const std::unique_ptr<HVXLayer>& sublayer : m_sublayers) sublayer->render(painter, dirty);
    painter.restore();
}

void HVXLayer::drawInContext(QPainter&, const QRectF&) {}

double HVXLayer::drawingScale(const QPainter& painter) {
    const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (scale != m_contentsScale && m_delegate &&
        m_delegate->shouldInheritContentsScale(*this, scale)) {
        m_contentsScale = scale;
    }
    return m_contentsScale;
}
