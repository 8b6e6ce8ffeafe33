#pragma once
/*
 * HVXTiledLayer: a layer showing one image stretched over its bounds, drawn in square tiles of
 * kTileSize points. A paint draws, of each tile meeting the exposed rectangle, only the part
 * inside it (widened to whole device pixels at the layer's contents scale), with one
 * drawImage(target, image, source) per tile; nothing else of the image is read, so a very wide
 * image costs no more per paint than a narrow one. Tile edges fall on the same device pixels
 * from both sides, so neighbouring tiles meet without seams.
 * setImage() repaints the whole layer; setNeedsDisplayInRect() repaints the tiles it meets.
 */
#include <QImage>
#include <QSizeF>
#include <memory>

#include "HVXLayer.h"

class HVXTiledLayer : public HVXLayer {
public:
    static constexpr double kTileSize = 256.0;

    // A layer of that size in points, its bounds at the origin.
    static std::unique_ptr<HVXTiledLayer> layerWithSize(const QSizeF& size);

    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);

protected:
    void drawInContext(QPainter& painter, const QRectF& dirty) override;

private:
    QImage m_image;
};
