/*
 * Keeps a FLAC file's tags and pictures in one TagLib file object and writes them back to the
 * file. tagAtPath opens the stream; bindFile then builds the file object on it and takes the
 * comment and ID3 pointers, which belong to that object and die with it. bindFile also records the
 * state as read, which save compares with the present state to decide whether to write. Getters
 * and setters work on these objects in memory. After a rewrite, successful or not, save calls
 * bindFile again, so no pointer into the old object may be held across a save.
 */
#include "HVXTagFLAC.h"

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/xiphcomment.h>

#include <optional>

#include "HVXTagBackEndSupport.h"
#include "HVXTagDataImage.h"
#include "HVXTagFLACBlocks.h"
#include "HVXTagID3FrameRenders.h"
#include "HVXTagPNG.h"
#include "HVXTagSnapshot.h"
#include "HVXTagStrings.h"
#include "platform/foundation/HVXFoundationLog.h"

using TagLib::FLAC::Picture;

namespace {
constexpr int kFrontCover = 3;

// Holds a picture's contents by value. removePictures deletes the file's Picture objects, so code
// that rebuilds the list has to copy what it wants to keep before calling it.
struct PictureCopy {
    TagLib::String mimeType;
    TagLib::ByteVector data;
    int type = 0;
};

// The new picture belongs to the caller until addPicture hands it to the file object, which
// deletes it later.
Picture* makePicture(const PictureCopy& copy) {
    auto* picture = new Picture();
    picture->setMimeType(copy.mimeType);
    picture->setData(copy.data);
    picture->setType(static_cast<Picture::Type>(copy.type));
    return picture;
}

PictureCopy copyOf(const Picture& picture) {
    return {picture.mimeType(), picture.data(), static_cast<int>(picture.type())};
}

// Why the comment block (as it is written: TagLib's, with the fields of the file's block it keeps)
// or a picture would not fit the 24 bits a block's header counts its bytes in, or an empty string.
QString blockSizeRefusal(TagLib::Ogg::XiphComment& comment, TagLib::FLAC::File& file,
                         TagLib::IOStream& stream) {
    constexpr unsigned int kMostBlockBytes = 0xFFFFFF;
    const auto refusal = [](const char* block, unsigned int size) {
        // The size is rounded up to whole units of 1048576 bytes: 17000000 bytes give (17000000 +
        // 1048575) >> 20 = 17.
        return QStringLiteral(
                   "its %1 would take %2 MB, more than the 16 MB a FLAC metadata "
                   "block holds")
            .arg(QLatin1String(block))
            .arg((size + 0xFFFFF) >> 20);
    };
    const TagLib::ByteVector rendered = comment.render(false);
    const TagLib::ByteVector original = HVXTagFLACCommentBlock(stream);
    // Measures the block HVXTagFLACKeepBlockOrder will write, not just TagLib's render: the fields
    // it brings back from the file can push a render that fits over the limit. Without a comment
    // block in the file, or with one equal to the render, nothing is brought back and the render's
    // own size counts.
    const unsigned int size = original.isEmpty() || original == rendered
                                  ? rendered.size()
                                  : HVXTagFLACKeepUnchangedFields(rendered, original).size();
    if (size > kMostBlockBytes) {
        return refusal("comment block", size);
    }
    for (const Picture* picture : file.pictureList()) {
        if (const unsigned int size = picture->render().size(); size > kMostBlockBytes) {
            return refusal("picture", size);
        }
    }
    return QString();
}

// Custom properties and the Serato cues (the current markers only) are Xiph fields; a FLAC file
// may carry ID3 tags too, whose GEOB frames are the fallback for the properties.
constexpr HVXTagFieldNames kFieldNames{.properties = {.key = "KEY",
                                                      .energy = "ENERGY",
                                                      .beatGrid = "BEATGRID",
                                                      .cuePoints = "CUEPOINTS",
                                                      .lustrafy = "LUSTRAFY",
                                                      .mirrorsBase = true},
                                       .seratoMarkers = "SERATO_MARKERS_V2",
                                       .seratoOldMarkers = nullptr,
                                       .seratoGrid = "SERATO_BEATGRID",
                                       .seratoNamePart = "SERATO"};
}  // namespace

HVXTagFLAC::HVXTagFLAC() : HVXTagTextFields(kFieldNames) {}

// Defined here because the header only declares TagLib::FLAC::File, and the unique_ptr member
// needs the complete type to delete it.
HVXTagFLAC::~HVXTagFLAC() = default;

QStringList HVXTagFLAC::supportedFileTypes() { return {QStringLiteral("flac")}; }

bool HVXTagFLAC::canInitWithPath(const QString& path) {
    return HVXTagPathHasType(path, supportedFileTypes());
}

std::shared_ptr<HVXTagFLAC> HVXTagFLAC::tagAtPath(const QString& path, bool readOnly) {
    if (!HVXTagAcceptsPath(path, HVXTagLayout::FLAC, __PRETTY_FUNCTION__)) {
        return nullptr;
    }
    // The constructor is private, so std::make_shared could not call it. When open fails, the
    // half-built tag is dropped and the caller gets null.
    std::shared_ptr<HVXTagFLAC> tag(new HVXTagFLAC());
    return tag->open(path, readOnly) ? tag : nullptr;
}

bool HVXTagFLAC::open(const QString& path, bool readOnly) {
    m_fileStream = HVXTagFileStream::open(path, readOnly);
    if (!m_fileStream || !HVXTagMayRead(*m_fileStream, HVXTagLayout::FLAC, path)) {
        return false;
    }
    if (!bindFile()) {
        // The walk over the raw blocks can name the exact fault. An empty file, or one in which
        // the walk finds nothing wrong, gets the general reason instead.
        const QString fault =
            m_fileStream->length() > 0 ? HVXTagFLACMetadataFault(*m_fileStream) : QString();
        HVXLog(QStringLiteral("HVXTagFLAC: cannot read '%1': %2")
                   .arg(path, fault.isEmpty() ? HVXTag::unreadableReason(path) : fault));
        return false;
    }
    setPath(path);
    return true;
}

bool HVXTagFLAC::bindFile() {
    // The three tag pointers point into m_flacfile, so they are cleared before it is destroyed. If
    // the new file object is not valid, they and m_flacfile stay null; that is why the other
    // methods test them before use.
    m_xiphcomment = nullptr;
    m_v1Tag = nullptr;
    m_v2Tag = nullptr;
    m_flacfile.reset();
    m_fileStream->seek(0);
    auto file = std::make_unique<TagLib::FLAC::File>(
        m_fileStream.get(), TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file->isValid()) {
        return false;
    }
    m_flacfile = std::move(file);
    // Passing true makes TagLib create a comment when the file has none, so a bound tag has a
    // place for its fields. If it is still empty at a save, HVXTagFLACKeepBlockOrder leaves it out
    // of the file again.
    m_xiphcomment = m_flacfile->xiphComment(true);
    // TagLib reads these values as nothing, so they are added from the raw block. Passing false
    // appends instead of replacing, which keeps several fields of one name and the values TagLib
    // did read.
    for (const auto& [name, value] : HVXTagFLACEightBitFields(*m_fileStream)) {
        m_xiphcomment->addField(name, value, false);
    }
    // The ID3 tags are taken only when the file has them; passing false keeps TagLib from creating
    // empty ones.
    m_v2Tag = m_flacfile->hasID3v2Tag() ? m_flacfile->ID3v2Tag(false) : nullptr;
    m_v1Tag = m_flacfile->hasID3v1Tag() ? m_flacfile->ID3v1Tag(false) : nullptr;
    rememberID3v1AsRead();
    readID3v2Contents(m_v2Tag ? leadingID3v2Tag() : TagLib::ByteVector());
    // Recorded after the 8-bit fields were added, so those count as read. Taken any earlier, the
    // state would differ at the next save and a file nobody changed would be rewritten.
    m_readState = metadataState();
    m_id3AsRead = HVXTagID3FrameRenders(m_v2Tag);
    return true;
}

std::vector<TagLib::ByteVector> HVXTagFLAC::metadataState() {
    // Pictures follow in list order, so a new order counts as a change too. The ID3v2 tag is not
    // part of this state; m_id3AsRead tracks it frame by frame.
    std::vector<TagLib::ByteVector> state{m_xiphcomment->render(false)};
    for (const Picture* picture : m_flacfile->pictureList()) {
        state.push_back(picture->render());
    }
    if (m_v1Tag) {
        state.push_back(m_v1Tag->render());
    }
    return state;
}

bool HVXTagFLAC::readOnly() { return m_flacfile && m_flacfile->readOnly(); }

QString HVXTagFLAC::fieldText(const char* name) const {
    if (!m_xiphcomment) {
        return QString();
    }
    const TagLib::Ogg::FieldListMap& fields = m_xiphcomment->fieldListMap();
    const auto found = fields.find(name);
    // Several fields of one name read as one text joined by spaces: the values "a" and "b" give "a
    // b".
    return found == fields.end() ? QString()
                                 : HVXStringWithTagLibString(found->second.toString(" "));
}

void HVXTagFLAC::putFieldText(const char* name, const TagLib::String& text) {
    m_xiphcomment->addField(name, text, true);
}

void HVXTagFLAC::removeField(const char* name) { m_xiphcomment->removeFields(name); }

bool HVXTagFLAC::someFieldNameContains(const char* text) const {
    if (!m_xiphcomment) {
        return false;
    }
    for (const auto& field : m_xiphcomment->fieldListMap()) {
        // TagLib's find answers the position of the text or -1, so a match at the very start,
        // position 0, counts as well.
        if (field.first.find(text) >= 0) {
            return true;
        }
    }
    return false;
}

void HVXTagFLAC::setField(const char* name, const QString& value) {
    if (!m_xiphcomment) {
        return;
    }
    if (value.isEmpty()) {
        removeField(name);
    } else {
        putFieldText(name, HVXTagLibString(value));
    }
}

// Standard fields: Xiph first, the ID3 tags when empty.

namespace {
template <class Getter>
QString xiphText(TagLib::Ogg::XiphComment* xiph, Getter getter) {
    return xiph ? HVXStringWithTagLibString(getter(xiph)) : QString();
}

QString orFallback(const QString& value, const QString& fallback) {
    return value.isEmpty() ? fallback : value;
}

// A null text becomes an empty one. TagLib's Xiph setters remove the field when given empty text,
// so setting a null title clears it.
TagLib::String textOrEmpty(const QString& text) {
    return HVXTagLibString(text.isNull() ? QStringLiteral("") : text);
}
}  // namespace

QString HVXTagFLAC::title() {
    return orFallback(xiphText(m_xiphcomment, [](auto* x) { return x->title(); }),
                      HVXTagID3::title());
}
void HVXTagFLAC::setTitle(const QString& title) {
    if (m_xiphcomment) {
        m_xiphcomment->setTitle(textOrEmpty(title));
    }
    HVXTagID3::setTitle(title);
}
QString HVXTagFLAC::artist() {
    return orFallback(xiphText(m_xiphcomment, [](auto* x) { return x->artist(); }),
                      HVXTagID3::artist());
}
void HVXTagFLAC::setArtist(const QString& artist) {
    if (m_xiphcomment) {
        m_xiphcomment->setArtist(textOrEmpty(artist));
    }
    HVXTagID3::setArtist(artist);
}
QString HVXTagFLAC::album() {
    return orFallback(xiphText(m_xiphcomment, [](auto* x) { return x->album(); }),
                      HVXTagID3::album());
}
void HVXTagFLAC::setAlbum(const QString& album) {
    if (m_xiphcomment) {
        m_xiphcomment->setAlbum(textOrEmpty(album));
    }
    HVXTagID3::setAlbum(album);
}
QString HVXTagFLAC::genre() {
    return orFallback(xiphText(m_xiphcomment, [](auto* x) { return x->genre(); }),
                      HVXTagID3::genre());
}
void HVXTagFLAC::setGenre(const QString& genre) {
    if (m_xiphcomment) {
        m_xiphcomment->setGenre(textOrEmpty(genre));
    }
}
QString HVXTagFLAC::comment() {
    QString comment = xiphText(m_xiphcomment, [](auto* x) { return x->comment(); });
    if (comment.isEmpty()) {
        // Asks for the COMMENT field directly when TagLib's own comment lookup yields nothing,
        // before turning to the ID3 tags.
        comment = fieldText("COMMENT");
    }
    return orFallback(comment, HVXTagID3::comment());
}
void HVXTagFLAC::setComment(const QString& comment) {
    if (m_xiphcomment) {
        m_xiphcomment->setComment(textOrEmpty(comment));
        // TagLib may keep the comment in a DESCRIPTION field. COMMENT is set as well, or removed
        // for an empty text, so that it cannot keep an older text beside the new one.
        setField("COMMENT", comment);
    }
    HVXTagID3::setComment(comment);
}
qint64 HVXTagFLAC::year() { return m_xiphcomment ? m_xiphcomment->year() : 0; }
void HVXTagFLAC::setYear(qint64 year) {
    if (m_xiphcomment) {
        // TagLib takes 0 as no year. Values below 1 are mapped to it before the cast, which would
        // turn -1 into 4294967295.
        m_xiphcomment->setYear(year < 1 ? 0 : static_cast<unsigned int>(year));
    }
}

qint64 HVXTagFLAC::tempo() {
    const qint64 tempo = HVXTagIntegerValue(fieldText("BPM"));
    // A missing field, zero or a negative number does not count as a tempo, and the ID3 tags are
    // asked instead.
    return tempo > 0 ? tempo : HVXTagID3::tempo();
}
void HVXTagFLAC::setTempo(qint64 tempo) {
    // A tempo below 1 becomes an empty text, for which setField removes the field.
    setField("BPM", tempo < 1 ? QString() : QString::fromLatin1(HVXTagDecimalText(tempo)));
    HVXTagID3::setTempo(tempo);
}
QString HVXTagFLAC::initialKey() {
    return orFallback(fieldText("INITIALKEY"), HVXTagID3::initialKey());
}
void HVXTagFLAC::setInitialKey(const QString& initialKey) {
    setField("INITIALKEY", initialKey);
    HVXTagID3::setInitialKey(initialKey);
}
qint64 HVXTagFLAC::energyLevel() {
    const qint64 level = HVXTagIntegerValue(fieldText("ENERGYLEVEL"));
    return level > 0 ? level : HVXTagID3::energyLevel();
}
void HVXTagFLAC::setEnergyLevel(qint64 energyLevel) {
    setField("ENERGYLEVEL",
             energyLevel < 1 ? QString() : QString::fromLatin1(HVXTagDecimalText(energyLevel)));
    HVXTagID3::setEnergyLevel(energyLevel);
}

bool HVXTagFLAC::hasTraktorMetadata() { return someFieldNameContains("TRAKTOR"); }

// Artwork.

bool HVXTagFLAC::hasImages() { return m_flacfile && !m_flacfile->pictureList().isEmpty(); }

QList<QByteArray> HVXTagFLAC::allImageData() {
    QList<QByteArray> data;
    if (m_flacfile) {
        // Each picture gets an entry, even one that cannot be decoded, so a position in this list
        // is also a position in pictureList. customizedIndex and originalIndex depend on that.
        for (const Picture* picture : m_flacfile->pictureList()) {
            data.append(HVXTagBytes(picture->data()));
        }
    }
    return data;
}

QList<HVXTagImage> HVXTagFLAC::allImages() {
    QList<HVXTagImage> images;
    if (m_flacfile) {
        for (const Picture* picture : m_flacfile->pictureList()) {
            const QImage image = QImage::fromData(HVXTagBytes(picture->data()));
            // Pictures that do not decode are left out, so positions here may differ from those in
            // allImageData and must not be used as picture indexes.
            if (!image.isNull()) {
                images.append({image, static_cast<int>(picture->type())});
            }
        }
    }
    return images;
}

void HVXTagFLAC::setAllImages(const QList<HVXTagImage>& images) {
    if (!m_flacfile) {
        return;
    }
    m_flacfile->removePictures();
    for (const HVXTagImage& image : images) {
        const QByteArray png = HVXTagPNGData(image.image);
        if (png.isNull()) {
            HVXLog(QStringLiteral("%1 unable to finalize the destination PNG data.")
                       .arg(QLatin1String(__PRETTY_FUNCTION__)));
            // The old pictures are already gone at this point, so an image that cannot be encoded
            // is simply absent from the new list.
            continue;
        }
        // The picture's type travels with it (a front cover stays one).
        m_flacfile->addPicture(
            makePicture({"image/png", HVXTagByteVector(png), image.type.value_or(kFrontCover)}));
    }
}

int HVXTagFLAC::customizedIndex() {
    const QList<QByteArray> data = allImageData();
    for (int i = 0; i < data.size(); ++i) {
        if (HVXTagDataImage(data[i]).isCustomImage()) {
            return i;
        }
    }
    return -1;
}

int HVXTagFLAC::originalIndex() {
    const QList<QByteArray> data = allImageData();
    for (int i = 0; i < data.size(); ++i) {
        if (HVXTagDataImage(data[i]).isOriginalImage()) {
            return i;
        }
    }
    // Without a marked original, the last picture is taken for it unless it is a custom one. Two
    // unmarked pictures give index 1; an unmarked one followed by a custom one gives -1, as does
    // an empty list.
    if (data.isEmpty() || HVXTagDataImage(data.last()).isCustomImage()) {
        return -1;
    }
    return int(data.size()) - 1;
}

QImage HVXTagFLAC::originalImage() {
    const int index = originalIndex();
    return index < 0 ? QImage() : QImage::fromData(allImageData().at(index));
}

QImage HVXTagFLAC::customizedImage() {
    const int index = customizedIndex();
    return index < 0 ? QImage() : QImage::fromData(allImageData().at(index));
}

bool HVXTagFLAC::replacePrimaryImage(const QImage& image, bool markAsCustom) {
    if (!m_flacfile) {
        return false;
    }
    // A null image means no artwork: it removes all pictures, not just the primary one.
    if (image.isNull()) {
        m_flacfile->removePictures();
        return true;
    }
    const QByteArray png = HVXTagNewPictureData(image, markAsCustom);
    if (png.isNull()) {
        return false;
    }
    // The custom picture when marking custom, else the one taken as the original: never the
    // backed-up original behind a custom cover.
    int index = markAsCustom ? customizedIndex() : -1;
    if (index < 0) {
        index = originalIndex();
    }
    if (index < 0) {
        m_flacfile->addPicture(makePicture({"image/png", HVXTagByteVector(png), kFrontCover}));
        return true;
    }
    // The list holds pointers, so this changes the file's own picture and leaves it at its place
    // among the others.
    Picture* picture = m_flacfile->pictureList()[static_cast<unsigned int>(index)];
    picture->setData(HVXTagByteVector(png));
    picture->setType(static_cast<Picture::Type>(kFrontCover));
    return true;
}

void HVXTagFLAC::backupOriginalImageAndSetCustomImage(const QImage& image) {
    if (image.isNull() || !m_flacfile) {
        return;
    }
    // With a custom picture already there, the original has been dealt with before. Only the
    // custom picture is replaced; a second backup would mark the wrong picture as the original.
    if (hasCustomizedImage()) {
        replacePrimaryImage(image, true);
        return;
    }
    // Encoded before the list is touched, so that a failure here leaves the pictures as they were.
    const QByteArray custom = HVXTagNewPictureData(image, true);
    if (custom.isNull()) {
        return;
    }
    const PictureCopy customCopy{"image/png", HVXTagByteVector(custom), kFrontCover};
    const int original = originalIndex();
    QList<PictureCopy> others;
    std::optional<PictureCopy> backup;
    int index = 0;
    for (const Picture* picture : m_flacfile->pictureList()) {
        if (index++ == original) {
            // The backup carries the original mark and gets type 0, so that the custom picture
            // takes over as front cover. With unmarked pictures A and B, B is taken as the
            // original, and the new order is A, the marked B, the custom picture.
            backup = PictureCopy{
                picture->mimeType(),
                HVXTagByteVector(HVXTagMarkedImageData(HVXTagBytes(picture->data()), true)), 0};
        } else {
            others.append(copyOf(*picture));
        }
    }
    m_flacfile->removePictures();
    for (const PictureCopy& copy : others) {
        m_flacfile->addPicture(makePicture(copy));
    }
    if (backup) {
        m_flacfile->addPicture(makePicture(*backup));
    }
    m_flacfile->addPicture(makePicture(customCopy));
}

void HVXTagFLAC::restoreOriginalImage() {
    if (!m_flacfile) {
        return;
    }
    QList<PictureCopy> kept;
    std::optional<PictureCopy> original;
    // Sorts the pictures by their marks: the original becomes the front cover again, custom ones
    // are dropped and unmarked ones are kept. If several are marked as original, the last one
    // wins. The kept pictures are put back first and the original after them.
    for (const Picture* picture : m_flacfile->pictureList()) {
        const HVXTagDataImage data(HVXTagBytes(picture->data()));
        if (data.isOriginalImage()) {
            original = copyOf(*picture);
            original->type = kFrontCover;
        } else if (!data.isCustomImage()) {
            kept.append(copyOf(*picture));
        }
    }
    m_flacfile->removePictures();
    for (const PictureCopy& copy : kept) {
        m_flacfile->addPicture(makePicture(copy));
    }
    if (original) {
        m_flacfile->addPicture(makePicture(*original));
    }
}

bool HVXTagFLAC::save(HVXError* error) {
    if (!HVXTag::save(error)) {
        return false;
    }
    if (!m_fileStream || !m_flacfile || !m_xiphcomment) {
        setSaveError(error);
        return false;
    }
    // Looks at the file as it is now, before anything is written: TagLib would rebuild the
    // metadata from what it managed to parse, and whatever it could not parse would be lost.
    QString refusal = HVXTagFLACMetadataFault(*m_fileStream);
    if (refusal.isEmpty()) {
        refusal = blockSizeRefusal(*m_xiphcomment, *m_flacfile, *m_fileStream);
    }
    if (!refusal.isEmpty()) {
        return refuseSave(refusal, error);
    }
    // TagLib writes the ID3v2 tag in front of the stream as version 2.4, every frame anew: it is
    // written over with the tag as an MP3 save writes it, rendered before TagLib's save changes
    // the tag's version. A tag the save does not change, and one that cannot be written back
    // whole, another program's, are left as the file has them, and the FLAC's own metadata saved.
    const TagLib::ByteVector id3Original = m_v2Tag ? leadingID3v2Tag() : TagLib::ByteVector();
    const bool id3Unchanged = HVXTagID3FrameRenders(m_v2Tag) == m_id3AsRead;
    const QString id3Refusal = id3Unchanged ? QString() : prepareID3Write(id3Original);
    if (!id3Refusal.isEmpty()) {
        HVXLog(QStringLiteral("HVXTag: leaving the ID3v2 tag of '%1' as it is: %2")
                   .arg(path(), id3Refusal));
    }
    const bool id3Kept = id3Unchanged || !id3Refusal.isEmpty();
    // There are three cases. A tag left alone keeps its original bytes, a changed tag with frames
    // is rendered anew, and a tag with no frames left yields nothing.
    const TagLib::ByteVector id3Tag = id3Kept                          ? id3Original
                                      : m_v2Tag && !m_v2Tag->isEmpty() ? renderID3v2(id3Original)
                                                                       : TagLib::ByteVector();
    // Read before TagLib's save, because writeID3v1Changes needs the tag as the file had it.
    const TagLib::ByteVector id3v1 = trailingID3v1Tag();
    const auto save = [&] {
        if (!m_flacfile->save()) {
            return false;
        }
        // TagLib has just written its own form of the tag, possibly of another length. Exactly
        // those bytes are replaced, so the FLAC stream still follows directly. When id3Tag is
        // empty, nothing is put back.
        const TagLib::ByteVector written = leadingID3v2Tag();
        if (!id3Tag.isEmpty() && written != id3Tag) {
            m_fileStream->insert(id3Tag, 0, written.size());
        }
        if (m_v1Tag) {
            writeID3v1Changes(id3v1);
        }
        return true;
    };
    // A tag left alone equals its original, so an ID3v2 change that was refused does not cause a
    // rewrite by itself. The ID3v1 tag is compared as part of metadataState.
    if (id3Tag == id3Original && metadataState() == m_readState) {
        return true;
    }
    // The blocks must be collected before the rewrite: TagLib's save replaces them, and their old
    // order and bytes could not be recovered afterwards.
    const std::vector<TagLib::ByteVector> blocks = HVXTagFLACMetadataBlocks(*m_fileStream);
    QString fault;
    // The steps depend on their order: TagLib saves, the blocks are put back in their old order,
    // and the ID3v2 tag is read back from the result. A false from any of them makes the rewrite
    // fail. The read-back is skipped for a tag that was left alone.
    const bool saved = m_fileStream->rewrite([&] {
        if (!save() || !HVXTagFLACKeepBlockOrder(*m_fileStream, blocks)) {
            return false;
        }
        fault = m_v2Tag && !id3Kept ? id3ReadBackFault(leadingID3v2Tag(), id3Original) : QString();
        return fault.isEmpty();
    });
    if (saved) {
        // The file object still describes the layout TagLib wrote, not the one after the tag and
        // blocks were replaced. If reading again fails, the save still counts as done, but the tag
        // then holds no file and a further save fails.
        if (!bindFile()) {
            HVXLog(QStringLiteral("HVXTag: could not read '%1' again after saving").arg(path()));
        }
        return true;
    }
    if (m_flacfile) {
        // TagLib's block list may describe the discarded copy: read the file again, keeping the
        // unsaved values.
        const TagLib::Ogg::FieldListMap fields = m_xiphcomment->fieldListMap();
        // Pictures are kept as rendered bytes because bindFile destroys the file object together
        // with its Picture objects.
        QList<TagLib::ByteVector> pictures;
        for (const Picture* picture : m_flacfile->pictureList()) {
            pictures.append(picture->render());
        }
        HVXTagSnapshot snapshot;
        snapshot.keepID3v2(m_v2Tag);
        snapshot.keepID3v1(m_v1Tag);
        if (bindFile()) {
            // The fields just read from the file have to go first, since the loop below appends: a
            // title "A" in the file and an unsaved "B" would otherwise both remain. The loop runs
            // over a copy of the map because removeFields changes the live one.
            const TagLib::Ogg::FieldListMap stale = m_xiphcomment->fieldListMap();
            for (const auto& field : stale) {
                m_xiphcomment->removeFields(field.first);
            }
            for (const auto& field : fields) {
                for (const TagLib::String& value : field.second) {
                    m_xiphcomment->addField(field.first, value, false);
                }
            }
            m_flacfile->removePictures();
            for (const TagLib::ByteVector& data : pictures) {
                // Parses the rendered bytes back into a picture, which then belongs to the new
                // file object.
                m_flacfile->addPicture(new Picture(data));
            }
            snapshot.restoreID3v2(m_v2Tag);
            snapshot.restoreID3v1(m_v1Tag);
        }
    }
    setSaveError(error, fault);
    return false;
}
