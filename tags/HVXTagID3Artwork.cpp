// HVXTagID3: artwork in "APIC" frames. Pictures this system writes are PNG; the file's own cover
// and the user's replacement are told apart by the marks of HVXTagDataImage.
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>

#include <memory>

#include "HVXTagBackEndSupport.h"
#include "HVXTagDataImage.h"
#include "HVXTagID3.h"
#include "HVXTagPNG.h"
#include "platform/foundation/HVXFoundationLog.h"

using TagLib::ID3v2::AttachedPictureFrame;

namespace {
// Used for an image without a type or with one outside 0 to 255.
constexpr int kFrontCoverType = 3;
const TagLib::String kPNGMimeType("image/png");

// The picture frames in frame order; frames of another kind are logged and passed over.
QList<AttachedPictureFrame*> pictureFrames(TagLib::ID3v2::Tag* tag) {
    // The list is a snapshot of pointers the tag still owns, so a caller may remove frames from
    // the tag while walking it, as restoreOriginalImage does. A pointer dies once its frame is
    // removed with deletion.
    QList<AttachedPictureFrame*> pictures;
    if (!tag) {
        return pictures;
    }
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        if (auto* picture = dynamic_cast<AttachedPictureFrame*>(frame)) {
            pictures.append(picture);
        } else {
            HVXLog(QStringLiteral("HVXTag: APIC frame ignored after failed cast"));
        }
    }
    return pictures;
}

// The caller owns the frame until it releases it into addFrame, from where the tag owns it. Type
// and description keep TagLib's defaults unless set afterwards, as copyOf and setAllImages do.
std::unique_ptr<AttachedPictureFrame> newPicture(const TagLib::String& mimeType,
                                                 const QByteArray& bytes) {
    auto frame = std::make_unique<AttachedPictureFrame>();
    frame->setMimeType(mimeType);
    frame->setPicture(HVXTagByteVector(bytes));
    return frame;
}

// A copy that keeps the picture's type and description: a front cover moved by a backup or a
// restore stays a front cover.
std::unique_ptr<AttachedPictureFrame> copyOf(const AttachedPictureFrame& frame,
                                             const QByteArray& bytes) {
    // The bytes come from the caller because the picture held in the frame may be only a token of
    // the payload view, and a backup also needs other marks than the source has.
    auto copy = newPicture(frame.mimeType(), bytes);
    copy->setType(frame.type());
    copy->setTextEncoding(frame.textEncoding());
    copy->setDescription(frame.description());
    return copy;
}

}  // namespace

// Picture bytes must be read through here: marks and image decoding need the real payload, which
// payloadOf fetches from the file when the frame holds a token.
QByteArray HVXTagID3::pictureBytes(const AttachedPictureFrame& frame) const {
    return HVXTagBytes(payloadOf(frame.picture()));
}

// Counts frames without casting or decoding them, so it can answer true while allImages is empty.
bool HVXTagID3::hasImages() { return m_v2Tag && !m_v2Tag->frameList("APIC").isEmpty(); }

QList<QByteArray> HVXTagID3::allImageData() {
    QList<QByteArray> data;
    for (const AttachedPictureFrame* frame : pictureFrames(m_v2Tag)) {
        data.append(pictureBytes(*frame));
    }
    return data;
}

QList<HVXTagImage> HVXTagID3::allImages() {
    QList<HVXTagImage> images;
    for (const AttachedPictureFrame* frame : pictureFrames(m_v2Tag)) {
        // A picture that does not decode is left out, so positions here need not match those in
        // allImageData.
        QImage image = QImage::fromData(pictureBytes(*frame));
        if (!image.isNull()) {
            images.append(HVXTagImage{std::move(image), int(frame->type())});
        }
    }
    return images;
}

void HVXTagID3::setAllImages(const QList<HVXTagImage>& images) {
    if (!m_v2Tag) {
        return;
    }
    // The old pictures go before the new ones are encoded: an empty list clears the artwork, and
    // an image that is null or cannot be encoded is just missing from the result.
    m_v2Tag->removeFrames("APIC");
    for (const HVXTagImage& image : images) {
        if (image.image.isNull()) {
            continue;
        }
        const QByteArray png = HVXTagPNGData(image.image);
        if (png.isNull()) {
            HVXLog(QStringLiteral("%1 unable to finalize the destination PNG data.")
                       .arg(QLatin1String(__PRETTY_FUNCTION__)));
            continue;
        }
        auto frame = newPicture(kPNGMimeType, png);
        // The frame stores the type in one byte. Type 4 is kept, while -1, 300 or no type at all
        // becomes 3.
        const int type = image.type.value_or(kFrontCoverType);
        frame->setType(
            AttachedPictureFrame::Type(type >= 0 && type <= 0xFF ? type : kFrontCoverType));
        m_v2Tag->addFrame(frame.release());
    }
}

QImage HVXTagID3::originalImage() {
    const QList<QByteArray> data = allImageData();
    if (data.isEmpty()) {
        return QImage();
    }
    // A marked original wins wherever it stands: with an unmarked A before a marked B, the answer
    // is B.
    for (const QByteArray& bytes : data) {
        if (HVXTagDataImage(bytes).isOriginalImage()) {
            return QImage::fromData(bytes);
        }
    }
    // Without a marked original the first picture counts as the original unless it is marked as
    // custom. A custom picture followed by an unmarked one therefore gives a null image.
    return HVXTagDataImage(data.first()).isCustomImage() ? QImage()
                                                         : QImage::fromData(data.first());
}

// The first marked picture decides. If its bytes do not decode the result is null, and
// hasCustomizedImage answers false.
QImage HVXTagID3::customizedImage() {
    for (const QByteArray& bytes : allImageData()) {
        if (HVXTagDataImage(bytes).isCustomImage()) {
            return QImage::fromData(bytes);
        }
    }
    return QImage();
}

bool HVXTagID3::replaceOriginalImage(const QImage& image) {
    // replacePrimaryImage overwrites the first picture, which is where
    // backupOriginalImageAndSetCustomImage puts the customized one, so the call is refused while
    // there is one.
    if (hasCustomizedImage()) {
        return false;
    }
    return replacePrimaryImage(image, false);
}

bool HVXTagID3::replacePrimaryImage(const QImage& image, bool markAsCustom) {
    if (!m_v2Tag) {
        return false;
    }
    if (image.isNull()) {
        m_v2Tag->removeFrames("APIC");
        return true;
    }
    const QList<AttachedPictureFrame*> pictures = pictureFrames(m_v2Tag);
    // Encoding comes before any frame is touched, so a failure leaves the artwork as it was.
    const QByteArray bytes = HVXTagNewPictureData(image, markAsCustom);
    if (bytes.isNull()) {
        return false;
    }
    if (pictures.isEmpty()) {
        m_v2Tag->addFrame(newPicture(kPNGMimeType, bytes).release());
    } else {
        // The first picture keeps its type and description.
        pictures.first()->setMimeType(kPNGMimeType);
        pictures.first()->setPicture(HVXTagByteVector(bytes));
    }
    return true;
}

void HVXTagID3::backupOriginalImageAndSetCustomImage(const QImage& image) {
    if (image.isNull() || !m_v2Tag) {
        return;
    }
    // With a customized image already present the first picture is overwritten and no backup is
    // made, since a second backup would store the earlier replacement as if it were the file's own
    // cover.
    if (hasCustomizedImage()) {
        replacePrimaryImage(image, true);
        return;
    }
    // Held by value: the loop below walks this copy while removeFrame changes the tag's own list.
    const TagLib::ID3v2::FrameList frames = m_v2Tag->frameList("APIC");
    const QByteArray png = HVXTagNewPictureData(image, true);
    if (png.isNull()) {
        return;
    }
    auto custom = newPicture(kPNGMimeType, png);
    const bool anyPicture = std::any_of(frames.begin(), frames.end(), [](auto* frame) {
        return dynamic_cast<AttachedPictureFrame*>(frame) != nullptr;
    });
    if (!anyPicture) {
        m_v2Tag->addFrame(custom.release());
        return;
    }
    // anyPicture has shown that the list is not empty, so front() is valid here.
    auto* first = dynamic_cast<AttachedPictureFrame*>(frames.front());
    if (!first) {
        HVXLog(QStringLiteral("HVXTag: APIC frame ignored after failed cast"));
        return;
    }
    // The copy must be made before the next line, which deletes the frame it reads from.
    auto backup = copyOf(*first, HVXTagMarkedImageData(pictureBytes(*first), true));
    m_v2Tag->removeFrame(first, true);
    std::vector<std::unique_ptr<AttachedPictureFrame>> others;
    for (auto it = std::next(frames.begin()); it != frames.end(); ++it) {
        if (auto* picture = dynamic_cast<AttachedPictureFrame*>(*it)) {
            others.push_back(copyOf(*picture, pictureBytes(*picture)));
            m_v2Tag->removeFrame(picture, true);
        } else {
            HVXLog(QStringLiteral("HVXTag: APIC frame ignored after failed cast"));
        }
    }
    // addFrame appends, so the pictures are taken out and added again to put the custom one first:
    // A, B becomes custom, backup of A, B.
    m_v2Tag->addFrame(custom.release());
    m_v2Tag->addFrame(backup.release());
    for (auto& other : others) {
        m_v2Tag->addFrame(other.release());
    }
}

void HVXTagID3::restoreOriginalImage() {
    if (!m_v2Tag) {
        return;
    }
    // Pictures are sorted by their marks: the original goes first, unmarked ones follow in their
    // order, custom ones are dropped. Custom C, original A, unmarked B becomes A, B. If several
    // are marked as original, the last one is kept.
    std::unique_ptr<AttachedPictureFrame> original;
    std::vector<std::unique_ptr<AttachedPictureFrame>> others;
    for (AttachedPictureFrame* picture : pictureFrames(m_v2Tag)) {
        const QByteArray bytes = pictureBytes(*picture);
        const HVXTagDataImage marks(bytes);
        if (marks.isOriginalImage()) {
            original = copyOf(*picture, bytes);
        } else if (!marks.isCustomImage()) {
            others.push_back(copyOf(*picture, bytes));
        }
        // Deletes the frame, so its bytes and copy are taken beforehand.
        m_v2Tag->removeFrame(picture, true);
    }
    // Without a marked original only the custom pictures disappear. A restored one keeps its bytes
    // and so its mark, by which originalImage still finds it.
    if (original) {
        m_v2Tag->addFrame(original.release());
    }
    for (auto& other : others) {
        m_v2Tag->addFrame(other.release());
    }
}
