#pragma once
/*
 * HVXTagDataImage: the encoded bytes of one cover picture and the mark this system keeps in
 * their EXIF lens make: "__hvx_original_album_artwork__" on the file's own cover held as a
 * backup, "__hvx_customized_album_artwork__" on a cover this system put in.
 *
 * Marks are read and written in the JPEG or PNG EXIF block alone (HVXTagExif.h); the picture is
 * never decoded or encoded again. Bytes that carry no readable EXIF block of a JPEG or PNG have
 * no mark, and the setters leave them unchanged.
 */
#include <QByteArray>
#include <QString>
#include <memory>

class HVXTagDataImage {
public:
    static std::shared_ptr<HVXTagDataImage> dataImageWithImageData(const QByteArray& imageData);
    explicit HVXTagDataImage(const QByteArray& imageData = QByteArray());

    const QByteArray& imageData() const { return m_imageData; }
    void setImageData(const QByteArray& imageData) { m_imageData = imageData; }

    // The lens make, or a null string.
    QString lensMake() const;
    // Rewrites the bytes with this lens make; a null string removes it.
    void setLensMake(const QString& lensMake);

    bool isOriginalImage() const;
    void setIsOriginalImage(bool isOriginal);
    bool isCustomImage() const;
    void setIsCustomImage(bool isCustom);

    static QString originalLensMakeString();
    static QString customizedLensMakeString();

private:
    QByteArray m_imageData;
};
