/*
 * Edits the ID3v2 and ID3v1 tags of an MPEG file in memory through TagLib and writes them back as
 * one checked rewrite of the file. Opening binds a TagLib file to the stream, reads the leading
 * ID3v2 tag a second time with this program's own reader and installs those frames. Getters and
 * setters then work on the bound tags. A save renders the frames, merges them with the bytes the
 * file already has, writes the result to the stream's copy, reads it back and compares meanings
 * before the copy may replace the file. The tag pointers belong to the TagLib file, so rebinding
 * clears them first.
 */
#include "HVXTagID3.h"

#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unknownframe.h>

#include <QStringDecoder>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "HVXTagBackEndSupport.h"
#include "HVXTagID3ConvertedFrames.h"
#include "HVXTagID3FrameHeader.h"
#include "HVXTagID3FrameKeeping.h"
#include "HVXTagID3PayloadStubs.h"
#include "HVXTagID3Reading.h"
#include "HVXTagSnapshot.h"
#include "HVXTagStrings.h"
#include "HVXTagSyncSafeInteger.h"
#include "platform/foundation/HVXFoundationLog.h"

using TagLib::ID3v2::Frame;
using TagLib::ID3v2::FrameFactory;
using TagLib::ID3v2::TextIdentificationFrame;
using TagLib::ID3v2::UnknownFrame;
using TagLib::ID3v2::UserTextIdentificationFrame;

namespace {
const TagLib::String kEnergyLevelDescription("EnergyLevel");

// ID3v2 encodings 0 (ISO 8859-1) for plain ASCII, 1 (UTF-16 with byte-order mark) otherwise.
TagLib::String::Type groupingEncoding(const QString& text) {
    // A single character above 0x7f moves the whole text to UTF-16, even one Latin-1 could hold:
    // "Peak" stays Latin-1, while "Café" (é is 0xE9) takes UTF-16.
    for (QChar c : text) {
        if (c.unicode() > 0x7f) {
            return TagLib::String::UTF16;
        }
    }
    return TagLib::String::Latin1;
}

// Cuts terminators at the end only, so a null between two values stays: "A\0B\0\0" becomes "A\0B".
QString stripTerminators(QString text) {
    while (text.endsWith(QChar(0))) {
        text.chop(1);
    }
    return text;
}
}  // namespace

// Decodes an encoding byte followed by text. A null answer means there was no readable text, an
// empty one that the text was empty, and grouping() depends on that difference. The bytes 01 FF FE
// 41 00 lose the encoding byte and the little-endian mark, and 41 00 decodes to "A".
QString HVXTagDecodeGRP1FrameData(const char* bytes, uint32_t length) {
    if (!bytes || length < 2) {
        return QString();
    }
    const QByteArray text(bytes + 1, qsizetype(length - 1));
    if (bytes[0] == 0) {
        return stripTerminators(QString::fromLatin1(text));
    }
    // UTF-16 units take two bytes each, so an odd count has lost or gained a byte and is refused
    // whole rather than decoded in part.
    if (text.size() % 2 != 0) {
        return QString();
    }
    // Text without a byte-order mark is read as big-endian. A mark only picks the order and is
    // skipped here, so it never counts as a character below.
    QStringDecoder::Encoding encoding = QStringDecoder::Utf16BE;
    qsizetype skip = 0;
    if (text.startsWith("\xff\xfe")) {
        encoding = QStringDecoder::Utf16LE;
        skip = 2;
    } else if (text.startsWith("\xfe\xff")) {
        skip = 2;
    }
    // Stateless, because the whole text is given in one call: the decoder must not hold back an
    // unfinished sequence for a later one.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    const QByteArray units = text.mid(skip);
    // Each two bytes must give exactly one QChar: 6 bytes have to decode to 3. A different count
    // means the decoder dropped or added something, and the text is refused.
    const QString decoded = decoder.decode(units);
    // A lone surrogate is not text, whether the decoder reports or swallows it.
    if (decoder.hasError() || decoded.size() * 2 != units.size() ||
        !QStringView(decoded).isValidUtf16()) {
        return QString();
    }
    // A mark with nothing after it can decode to a null string. It is turned into an empty one, so
    // that the frame counts as present but empty.
    return stripTerminators(decoded.isNull() ? QStringLiteral("") : decoded);
}

// Empty when the tag fits. The size field of the header holds four bytes of seven bits, at most
// 268,435,455, and does not count the ten bytes of the header itself, which are therefore added to
// the limit.
QString HVXTagID3v2SizeRefusal(uint64_t renderedBytes) {
    // TagLib would cut a larger count short.
    if (renderedBytes <= TagLib::ID3v2::Header::size() + uint64_t(HVXTagSyncSafe4ValueMax))
        return {};
    // Rounds up to whole megabytes, so the number shown always exceeds the limit: the smallest
    // refused tag, 268,435,466 bytes, reads as 257 MB and not as 256.
    return QStringLiteral("its ID3v2 tag would take %1 MB, more than the 256 MB the format allows")
        .arg((renderedBytes + 0xFFFFF) >> 20);
}

namespace {
// Custom properties live in GEOB frames named by their description.
constexpr HVXTagPropertyNames kPropertyFrames{.key = "Key",
                                              .energy = "Energy",
                                              .beatGrid = "BeatGrid",
                                              .cuePoints = "CuePoints",
                                              .lustrafy = "Lustrafy",
                                              .mirrorsBase = false};
}  // namespace

HVXTagID3::HVXTagID3() : HVXTagPropertyStorage(kPropertyFrames) {}

HVXTagID3::~HVXTagID3() = default;

QStringList HVXTagID3::supportedFileTypes() { return {QStringLiteral("mp3")}; }

bool HVXTagID3::canInitWithPath(const QString& path) {
    return HVXTagPathHasType(path, supportedFileTypes());
}

std::shared_ptr<HVXTagID3> HVXTagID3::tagAtPath(const QString& path, bool readOnly) {
    if (!HVXTagAcceptsPath(path, HVXTagLayout::MPEG, __PRETTY_FUNCTION__)) {
        return nullptr;
    }
    std::shared_ptr<HVXTagID3> tag(new HVXTagID3());
    return tag->open(path, readOnly) ? tag : nullptr;
}

// The payload view has to exist before the first use of mpegStream(), which answers the view when
// there is one: the layout check and TagLib must see the same bytes at the same offsets. A false
// answer leaves the object half opened, and tagAtPath drops it.
bool HVXTagID3::open(const QString& path, bool readOnly) {
    m_fileStream = HVXTagFileStream::open(path, readOnly);
    if (!m_fileStream) return false;
    m_payloadView = HVXTagID3PayloadView::over(*m_fileStream);
    if (!HVXTagMayRead(mpegStream(), HVXTagLayout::MPEG, path)) return false;
    if (!bindFile()) {
        HVXTagLogUnreadable(path);
        return false;
    }
    setPath(path);
    return true;
}

// Reads the file afresh from the stream. The old tags and their file go first, so a failure leaves
// all three null, and the getters then answer empty values instead of reaching freed tags. TagLib
// does not own a stream passed to it: m_fileStream and the view must outlive m_file.
bool HVXTagID3::bindFile() {
    m_v1Tag = nullptr;
    m_v2Tag = nullptr;
    m_file.reset();
    mpegStream().seek(0);
    auto file = std::make_unique<TagLib::MPEG::File>(&mpegStream(), FrameFactory::instance(), false,
                                                     TagLib::AudioProperties::Average);
    if (!file->isValid()) {
        return false;
    }
    const TagLib::ByteVector leadingTag = leadingID3v2Tag();
    bindFile(std::move(file), leadingTag);
    return true;
}

// Takes over a file already found valid, either from the overload above or from the check that
// ends a save. leadingTag must be the bytes at the start of that same file, since the frames are
// installed from them.
void HVXTagID3::bindFile(std::unique_ptr<TagLib::MPEG::File> file,
                         const TagLib::ByteVector& leadingTag) {
    // Cleared before the assignment, which destroys the old file and the tags it owns.
    m_v1Tag = nullptr;
    m_v2Tag = nullptr;
    m_file = std::move(file);
    // False asks TagLib not to create an ID3v1 tag. One that is missing or empty stays null here,
    // so the field setters skip it and a save does not add one.
    m_v1Tag = m_file->ID3v1Tag(false);
    if (m_v1Tag && m_v1Tag->isEmpty()) {
        m_v1Tag = nullptr;
    }
    // Must follow the dropping of an empty tag and precede any edit: a save compares the fields
    // with these to find what changed.
    rememberID3v1AsRead();
    // True makes TagLib create an empty ID3v2 tag where the file has none, so setters have a tag
    // to write to. It reaches the file only through a save.
    m_v2Tag = m_file->ID3v2Tag(true);
    readID3v2Contents(leadingTag);
}

// Replaces TagLib's own frames with those read here, unless the tag is damaged or absent. Damage
// does not stop the file from opening: the reason is kept, and prepareID3Write refuses each save
// with it.
void HVXTagID3::readID3v2Contents(const TagLib::ByteVector& original) {
    HVXTagID3Contents contents = HVXTagID3ReadContents(original);
    m_id3Damage = contents.damage;
    if (m_v2Tag && !original.isEmpty() && contents.damage.isEmpty()) {
        HVXTagID3InstallFrames(*m_v2Tag, contents);
    }
}

bool HVXTagID3::readOnly() { return m_file && m_file->readOnly(); }

// Everything that reads or writes tag bytes goes through this stream, so that offsets agree.
// Rewrites are still started on m_fileStream, which owns the copy.
TagLib::IOStream& HVXTagID3::mpegStream() {
    if (m_payloadView) return *m_payloadView;
    return *m_fileStream;
}

TagLib::ByteVector HVXTagID3::payloadOf(const TagLib::ByteVector& bytes) const {
    return m_payloadView ? m_payloadView->payload(bytes) : bytes;
}

// Generic text fields: ID3v2 first, ID3v1 when that is empty; writes go to both.

namespace {
template <class Getter>
QString readField(TagLib::ID3v2::Tag* v2, TagLib::ID3v1::Tag* v1, Getter getter) {
    TagLib::String value = v2 ? getter(v2) : HVXTagLibNullString();
    if (value.isEmpty() && v1) {
        value = getter(v1);
    }
    return HVXStringWithTagLibString(value);
}

// Sets the value in each tag there is. An ID3v1 tag is changed only if the file had one that was
// not empty, since bindFile leaves the pointer null otherwise.
template <class Setter>
void writeField(TagLib::ID3v2::Tag* v2, TagLib::ID3v1::Tag* v1, const QString& text,
                Setter setter) {
    const TagLib::String value = HVXTagLibString(text);
    if (v2) {
        setter(v2, value);
    }
    if (v1) {
        setter(v1, value);
    }
}
}  // namespace

QString HVXTagID3::artist() {
    return readField(m_v2Tag, m_v1Tag, [](TagLib::Tag* t) { return t->artist(); });
}
void HVXTagID3::setArtist(const QString& artist) {
    writeField(m_v2Tag, m_v1Tag, artist, [](TagLib::Tag* t, const auto& v) { t->setArtist(v); });
}
QString HVXTagID3::album() {
    return readField(m_v2Tag, m_v1Tag, [](TagLib::Tag* t) { return t->album(); });
}
void HVXTagID3::setAlbum(const QString& album) {
    writeField(m_v2Tag, m_v1Tag, album, [](TagLib::Tag* t, const auto& v) { t->setAlbum(v); });
}
QString HVXTagID3::title() {
    return readField(m_v2Tag, m_v1Tag, [](TagLib::Tag* t) { return t->title(); });
}
void HVXTagID3::setTitle(const QString& title) {
    writeField(m_v2Tag, m_v1Tag, title, [](TagLib::Tag* t, const auto& v) { t->setTitle(v); });
}
QString HVXTagID3::genre() {
    return readField(m_v2Tag, m_v1Tag, [](TagLib::Tag* t) { return t->genre(); });
}
void HVXTagID3::setGenre(const QString& genre) {
    writeField(m_v2Tag, m_v1Tag, genre, [](TagLib::Tag* t, const auto& v) { t->setGenre(v); });
}

// Zero stands for no year in both tags: an ID3v2 year of 0 beside an ID3v1 year of 1999 answers
// 1999.
qint64 HVXTagID3::year() {
    if (m_v2Tag && m_v2Tag->year() != 0) {
        return m_v2Tag->year();
    }
    return m_v1Tag ? m_v1Tag->year() : 0;
}

void HVXTagID3::setYear(qint64 year) {
    const unsigned int value = year < 0 ? 0 : static_cast<unsigned int>(year);
    if (m_v2Tag) {
        m_v2Tag->setYear(value);
    }
    if (m_v1Tag) {
        m_v1Tag->setYear(value);
    }
}

// Frames by id.

Frame* HVXTagID3::firstFrame(const char* id) const {
    // The frame answered belongs to the tag: it must not be deleted by the caller, nor used after
    // the frame is removed or the file bound again.
    if (!m_v2Tag) {
        return nullptr;
    }
    const TagLib::ID3v2::FrameList& frames = m_v2Tag->frameList(id);
    return frames.isEmpty() ? nullptr : frames.front();
}

QString HVXTagID3::textOfFirstFrame(const char* id) const {
    Frame* frame = firstFrame(id);
    return frame ? HVXStringWithTagLibString(frame->toString()) : QString();
}

void HVXTagID3::setTextOfFirstFrame(const char* id, const QString& text) {
    if (!m_v2Tag) {
        return;
    }
    Frame* frame = firstFrame(id);
    if (!frame) {
        // The tag takes ownership of the new frame in addFrame, so nothing here deletes it.
        frame = new TextIdentificationFrame(id, FrameFactory::instance()->defaultTextEncoding());
        m_v2Tag->addFrame(frame);
    }
    frame->setText(HVXTagLibString(text.isNull() ? QStringLiteral("") : text));
}

void HVXTagID3::removeFirstFrame(const char* id) {
    if (Frame* frame = firstFrame(id)) {
        m_v2Tag->removeFrame(frame, true);
    }
}

qint64 HVXTagID3::tempo() {
    Frame* frame = firstFrame("TBPM");
    return frame ? HVXTagIntegerValue(HVXStringWithTagLibString(frame->toString())) : 0;
}

// No tempo is no frame: a "0" would read as a tempo in other programs.
void HVXTagID3::setTempo(qint64 tempo) {
    if (tempo <= 0) {
        removeFirstFrame("TBPM");
        return;
    }
    setTextOfFirstFrame("TBPM", QString::fromLatin1(HVXTagDecimalText(qint32(tempo))));
}

QString HVXTagID3::initialKey() { return textOfFirstFrame("TKEY"); }

void HVXTagID3::setInitialKey(const QString& initialKey) {
    if (initialKey.isEmpty()) {
        removeFirstFrame("TKEY");
        return;
    }
    setTextOfFirstFrame("TKEY", initialKey);
}

qint64 HVXTagID3::energyLevel() {
    if (!m_v2Tag) {
        return 0;
    }
    auto* frame = UserTextIdentificationFrame::find(m_v2Tag, kEnergyLevelDescription);
    if (!frame) {
        return 0;
    }
    TagLib::StringList values = frame->fieldList();
    // The field list of a user text frame starts with its description, which is dropped before the
    // number is read: {"EnergyLevel", "7"} leaves "7".
    if (!values.isEmpty()) {
        values.erase(values.begin());
    }
    return HVXTagIntegerValue(HVXStringWithTagLibString(values.toString(" ")));
}

void HVXTagID3::setEnergyLevel(qint64 energyLevel) {
    if (!m_v2Tag) {
        return;
    }
    auto* frame = UserTextIdentificationFrame::find(m_v2Tag, kEnergyLevelDescription);
    // Zero and below mean no level, so the frame is removed rather than set to "0"; energyLevel()
    // answers 0 for a missing frame too.
    if (energyLevel <= 0) {
        if (frame) {
            m_v2Tag->removeFrame(frame, true);
        }
        return;
    }
    const TagLib::String value(HVXTagDecimalText(energyLevel).toStdString(), TagLib::String::UTF8);
    if (frame) {
        // For a user text frame setText replaces the values and keeps the description, so the next
        // find still meets this frame.
        frame->setText(value);
    } else {
        m_v2Tag->addFrame(new UserTextIdentificationFrame(
            kEnergyLevelDescription, TagLib::StringList(value), TagLib::String::UTF8));
    }
}

QString HVXTagID3::modifiedBy() { return textOfFirstFrame("TPE4"); }

void HVXTagID3::setModifiedBy(const QString& modifiedBy) {
    if (modifiedBy.isEmpty()) {
        removeFirstFrame("TPE4");
    } else {
        setTextOfFirstFrame("TPE4", modifiedBy);
    }
}

QString HVXTagID3::TIT1Grouping() { return textOfFirstFrame("TIT1"); }

void HVXTagID3::setTIT1Grouping(const QString& grouping) {
    if (grouping.isEmpty()) {
        removeFirstFrame("TIT1");
    } else {
        setTextOfFirstFrame("TIT1", grouping);
    }
}

QString HVXTagID3::GRP1Grouping() {
    Frame* frame = firstFrame("GRP1");
    if (!frame) {
        return QString();
    }
    // The frame may arrive as raw data or as a parsed text frame. Raw data still begins with the
    // encoding byte and is decoded here; a parsed frame has its values joined with spaces.
    if (auto* unknown = dynamic_cast<UnknownFrame*>(frame)) {
        const TagLib::ByteVector data = unknown->data();
        return HVXTagDecodeGRP1FrameData(data.data(), data.size());
    }
    if (auto* text = dynamic_cast<TextIdentificationFrame*>(frame)) {
        // A frame of the encoding byte alone holds no text at all.
        const TagLib::StringList fields = text->fieldList();
        return fields.isEmpty() ? QString() : HVXStringWithTagLibString(fields.toString(" "));
    }
    return QString();
}

void HVXTagID3::setGRP1Grouping(const QString& grouping) {
    if (!m_v2Tag) {
        return;
    }
    if (grouping.isEmpty()) {
        removeFirstFrame("GRP1");
        return;
    }
    const TagLib::String::Type encoding = groupingEncoding(grouping);
    Frame* frame = firstFrame("GRP1");
    auto* text = dynamic_cast<TextIdentificationFrame*>(frame);
    // A frame held as raw data has no text to set, so it is deleted and a text frame takes its
    // place. The pointer must not be used past this point.
    if (frame && !text) {
        m_v2Tag->removeFrame(frame, true);
    }
    if (text) {
        // The encoding is chosen anew for each text: a frame last written as Latin-1 for "Peak"
        // could not hold Cyrillic letters.
        text->setTextEncoding(encoding);
    } else {
        text = new TextIdentificationFrame("GRP1", encoding);
        m_v2Tag->addFrame(text);
    }
    text->setText(HVXTagLibString(grouping));
}

// Tests for null, not for empty: a GRP1 frame with empty text still wins over TIT1, and only a
// missing or unreadable one lets TIT1 answer.
QString HVXTagID3::grouping() {
    const QString grouping = GRP1Grouping();
    return grouping.isNull() ? TIT1Grouping() : grouping;
}

namespace {
// Null differs from every string.
bool differ(const QString& a, const QString& b) {
    // Qt's comparison takes a null string and an empty one as equal, so null is looked at first: a
    // missing frame and an empty frame differ, while two missing ones do not.
    if (a.isNull() || b.isNull()) {
        return a.isNull() != b.isNull();
    }
    return a != b;
}
}  // namespace

// Keeps both frames on the same text. Each is compared and written by itself, so one that already
// says it is left untouched, and setting the grouping the file has asks for no save.
void HVXTagID3::setGrouping(const QString& grouping) {
    if (differ(GRP1Grouping(), grouping)) {
        setGRP1Grouping(grouping);
        m_requiresSavingFlag = true;
    }
    if (differ(TIT1Grouping(), grouping)) {
        setTIT1Grouping(grouping);
        m_requiresSavingFlag = true;
    }
}

// Answers why the tag cannot be written, or an empty string, and on the way renders the bytes the
// save will insert. The order matters: damage and unwritable frames are ruled out before
// rendering, and the size is checked last because it needs the finished bytes.
QString HVXTagID3::prepareID3Write(const TagLib::ByteVector& original, TagLib::ByteVector* tag,
                                   std::vector<HVXTagID3CopiedFrame>* copied) {
    if (!m_id3Damage.isEmpty()) {
        return m_id3Damage;
    }
    if (!m_v2Tag) {
        return QString();
    }
    for (const Frame* frame : m_v2Tag->frameList()) {
        HVXTagID3FrameHeader* header = HVXTagID3HeaderOf(frame);
        // TagLib leaves frames with this flag out when it renders a tag, so without clearing it a
        // save would silently drop them.
        header->setTagAlterPreservation(false);
        // The first flag that is set names the frame in the message: one both compressed and
        // grouped is reported as compressed.
        const char* kind = header->compression()        ? "compressed"
                           : header->encryption()       ? "encrypted"
                           : header->groupingIdentity() ? "grouped"
                                                        : nullptr;
        if (kind) {
            return QStringLiteral("its %1 frame \"%2\" cannot be written back as it is")
                .arg(QLatin1String(kind),
                     QString::fromLatin1(header->frameID().data(), header->frameID().size()));
        }
    }
    const HVXTagID3Kept kept = renderKept(original, copied);
    if (tag) *tag = kept.tag;
    if (!kept.refusal.isEmpty()) return kept.refusal;
    // The frames kept as the file has them may take more than TagLib's, and the payloads the
    // view shows as tokens more again.
    return HVXTagID3v2SizeRefusal(m_payloadView ? m_payloadView->sizeInFile(kept.tag)
                                                : kept.tag.size());
}

TagLib::ByteVector HVXTagID3::renderID3v2(const TagLib::ByteVector& original) {
    return renderKept(original).tag;
}

HVXTagID3Kept HVXTagID3::renderKept(const TagLib::ByteVector& original,
                                    std::vector<HVXTagID3CopiedFrame>* copied) {
    // With no frames in memory nothing is rendered, but the file's own tag is still passed on, so
    // that what must be kept of it is not lost.
    if (!m_v2Tag || m_v2Tag->isEmpty()) {
        return keepFrames(TagLib::ByteVector(), original);
    }
    // TagLib works out padding from the tag size in the header, so the size that suits the view
    // has to be set before rendering.
    if (m_payloadView) m_v2Tag->header()->setTagSize(m_payloadView->countToRender(*m_v2Tag));
    return HVXTagID3RenderKept(
        *m_v2Tag, saveVersion(), original,
        [this](const TagLib::ByteVector& rendered, const TagLib::ByteVector& kept) {
            return keepFrames(rendered, kept);
        },
        copied);
}

// Merges the rendered tag with the file's: the ids whose frames did not change are found first and
// handed on, so that their original bytes can be kept. A refusal comes back together with the
// rendered bytes, and callers must look at it before using them.
HVXTagID3Kept HVXTagID3::keepFrames(const TagLib::ByteVector& rendered,
                                    const TagLib::ByteVector& original) const {
    const HVXTagID3Groups groups =
        m_v2Tag ? HVXTagID3CompareGroups(*m_v2Tag, original) : HVXTagID3Groups();
    if (!groups.refusal.isEmpty()) {
        return {rendered, groups.refusal};
    }
    return HVXTagID3KeepUnchangedFrames(rendered, original, groups.unchangedIds);
}

// A version 2.3 tag is saved as 2.3; any other version is saved as 2.4.
TagLib::ID3v2::Version HVXTagID3::saveVersion() const {
    constexpr unsigned int kVersion3 = 3;
    return m_v2Tag && m_v2Tag->header()->majorVersion() == kVersion3 ? TagLib::ID3v2::v3
                                                                     : TagLib::ID3v2::v4;
}

TagLib::ByteVector HVXTagID3::leadingID3v2Tag() { return HVXTagID3LeadingTag(mpegStream()); }

QString HVXTagID3::mpegTagLayoutRefusal(const TagLib::ByteVector& first) {
    if (first.isEmpty()) {
        // No tag at the start, yet TagLib found one: it lies further in. A save writes at offset 0
        // and would put a second tag in front of it.
        return m_file->hasID3v2Tag()
                   ? QStringLiteral(
                         "its ID3v2 tag does not start the file (other bytes come first)")
                   : QString();
    }
    const TagLib::ByteVector identifier = TagLib::ID3v2::Header::fileIdentifier();
    // Looks just behind the first tag, its header included, for the mark of another: with 1000
    // bytes after a ten-byte header the three bytes at 1010 are read. At the end of the file the
    // read comes back short and does not match.
    mpegStream().seek(
        long(TagLib::ID3v2::Header(first.mid(0, TagLib::ID3v2::Header::size())).completeTagSize()));
    if (mpegStream().readBlock(identifier.size()) != identifier) {
        return QString();
    }
    return QStringLiteral("it holds two ID3v2 tags one after the other, and a save keeps only one");
}

void HVXTagID3::rememberID3v1AsRead() {
    m_v1AsRead = m_v1Tag ? HVXTagID3v1FieldsOf(*m_v1Tag) : HVXTagID3v1Fields();
}

TagLib::ByteVector HVXTagID3::trailingID3v1Tag() {
    TagLib::IOStream& stream = mpegStream();
    // A seek from the end never leads before the start, so in a shorter file the read would begin
    // at 0 and not at a tag's place.
    if (stream.length() < long(kHVXTagID3v1Size)) {
        return TagLib::ByteVector();
    }
    stream.seek(-long(kHVXTagID3v1Size), TagLib::IOStream::End);
    const TagLib::ByteVector tag = stream.readBlock(kHVXTagID3v1Size);
    return tag.startsWith(TagLib::ID3v1::Tag::fileIdentifier()) ? tag : TagLib::ByteVector();
}

// Fills a new ID3v2 tag from the ID3v1 tag, taking only fields the new one lacks, so values
// already set win: with a new title set, the old artist is copied and the old title is not. Both
// tags must exist.
void HVXTagID3::startNewID3v2FromID3v1() {
    TagLib::ID3v2::Tag& v2 = *m_v2Tag;
    const TagLib::ID3v1::Tag& v1 = *m_v1Tag;
    if (v2.title().isEmpty() && !v1.title().isEmpty()) v2.setTitle(v1.title());
    if (v2.artist().isEmpty() && !v1.artist().isEmpty()) v2.setArtist(v1.artist());
    if (v2.album().isEmpty() && !v1.album().isEmpty()) v2.setAlbum(v1.album());
    if (v2.genre().isEmpty() && !v1.genre().isEmpty()) v2.setGenre(v1.genre());
    if (v2.year() == 0 && v1.year() != 0) v2.setYear(v1.year());
    if (v2.track() == 0 && v1.track() != 0) v2.setTrack(v1.track());
    // A comment of spaces is no comment of the file's.
    if (!primaryCommentFrame() && !v1.comment().stripWhiteSpace().isEmpty()) {
        setComment(HVXStringWithTagLibString(v1.comment()));
    }
}

// Runs inside a rewrite. original is the ID3v1 tag before it, while the one at the end of the copy
// is read again here. Nothing is written when the bytes already match; otherwise they go over the
// tag there, or are appended when there is none.
void HVXTagID3::writeID3v1Changes(const TagLib::ByteVector& original) {
    const TagLib::ByteVector there = trailingID3v1Tag();
    const TagLib::ByteVector changed =
        HVXTagID3v1WithChanges(original, m_v1AsRead, HVXTagID3v1FieldsOf(*m_v1Tag));
    if (changed != there) {
        mpegStream().seek(there.isEmpty() ? 0 : -long(kHVXTagID3v1Size), TagLib::IOStream::End);
        mpegStream().writeBlock(changed);
    }
}

namespace {
// The meanings of frames, sorted: a version 2.3 save moves the frames it converts behind the
// others.
// TagLib writes no frame without content: with written, those are left out.
std::vector<HVXTagID3Meaning> sortedMeanings(const TagLib::ID3v2::FrameList& frames,
                                             bool written = false) {
    std::vector<HVXTagID3Meaning> meanings;
    for (Frame* frame : frames) {
        HVXTagID3Meaning meaning = HVXTagID3FrameMeaning(*frame);
        if (!written || meaning.dataSize() > 0) meanings.push_back(std::move(meaning));
    }
    std::sort(meanings.begin(), meanings.end());
    return meanings;
}

// Where bytes lie in tag, when they are some of its very bytes.
std::optional<unsigned int> placeIn(const TagLib::ByteVector& tag,
                                    const TagLib::ByteVector& bytes) {
    // Compares addresses, which works because TagLib's byte vectors share their buffer when one is
    // cut from another. The parameters have to stay const: data() on a non-const vector detaches
    // it, copying the bytes and losing the shared address.
    if (bytes.data() < tag.data() || bytes.data() + bytes.size() > tag.data() + tag.size()) {
        return std::nullopt;
    }
    return unsigned(bytes.data() - tag.data());
}

// Whether a payload of tag and one of original are the same bytes, known without comparing them:
// the very same bytes, or the first inside a frame copied whole from original and the second at
// the same place in that frame there.
bool knownSame(const TagLib::ByteVector& payload, const TagLib::ByteVector& other,
               const TagLib::ByteVector& tag, const TagLib::ByteVector& original,
               const std::vector<HVXTagID3CopiedFrame>& copied) {
    if (payload.size() != other.size()) return false;
    if (payload.data() == other.data()) return true;
    const std::optional<unsigned int> at = placeIn(tag, payload);
    const std::optional<unsigned int> from = placeIn(original, other);
    return at && from &&
           std::any_of(copied.begin(), copied.end(), [&](const HVXTagID3CopiedFrame& frame) {
               // Take a frame of 300 bytes copied from offset 500 of the original to offset 10 of
               // the tag. A payload of 200 bytes at 40 ends at 240, within 310, so its counterpart
               // must lie at 530. A false answer costs only a comparison of the bytes.
               return *at >= frame.tagOffset &&
                      *at + payload.size() <= frame.tagOffset + frame.size &&
                      *from == frame.originalOffset + (*at - frame.tagOffset);
           });
}

std::vector<TagLib::ByteVector> sortedUnread(const HVXTagID3Contents& contents) {
    std::vector<TagLib::ByteVector> frames = contents.unreadFrames;
    std::sort(frames.begin(), frames.end());
    return frames;
}
}  // namespace

// Reads tag as a fresh file would be read and compares it with the frames in memory; an empty
// answer means they say the same. save() uses it twice: on the file's present tag to learn whether
// anything changed, and on the written one to check it.
QString HVXTagID3::id3Difference(const TagLib::ByteVector& tag, const TagLib::ByteVector& original,
                                 const std::vector<HVXTagID3CopiedFrame>& copied) const {
    HVXTagID3Contents contents = HVXTagID3ReadContents(tag);
    if (!contents.damage.isEmpty()) {
        return contents.damage;
    }
    // Frames that could not be parsed have no meaning to compare, so their raw bytes must all be
    // there again, in whatever order.
    if (sortedUnread(contents) != sortedUnread(HVXTagID3ReadContents(original))) {
        return QStringLiteral("a frame that could not be read is missing");
    }
    TagLib::ID3v2::Tag readBack;
    readBack.header()->setMajorVersion(TagLib::ID3v2::Header(tag.mid(0, 10)).majorVersion());
    HVXTagID3InstallFrames(readBack, contents);
    const TagLib::ID3v2::FrameList expected =
        m_v2Tag ? m_v2Tag->frameList() : TagLib::ID3v2::FrameList();
    const std::vector<HVXTagID3Meaning> read = sortedMeanings(readBack.frameList());
    const std::vector<HVXTagID3Meaning> meant = sortedMeanings(expected, true);
    // The payload test comes last and tries the known places first, so that large pictures are
    // compared byte by byte only when nothing proves them equal.
    const auto same = [&](const HVXTagID3Meaning& a, const HVXTagID3Meaning& b) {
        return a.rendered == b.rendered &&
               (knownSame(a.payload, b.payload, tag, original, copied) || a.payload == b.payload);
    };
    // Given both ends, std::equal also fails on lists of different length, so a lost or an added
    // frame counts as a difference.
    if (!std::equal(read.begin(), read.end(), meant.begin(), meant.end(), same)) {
        return QStringLiteral("its frames say something else");
    }
    return QString();
}

namespace {
QString notReadBack() {
    return QStringLiteral("the saved file did not read back with the new tag");
}
}  // namespace

QString HVXTagID3::id3ReadBackFault(const TagLib::ByteVector& written,
                                    const TagLib::ByteVector& original,
                                    const std::vector<HVXTagID3CopiedFrame>& copied) const {
    const QString difference = id3Difference(written, original, copied);
    if (difference.isEmpty()) {
        return QString();
    }
    // A copy that could not be written reads back otherwise: the failure was logged as the cause.
    if (!m_fileStream || !m_fileStream->writeFailed()) {
        HVXLog(QStringLiteral("HVXTag: '%1' does not read back: %2").arg(path(), difference));
    }
    return notReadBack();
}

bool HVXTagID3::save(HVXError* error) {
    if (!HVXTag::save(error)) {
        return false;
    }
    if (!m_file || !m_fileStream) {
        setSaveError(error);
        return false;
    }
    // A picture read as nothing is unknown: no save may write what was made of it.
    if (m_payloadView && m_payloadView->payloadUnread()) {
        return refuseSave(
            QStringLiteral("a picture or object in its tag could not be read from the file"),
            error);
    }
    if (m_file->firstFrameOffset() < 0) {
        return refuseSave(QStringLiteral("it holds no MPEG audio frame"), error);
    }
    // The tag as the file has it now. It supplies the frames to keep, the number of bytes the
    // insert replaces and the baseline of the comparisons, so it is read before anything is
    // written.
    const TagLib::ByteVector original = leadingID3v2Tag();
    TagLib::ByteVector tag;
    std::vector<HVXTagID3CopiedFrame> copied;
    QString refusal = mpegTagLayoutRefusal(original);
    if (refusal.isEmpty()) {
        refusal = prepareID3Write(original, &tag, &copied);
    }
    if (!refusal.isEmpty()) {
        return refuseSave(refusal, error);
    }
    // Only for a file without a leading ID3v2 tag that is about to get one. The frames added from
    // ID3v1 are not in the bytes rendered above, so the tag is rendered again.
    if (original.isEmpty() && m_v1Tag && !m_v2Tag->isEmpty()) {
        startNewID3v2FromID3v1();
        tag = renderKept(original, &copied).tag;
    }
    const bool strip = shouldStripID3v1Tag() && (m_file->hasID3v1Tag() || m_file->hasAPETag());
    // Comparing the file's own tag with the frames in memory tells whether they were edited. If
    // not, and nothing is to be stripped, the leading tag stays as it is.
    const bool writeID3v2 = strip || !id3Difference(original, original).isEmpty();
    const TagLib::ByteVector id3v1 = trailingID3v1Tag();
    QString fault;
    // The new file as the check reads it, taken as the tag's once it is the file.
    std::unique_ptr<TagLib::MPEG::File> check;
    TagLib::ByteVector written;
    const bool saved = m_fileStream->rewrite([&] {
        if (writeID3v2) {
            // TagLib strips the tags at the end at the places it read them, which the new tag
            // (or none, for an empty one) in the place of the file's at its start leaves alone.
            if (strip &&
                !m_file->strip(TagLib::MPEG::File::ID3v1 | TagLib::MPEG::File::APE, false)) {
                return false;
            }
            // Puts the new tag in place of the first original.size() bytes: with 4096 bytes
            // replaced by 5120, the audio moves back by 1024. Without an old tag this is a plain
            // insertion.
            mpegStream().insert(tag, 0, original.size());
        }
        if (m_v1Tag && !strip) {
            writeID3v1Changes(id3v1);
        }
        // Read whole first: TagLib's reading of the tag is answered from this read, and the
        // bytes meant to be written, once the copy is seen to hold them, answer both. The frames
        // copied whole from the file's tag, just written from those bytes, are not read again,
        // unless the ID3v1 tag written after them may lie over them.
        std::vector<std::pair<long, long>> copiedRanges;
        // With a tag of 2000 bytes in a file of 2100, the last 128 bytes begin at 1972, inside the
        // tag. The length is then below 2128, and the copied frames are read again.
        if (writeID3v2 && m_fileStream->length() >= long(tag.size() + kHVXTagID3v1Size)) {
            for (const HVXTagID3CopiedFrame& frame : copied) {
                copiedRanges.emplace_back(frame.tagOffset, frame.size);
            }
        }
        // Without a view a false answer is no failure yet: the reads below then come from the copy
        // itself, and the comparison of meanings decides.
        const bool holdsMeant =
            m_payloadView ? m_payloadView->holdsTag()
                          : m_fileStream->holds(writeID3v2 ? tag : original, 0, copiedRanges);
        // The view shows the tag it wrote from memory: what the copy holds is known from the check.
        if (m_payloadView && !holdsMeant) {
            fault = notReadBack();
            return false;
        }
        written = leadingID3v2Tag();
        // Reading the leading tag moved the position, and TagLib is to start at the beginning.
        mpegStream().seek(0);
        check = std::make_unique<TagLib::MPEG::File>(&mpegStream(), FrameFactory::instance(), false,
                                                     TagLib::AudioProperties::Average);
        if (!check->isValid()) {
            fault = QStringLiteral("the saved file could not be read back");
            return false;
        }
        // The payloads copied whole into the bytes meant need no comparing where they are those
        // very bytes, the copy holding them.
        const bool readsTag =
            writeID3v2 && holdsMeant && std::as_const(written).data() == std::as_const(tag).data();
        fault = id3ReadBackFault(written, original,
                                 readsTag ? copied : std::vector<HVXTagID3CopiedFrame>());
        return fault.isEmpty();
    });
    if (m_payloadView) m_payloadView->rewriteEnded(saved);
    if (saved) {
        // The file read back is the file now: its tags need no reading a third time.
        bindFile(std::move(check), written);
        m_requiresSavingFlag = false;
        return true;
    }
    // TagLib's positions of the tags describe the file before the frames were kept, or the
    // discarded copy: read the file again, keeping the unsaved values.
    HVXTagSnapshot snapshot;
    // The values are taken out before bindFile(), which destroys the tags that hold them, and put
    // into the new ones afterwards, so a failed save does not lose the edits.
    snapshot.keepID3v2(m_v2Tag);
    snapshot.keepID3v1(m_v1Tag);
    if (!bindFile()) {
        // After this failure m_file is null, and a later save stops at its first checks.
        HVXLog(QStringLiteral("HVXTag: could not read '%1' again after saving").arg(path()));
    } else {
        snapshot.restoreID3v2(m_v2Tag);
        snapshot.restoreID3v1(m_v1Tag);
    }
    // fault is empty when the rewrite failed outside the read-back, for example while stripping or
    // replacing the file.
    setSaveError(error, fault);
    return false;
}
