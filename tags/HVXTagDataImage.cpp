/*
 * Keeps both cover marks in one EXIF field, so the bytes hold at most one of them and setting
 * either replaces the other.
 */
#include "HVXTagDataImage.h"

#include "HVXTagExif.h"

std::shared_ptr<HVXTagDataImage> HVXTagDataImage::dataImageWithImageData(
    const QByteArray& imageData) {
    return std::make_shared<HVXTagDataImage>(imageData);
}

HVXTagDataImage::HVXTagDataImage(const QByteArray& imageData) : m_imageData(imageData) {}

QString HVXTagDataImage::originalLensMakeString() {
    return QStringLiteral("__hvx_original_album_artwork__");
}

QString HVXTagDataImage::customizedLensMakeString() {
    return QStringLiteral("__hvx_customized_album_artwork__");
}

QString HVXTagDataImage::lensMake() const { return HVXTagExif::lensMake(m_imageData); }

void HVXTagDataImage::setLensMake(const QString& lensMake) {
    // When no marked copy comes back, the bytes stay as they were and the caller is not told.
    if (auto marked = HVXTagExif::withLensMake(m_imageData, lensMake)) {
        m_imageData = std::move(*marked);
    }
}

bool HVXTagDataImage::isOriginalImage() const { return lensMake() == originalLensMakeString(); }

void HVXTagDataImage::setIsOriginalImage(bool isOriginal) {
    // Clearing acts only when this mark is the one present: false here on a cover marked as
    // customized leaves that mark alone.
    if (isOriginalImage() != isOriginal) {
        setLensMake(isOriginal ? originalLensMakeString() : QString());
    }
}

bool HVXTagDataImage::isCustomImage() const { return lensMake() == customizedLensMakeString(); }

void HVXTagDataImage::setIsCustomImage(bool isCustom) {
    if (isCustomImage() != isCustom) {
        setLensMake(isCustom ? customizedLensMakeString() : QString());
    }
}
