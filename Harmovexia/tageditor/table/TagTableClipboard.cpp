/*
 * Puts one cell value on the clipboard and reads clipboard data back as an image, a text or both.
 * Writing first builds a complete mime object, with an image as encoded bytes and other kinds as
 * plain text, and only then replaces the clipboard's content. Reading leaves a part it cannot find
 * as default-constructed.
 */
#include "TagTableClipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <memory>

#include "TableNumberFormatters.h"

namespace {

const QString kTextType = QStringLiteral("text/plain");
const QString kImageTypePrefix = QStringLiteral("image/");
const QString kTiffType = QStringLiteral("image/tiff");
const QString kPngType = QStringLiteral("image/png");

// An empty array means the encoding failed, for instance because Qt has no plugin for the format.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? data : QByteArray();
}

// The reader is given no format, so it detects it from the bytes; undecodable data gives a null
// image.
QImage decoded(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.read();
}

std::unique_ptr<QMimeData> imageMimeData(const QImage& image) {
    auto mimeData = std::make_unique<QMimeData>();
    for (const auto& [type, format] : {std::pair{kTiffType, "tiff"}, std::pair{kPngType, "png"}}) {
        const QByteArray data = encoded(image, format);
        if (!data.isEmpty()) mimeData->setData(type, data);
    }
    // One successful encoding is enough; null here makes writeValue return false.
    if (mimeData->formats().isEmpty()) return nullptr;
    return mimeData;
}

std::unique_ptr<QMimeData> textMimeData(const QString& text) {
    auto mimeData = std::make_unique<QMimeData>();
    mimeData->setText(text);
    return mimeData;
}

}  // namespace

namespace TagTableClipboard {

bool writeValue(const TagEditingValue& value, const NumberFormatter& formatter,
                QClipboard& clipboard) {
    std::unique_ptr<QMimeData> mimeData;
    if (const QImage* image = value.image())
        mimeData = imageMimeData(*image);
    else if (const QString* text = value.text())
        mimeData = textMimeData(*text);
    else if (const qint64* number = value.number())
        mimeData = textMimeData(formatter.stringForObjectValue(*number));
    else if (const bool* flag = value.boolean())
        mimeData = textMimeData(formatter.stringForObjectValue(*flag ? 1 : 0));
    // Returning before setMimeData keeps what the clipboard already holds.
    if (!mimeData) return false;
    // The clipboard takes ownership, hence the release.
    clipboard.setMimeData(mimeData.release());
    return true;
}

TagTableClipboardContent readContent(const QMimeData* mimeData) {
    TagTableClipboardContent content;
    if (!mimeData) return content;
    for (const QString& type : mimeData->formats()) {
        if (!type.startsWith(kImageTypePrefix)) continue;
        // A failed decode leaves a null image, so the next image type offered is tried.
        content.image = decoded(mimeData->data(type));
        if (!content.image.isNull()) break;
    }
    if (content.image.isNull() && mimeData->hasImage())
        content.image = qvariant_cast<QImage>(mimeData->imageData());
    if (mimeData->hasFormat(kTextType)) content.text = mimeData->text();
    return content;
}

}  // namespace TagTableClipboard
