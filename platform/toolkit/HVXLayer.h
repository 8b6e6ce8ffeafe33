#pragma once
/*
 * HVXLayer: a painter object standing in for a platform layer; the widget hosting it draws it.
 *
 * - Geometry: bounds() is the layer's own coordinate rectangle; position() is the point of the
 *   superlayer (or, for a root layer, of the host widget) where the top-left corner of the bounds
 *   lies: the anchor is always that corner. frame() is the bounds' rectangle in the superlayer.
 * - A root layer names its host widget; a superlayer owns its sublayers and draws them after its
 *   own content, in the order added.
 * - setNeedsDisplayInRect(r) (layer coordinates) asks the host widget to repaint r. The host's
 *   paintEvent calls render(painter, exposed) on each root layer with the exposed rectangle in
 *   its own coordinates; render() draws drawInContext() clipped to the bounds, then every sublayer
 *   whose frame meets the exposed rectangle, each with only its own part of it.
 * - contentsScale() is the device pixel ratio the layer draws for. A layer that sees another
 *   ratio when it paints asks its delegate whether to follow it.
 * Main thread only; nothing is animated.
 */
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <memory>
#include <vector>

class QPainter;
class HVXLayer;

class HVXLayerDelegate {
public:
    virtual ~HVXLayerDelegate() = default;
    // Whether layer takes the scale of the display it is now drawn on.
    virtual bool shouldInheritContentsScale(HVXLayer& layer, double newScale) = 0;
};

class HVXLayer {
public:
    HVXLayer() = default;
    virtual ~HVXLayer();
    HVXLayer(const HVXLayer&) = delete;
    HVXLayer& operator=(const HVXLayer&) = delete;

    const QRectF& bounds() const { return m_bounds; }
    virtual void setBounds(const QRectF& bounds);
    const QPointF& position() const { return m_position; }
    void setPosition(const QPointF& position);
    QRectF frame() const { return QRectF(m_position, m_bounds.size()); }

    double contentsScale() const { return m_contentsScale; }
    void setContentsScale(double scale) { m_contentsScale = scale; }
    HVXLayerDelegate* delegate() const { return m_delegate; }
    void setDelegate(HVXLayerDelegate* delegate) { m_delegate = delegate; }

    QWidget* hostWidget() const;
    // Makes this a root layer drawn by host.
    void setHostWidget(QWidget* host) { m_host = host; }
    HVXLayer* superlayer() const { return m_superlayer; }
    const std::vector<std::unique_ptr<HVXLayer>>& sublayers() const { return m_sublayers; }
    HVXLayer& addSublayer(std::unique_ptr<HVXLayer> layer);
    void removeAllSublayers();

    void setNeedsDisplay() { setNeedsDisplayInRect(m_bounds); }
    virtual void setNeedsDisplayInRect(const QRectF& rect);

    // Draws the layer and its sublayers; exposed is in the superlayer's (or host's) coordinates.
    void render(QPainter& painter, const QRectF& exposed);

protected:
    // The layer's own content; dirty is in layer coordinates and lies within the bounds.
    virtual void drawInContext(QPainter& painter, const QRectF& dirty);
    // The painter's device pixel ratio, after asking the delegate whether to take it on.
    double drawingScale(const QPainter& painter);
    // A rectangle of the superlayer in this layer's coordinates.
    QRectF fromSuperlayer(const QRectF& rect) const {
        return rect.translated(m_bounds.topLeft() - m_position);
    }
    QRectF toSuperlayer(const QRectF& rect) const {
        return rect.translated(m_position - m_bounds.topLeft());
    }

private:
    QRectF m_bounds;
    QPointF m_position;
    double m_contentsScale = 1.0;
    HVXLayerDelegate* m_delegate = nullptr;
    QPointer<QWidget> m_host;
    HVXLayer* m_superlayer = nullptr;
    std::vector<std::unique_ptr<HVXLayer>> m_sublayers;
};
