/*
 * Fetches the first picture of a file's tag through two functions that open the tag alike but sort
 * the outcomes differently: one tells whether artwork can be offered for the file, the other
 * whether the file's picture is known.
 */
#include "HVXArtworkSong.h"

#include "TagItem.h"
#include "tags/HVXTag.h"

namespace HVXArtworkSong {

std::optional<QImage> artworkOfFile(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    const std::shared_ptr<HVXTag> tag = TagItem::openTag(path, true);
    if (!tag || !tag->supportsImages()) return std::nullopt;
    const QList<HVXTagImage> images = tag->allImages();
    return images.isEmpty() ? QImage() : images.first().image;
}

std::optional<QImage> pictureOfFileIfRead(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    const std::shared_ptr<HVXTag> tag = TagItem::openTag(path, true);
    if (!tag) return std::nullopt;
    if (!tag->supportsImages()) return QImage();
    const QList<HVXTagImage> images = tag->allImages();
    if (images.isEmpty()) return QImage();
    // A picture that is listed but has a null image did not decode, so the answer is unknown, not
    // "no artwork".
    if (images.first().image.isNull()) return std::nullopt;
    return images.first().image;
}

}  // namespace HVXArtworkSong
