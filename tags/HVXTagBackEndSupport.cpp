/*
 * Guards the way into the tag back ends and prepares the data they store. A file's layout is
 * compared before a back end opens it, and its nesting is examined before TagLib parses it. A
 * layout mismatch answers false without a log line, while a null path and a nesting fault are
 * logged.
 */
#include "HVXTagBackEndSupport.h"

#include "HVXTag.h"
#include "HVXTagDataImage.h"
#include "HVXTagPNG.h"
#include "platform/foundation/HVXFoundationLog.h"

bool HVXTagAcceptsPath(const QString& path, HVXTagLayout layout, const char* caller) {
    if (path.isNull()) {
        HVXLog(QStringLiteral("%1 nil file path").arg(QLatin1String(caller)));
        return false;
    }
    return HVXTagLayoutOfFile(path) == layout;
}

namespace {
void logUnreadable(const QString& path, const QString& reason) {
    HVXLog(QStringLiteral("HVXTag: cannot read '%1': %2").arg(path, reason));
}
}  // namespace

void HVXTagLogUnreadable(const QString& path) {
    logUnreadable(path, HVXTag::unreadableReason(path));
}

bool HVXTagMayRead(TagLib::IOStream& stream, HVXTagLayout layout, const QString& path) {
    const QString fault = HVXTagNestingFault(stream, layout);
    if (!fault.isEmpty()) logUnreadable(path, fault);
    return fault.isEmpty();
}

QByteArray HVXTagBytes(const TagLib::ByteVector& data) {
    // Copies the bytes, so the array stays valid after the TagLib vector is gone.
    return QByteArray(data.data(), qsizetype(data.size()));
}

TagLib::ByteVector HVXTagByteVector(const QByteArray& data) {
    return TagLib::ByteVector(data.constData(), static_cast<unsigned int>(data.size()));
}

QByteArray HVXTagMarkedImageData(const QByteArray& data, bool original) {
    HVXTagDataImage image(data);
    if (original) {
        image.setIsOriginalImage(true);
    } else {
        image.setIsCustomImage(true);
    }
    return image.imageData();
}

QByteArray HVXTagNewPictureData(const QImage& image, bool markAsCustom) {
    const QByteArray png = HVXTagPNGData(image);
    // Returns before the marking step, which needs real PNG bytes; the caller recognises the
    // failure by the null array.
    if (png.isNull()) {
        HVXLog(QStringLiteral("Unable to finalize the destination PNG data."));
        return png;
    }
    return markAsCustom ? HVXTagMarkedImageData(png, false) : png;
}
