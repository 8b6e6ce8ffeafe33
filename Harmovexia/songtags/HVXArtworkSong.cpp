#include "HVXArtworkSong.h"

#include "TagItem.h"
#include "tags/HVXTag.h"

namespace HVXArtworkSong {

QImage firstPictureOfFile(const QString& path) {
    if (path.isEmpty()) return {};
    const std::shared_ptr<HVXTag> tag = TagItem::openTag(path, true);
    if (!tag) return {};
    const QList<HVXTagImage> images = tag->allImages();
    return images.isEmpty() ? QImage() : images.first().image;
}

}  // namespace HVXArtworkSong
