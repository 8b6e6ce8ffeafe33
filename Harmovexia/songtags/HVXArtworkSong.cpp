#include "HVXArtworkSong.h"

#include "TagItem.h"
#include "tags/HVXTag.h"

namespace HVXArtworkSong {

QImage firstPictureOfFile(const QString& path) { return artworkOfFile(path).value_or(QImage()); }

std::optional<QImage> artworkOfFile(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    const std::shared_ptr<HVXTag> tag = TagItem::openTag(path, true);
    if (!tag || !tag->supportsImages()) return std::nullopt;
    const QList<HVXTagImage> images = tag->allImages();
    return images.isEmpty() ? QImage() : images.first().image;
}

}  // namespace HVXArtworkSong
