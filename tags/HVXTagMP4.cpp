/*
 * Reads and writes the metadata items of an MP4 file through TagLib, and saves so that items
 * nobody changed keep the bytes they had in the file. Opening binds a TagLib file and its tag to
 * one stream; getters and setters then work on that tag in memory. Setters note the names of the
 * items they change in m_touchedItems, and a save with no such names writes nothing. Otherwise the
 * save checks the atom layout, lets TagLib write, puts the untouched items back, corrects media
 * offsets and reads the result back. Afterwards the file and tag are bound anew, because TagLib's
 * atom positions belong to the old layout.
 */
#include "HVXTagMP4.h"

#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "HVXTagBackEndSupport.h"
#include "HVXTagDataImage.h"
#include "HVXTagMP4ChunkOffsets.h"
#include "HVXTagMP4ItemList.h"
#include "HVXTagMP4MediaOffsets.h"
#include "HVXTagMP4UserData.h"
#include "HVXTagPNG.h"
#include "HVXTagStrings.h"
#include "platform/foundation/HVXFoundationLog.h"

using TagLib::MP4::CoverArt;
using TagLib::MP4::CoverArtList;
using TagLib::MP4::Item;

namespace {
constexpr char kInitialKey[] = "----:com.apple.iTunes:initialkey";
constexpr char kEnergyLevel[] = "----:com.apple.iTunes:energylevel";
constexpr char kGrouping[] = "\xa9grp";
constexpr char kTempo[] = "tmpo";
constexpr char kCover[] = "covr";
constexpr char kTitle[] = "\xa9nam";
// The literal is split because a hex escape takes in every hex digit that follows: written in one
// piece, the A would become part of \xa9. The names starting with a, c and d below need the same
// split, while those with g and n do not.
constexpr char kArtist[] =
    "\xa9"
    "ART";
constexpr char kAlbum[] =
    "\xa9"
    "alb";
constexpr char kComment[] =
    "\xa9"
    "cmt";
constexpr char kGenre[] = "\xa9gen";
constexpr char kNumericGenre[] = "gnre";
constexpr char kYear[] =
    "\xa9"
    "day";
constexpr HVXTagFieldNames kFieldNames{
    .properties = {.key = "----:com.harmovexia.harmovexia:key",
                   .energy = "----:com.harmovexia.harmovexia:energy",
                   .beatGrid = "----:com.harmovexia.harmovexia:beatgrid",
                   .cuePoints = "----:com.harmovexia.harmovexia:cuepoints",
                   .lustrafy = "----:com.harmovexia.lustrafy:data",
                   .mirrorsBase = false},
    .seratoMarkers = "----:com.serato.dj:markersv2",
    .seratoOldMarkers = "----:com.serato.dj:markers",
    .seratoGrid = "----:com.serato.dj:beatgrid",
    .seratoNamePart = "serato"};

// Item names are fixed bytes, read as Latin-1.
TagLib::String itemName(const char* name) { return TagLib::String(name, TagLib::String::Latin1); }

// Turns a null QString into an empty one before the conversion, so the converter gets the same
// value for both.
TagLib::String textOrEmpty(const QString& text) {
    return HVXTagLibString(text.isNull() ? QStringLiteral("") : text);
}
}  // namespace

HVXTagMP4::HVXTagMP4() : HVXTagTextFields(kFieldNames) {}

HVXTagMP4::~HVXTagMP4() = default;

QStringList HVXTagMP4::supportedFileTypes() {
    return {QStringLiteral("m4a"), QStringLiteral("mp4")};
}

bool HVXTagMP4::canInitWithPath(const QString& path) {
    return HVXTagPathHasType(path, supportedFileTypes());
}

// Gives nullptr both for a path that is not accepted and for a file that cannot be bound, so a tag
// handed out starts with m_file and m_tag set.
std::shared_ptr<HVXTagMP4> HVXTagMP4::tagAtPath(const QString& path, bool readOnly) {
    if (!HVXTagAcceptsPath(path, HVXTagLayout::MP4, __PRETTY_FUNCTION__)) {
        return nullptr;
    }
    std::shared_ptr<HVXTagMP4> tag(new HVXTagMP4());
    return tag->open(path, readOnly) ? tag : nullptr;
}

bool HVXTagMP4::open(const QString& path, bool readOnly) {
    m_fileStream = HVXTagFileStream::open(path, readOnly);
    if (!m_fileStream || !HVXTagMayRead(*m_fileStream, HVXTagLayout::MP4, path)) {
        return false;
    }
    if (!bindFile()) {
        HVXTagLogUnreadable(path);
        return false;
    }
    // A file can be valid MP4 for TagLib and still give no tag. bindFile() reports success then,
    // so this case needs its own check.
    if (!m_tag) {
        HVXLog(QStringLiteral("%1: no MP4 tag found in '%2'")
                   .arg(QLatin1String(__PRETTY_FUNCTION__), path));
        return false;
    }
    setPath(path);
    return true;
}

// Builds TagLib's view of the stream anew, at opening and after a save. The tag pointer is cleared
// before its file is destroyed, because the file owns the tag. On failure both members stay null,
// which the getters and setters test for.
bool HVXTagMP4::bindFile() {
    m_tag = nullptr;
    m_file.reset();
    m_fileStream->seek(0);
    // The false leaves out the audio properties, which nothing here uses. The file stays in a
    // local until it proves valid, so m_file is not set to an unusable one.
    auto file = std::make_unique<TagLib::MP4::File>(m_fileStream.get(), false);
    if (!file->isValid()) {
        return false;
    }
    m_file = std::move(file);
    m_tag = m_file->tag();
    if (m_tag) {
        // The read-back check in saveKeepingItems() adds the same items to its own tag; the two
        // have to match for the comparison there to hold.
        HVXTagMP4AddUserDataItems(*m_file, *m_tag);
    }
    return true;
}

bool HVXTagMP4::readOnly() { return m_file && m_file->readOnly(); }

// Item list.

QString HVXTagMP4::fieldText(const char* name) const {
    // A missing item gives a null string, which energyLevel() tells apart from text and turns into
    // 0.
    if (!m_tag || !m_tag->contains(itemName(name))) {
        return QString();
    }
    // An item with several values comes back as one text: "Deep" and "House" give "Deep House".
    return HVXStringWithTagLibString(m_tag->item(itemName(name)).toStringList().toString(" "));
}

void HVXTagMP4::putText(const char* name, const QString& text) {
    if (m_tag) {
        putFieldText(name, textOrEmpty(text));
    }
}

void HVXTagMP4::putFieldText(const char* name, const TagLib::String& text) {
    setItem(name, Item(TagLib::StringList(text)));
}

// Removing an item that is not there leaves m_touchedItems alone, so clearing an empty field does
// not make the next save rewrite the file.
void HVXTagMP4::removeField(const char* name) {
    if (m_tag && m_tag->contains(itemName(name))) {
        m_touchedItems.insert(QByteArray(name));
        m_tag->removeItem(itemName(name));
    }
}

namespace {
// Whether an item holds what another holds, as the setters put items: texts, pictures or an
// integer (the tempo).
bool holdsTheSame(const Item& held, const Item& put) {
    // The kinds of value are tried in turn: texts, pictures, then the integer. One side having a
    // kind is enough to decide by it, so a text against a picture compares a filled list with an
    // empty one and counts as different.
    if (!held.toStringList().isEmpty() || !put.toStringList().isEmpty()) {
        return held.toStringList() == put.toStringList();
    }
    const CoverArtList heldCovers = held.toCoverArtList();
    const CoverArtList putCovers = put.toCoverArtList();
    if (!heldCovers.isEmpty() || !putCovers.isEmpty()) {
        return std::equal(heldCovers.begin(), heldCovers.end(), putCovers.begin(), putCovers.end(),
                          [](const CoverArt& a, const CoverArt& b) {
                              return a.format() == b.format() && a.data() == b.data();
                          });
    }
    // Items holding byte vectors count as different whatever their bytes, so putting something
    // over one marks it as touched.
    return held.toByteVectorList().isEmpty() && put.toByteVectorList().isEmpty() &&
           held.toInt() == put.toInt();
}
}  // namespace

void HVXTagMP4::setItem(const char* name, const TagLib::MP4::Item& item) {
    if (!m_tag) {
        return;
    }
    // Putting what the item holds changes nothing: the save leaves its bytes alone.
    if (!m_tag->contains(itemName(name)) || !holdsTheSame(m_tag->item(itemName(name)), item)) {
        // Names are only added here, and a successful save clears them. Changing a text from A to
        // B and back to A therefore leaves the item marked, and the next save still writes.
        m_touchedItems.insert(QByteArray(name));
    }
    m_tag->setItem(itemName(name), item);
}

// Empty text removes the item, whereas putText() would store an item holding an empty string.
void HVXTagMP4::setTextItem(const char* name, const QString& text) {
    if (text.isEmpty()) {
        removeField(name);
    } else {
        putText(name, text);
    }
}

bool HVXTagMP4::someFieldNameContains(const char* text) const {
    if (!m_tag) {
        return false;
    }
    for (const auto& item : m_tag->itemMap()) {
        // find() gives a position, or -1 when the text is absent, so 0 is a match at the very
        // start of the name.
        if (item.first.find(text) >= 0) {
            return true;
        }
    }
    return false;
}

// Fields.

QString HVXTagMP4::title() { return m_tag ? HVXStringWithTagLibString(m_tag->title()) : QString(); }
void HVXTagMP4::setTitle(const QString& title) { setTextItem(kTitle, title); }
QString HVXTagMP4::artist() {
    return m_tag ? HVXStringWithTagLibString(m_tag->artist()) : QString();
}
void HVXTagMP4::setArtist(const QString& artist) { setTextItem(kArtist, artist); }
QString HVXTagMP4::album() { return m_tag ? HVXStringWithTagLibString(m_tag->album()) : QString(); }
void HVXTagMP4::setAlbum(const QString& album) { setTextItem(kAlbum, album); }
QString HVXTagMP4::comment() {
    return m_tag ? HVXStringWithTagLibString(m_tag->comment()) : QString();
}
void HVXTagMP4::setComment(const QString& comment) { setTextItem(kComment, comment); }
QString HVXTagMP4::genre() { return m_tag ? HVXStringWithTagLibString(m_tag->genre()) : QString(); }
void HVXTagMP4::setGenre(const QString& genre) {
    setTextItem(kGenre, genre);
    // TagLib reads a numeric "gnre" item as this one, and writes it as this one.
    if (m_touchedItems.count(QByteArray(kGenre)) != 0) {
        m_touchedItems.insert(QByteArray(kNumericGenre));
    }
}
qint64 HVXTagMP4::year() { return m_tag ? m_tag->year() : 0; }
void HVXTagMP4::setYear(qint64 year) {
    // Years below 1 remove the item, in line with year() giving 0 where there is none.
    setTextItem(kYear, year < 1 ? QString() : QString::fromLatin1(HVXTagDecimalText(year)));
}

qint64 HVXTagMP4::tempo() {
    if (!m_tag || !m_tag->contains(itemName(kTempo))) {
        return 0;
    }
    return m_tag->item(itemName(kTempo)).toInt();
}

void HVXTagMP4::setTempo(qint64 tempo) {
    // Zero or less means no tempo, which is also what tempo() returns for a missing item.
    if (tempo <= 0) {
        removeField(kTempo);
    } else if (m_tag) {
        setItem(kTempo, Item(static_cast<int>(static_cast<qint32>(tempo))));
    }
}

QString HVXTagMP4::initialKey() { return fieldText(kInitialKey); }

void HVXTagMP4::setInitialKey(const QString& initialKey) {
    if (initialKey.isEmpty()) {
        removeField(kInitialKey);
    } else {
        putText(kInitialKey, initialKey);
    }
}

qint64 HVXTagMP4::energyLevel() {
    const QString text = fieldText(kEnergyLevel);
    // The level is stored as text and may hold any number, so it is clamped to 32 bits: a value of
    // 5000000000 comes back as 2147483647.
    return text.isNull()
               ? 0
               : qint32(std::clamp<qint64>(HVXTagIntegerValue(text), INT32_MIN, INT32_MAX));
}

void HVXTagMP4::setEnergyLevel(qint64 energyLevel) {
    if (energyLevel <= 0) {
        removeField(kEnergyLevel);
    } else {
        putText(kEnergyLevel, QString::fromLatin1(HVXTagDecimalText(qint32(energyLevel))));
    }
}

QString HVXTagMP4::grouping() { return fieldText(kGrouping); }

void HVXTagMP4::setGrouping(const QString& grouping) {
    if (grouping.isEmpty()) {
        removeField(kGrouping);
    } else {
        putText(kGrouping, grouping);
    }
}

bool HVXTagMP4::hasTraktorMetadata() {
    if (!m_file) {
        return false;
    }
    // One pass over the bytes from offset 10000, each read once, a block at a time; the last
    // three bytes of a block stay to find a pattern across the boundary. The earlier of the two
    // patterns decides.
    constexpr unsigned long kBlock = 64 * 1024;
    constexpr std::string_view kTraktor = "NITR";
    constexpr std::string_view kStop = "free";
    // The stream is shared with m_file, so its position is put back after the search.
    const long position = m_fileStream->tell();
    m_fileStream->seek(10000);
    std::string window;
    window.reserve(kBlock + kTraktor.size());
    bool found = false;
    for (TagLib::ByteVector block = m_fileStream->readBlock(kBlock); !block.isEmpty();
         block = m_fileStream->readBlock(kBlock)) {
        window.append(block.data(), block.size());
        const std::string_view bytes(window);
        const size_t traktor = bytes.find(kTraktor);
        const size_t stop = bytes.find(kStop);
        if (traktor != std::string_view::npos || stop != std::string_view::npos) {
            // npos is the largest size_t, so one comparison covers each case: with only NITR found
            // it is true, with only free found it is false, and with both the lower position wins.
            found = traktor < stop;
            break;
        }
        // Both patterns are four bytes long, so three bytes are enough to carry over. If a block
        // ends in "NI" and the next starts with "TR", the match appears once the next block is
        // appended. The min() keeps the subtraction from wrapping when the window holds fewer than
        // three bytes.
        window.erase(0, window.size() - std::min(window.size(), kTraktor.size() - 1));
    }
    m_fileStream->seek(position);
    return found;
}

// Artwork: the "covr" list, read without ever adding an empty item.

namespace {
CoverArtList coversOf(TagLib::MP4::Tag* tag) {
    if (!tag || !tag->contains(kCover)) {
        return CoverArtList();
    }
    return tag->item(kCover).toCoverArtList();
}
}  // namespace

bool HVXTagMP4::hasImages() { return !coversOf(m_tag).isEmpty(); }

QList<QByteArray> HVXTagMP4::allImageData() {
    QList<QByteArray> data;
    for (const CoverArt& cover : coversOf(m_tag)) {
        data.append(HVXTagBytes(cover.data()));
    }
    return data;
}

QList<HVXTagImage> HVXTagMP4::allImages() {
    QList<HVXTagImage> images;
    for (const QByteArray& data : allImageData()) {
        const QImage image = QImage::fromData(data);
        // Pictures Qt cannot decode are left out, so positions in this list need not match those
        // in allImageData().
        if (!image.isNull()) {
            images.append({image, std::nullopt});
        }
    }
    return images;
}

void HVXTagMP4::setAllImages(const QList<HVXTagImage>& images) {
    if (!m_tag) {
        return;
    }
    CoverArtList covers;
    for (const HVXTagImage& image : images) {
        if (image.image.isNull()) {
            continue;
        }
        const QByteArray png = HVXTagPNGData(image.image);
        if (png.isNull()) {
            HVXLog(QStringLiteral("%1 unable to finalize the destination PNG data.")
                       .arg(QLatin1String(__PRETTY_FUNCTION__)));
            // A picture that cannot be encoded is skipped and the others are still stored.
            continue;
        }
        covers.append(CoverArt(CoverArt::PNG, HVXTagByteVector(png)));
    }
    // Replaces the whole list. Without a usable picture this stores an item with no covers, where
    // replacePrimaryImage() removes the item; hasImages() is false either way.
    setItem(kCover, Item(covers));
}

QImage HVXTagMP4::customizedImage() {
    for (const QByteArray& data : allImageData()) {
        if (HVXTagDataImage(data).isCustomImage()) {
            return QImage::fromData(data);
        }
    }
    return QImage();
}

QImage HVXTagMP4::originalImage() {
    const QList<QByteArray> all = allImageData();
    if (all.isEmpty()) {
        return QImage();
    }
    for (const QByteArray& data : all) {
        if (HVXTagDataImage(data).isOriginalImage()) {
            return QImage::fromData(data);
        }
    }
    // Without a marked original the first cover stands in for it, unless that one is marked
    // custom; then no original is known and the image is null.
    return HVXTagDataImage(all.first()).isCustomImage() ? QImage() : QImage::fromData(all.first());
}

bool HVXTagMP4::replaceOriginalImage(const QImage& image) {
    // Refused while there is a custom image, because replacePrimaryImage() swaps the first cover,
    // and that is where backupOriginalImageAndSetCustomImage() puts the custom one.
    if (hasCustomizedImage()) {
        return false;
    }
    return replacePrimaryImage(image, false);
}

bool HVXTagMP4::replacePrimaryImage(const QImage& image, bool markAsCustom) {
    if (!m_tag) {
        return false;
    }
    if (image.isNull()) {
        // A null image drops the whole cover item, including covers behind the first.
        removeField(kCover);
        return true;
    }
    // Encoded before the list is touched, so a failure leaves the covers as they were.
    const QByteArray png = HVXTagNewPictureData(image, markAsCustom);
    if (png.isNull()) {
        return false;
    }
    CoverArtList covers = coversOf(m_tag);
    if (!covers.isEmpty()) {
        covers.erase(covers.begin());
    }
    covers.prepend(CoverArt(CoverArt::PNG, HVXTagByteVector(png)));
    setItem(kCover, Item(covers));
    return true;
}

void HVXTagMP4::backupOriginalImageAndSetCustomImage(const QImage& image) {
    if (image.isNull() || !m_tag) {
        return;
    }
    // With a custom image already there, only the first cover is swapped. Going on would push the
    // old custom picture back into the list as if it were the original.
    if (hasCustomizedImage()) {
        replacePrimaryImage(image, true);
        return;
    }
    const QByteArray custom = HVXTagNewPictureData(image, true);
    if (custom.isNull()) {
        return;
    }
    CoverArtList covers = coversOf(m_tag);
    if (!covers.isEmpty()) {
        // Copied out before the erase, since front() refers to an element of the list being
        // changed. Covers A and B end up as the custom picture, the marked A, then B.
        const CoverArt first = covers.front();
        covers.erase(covers.begin());
        covers.prepend(CoverArt(first.format(), HVXTagByteVector(HVXTagMarkedImageData(
                                                    HVXTagBytes(first.data()), true))));
    }
    covers.prepend(CoverArt(CoverArt::PNG, HVXTagByteVector(custom)));
    setItem(kCover, Item(covers));
}

void HVXTagMP4::restoreOriginalImage() {
    if (!m_tag) {
        return;
    }
    // Custom covers are dropped, marked originals go to the front and unmarked ones keep their
    // order: custom, original A, B becomes A, B. Because of the prepend, several originals would
    // come out in reverse order.
    CoverArtList kept;
    for (const CoverArt& cover : coversOf(m_tag)) {
        const HVXTagDataImage data(HVXTagBytes(cover.data()));
        if (data.isOriginalImage()) {
            kept.prepend(cover);
        } else if (!data.isCustomImage()) {
            kept.append(cover);
        }
    }
    setItem(kCover, Item(kept));
}

bool HVXTagMP4::save(HVXError* error) {
    if (!HVXTag::save(error)) {
        return false;
    }
    if (!m_fileStream || !m_file || !m_tag) {
        setSaveError(error);
        return false;
    }
    // Nothing set or removed: the file stays as it is, bytes and date.
    if (m_touchedItems.empty()) {
        return true;
    }
    // Layout faults are looked for before the rewrite begins, so a refusal comes before TagLib has
    // written anything.
    for (const QString& fault :
         {HVXTagMP4AtomLayoutFault(*m_file), HVXTagMP4ChunkOffsetFault(*m_file)}) {
        if (!fault.isEmpty()) {
            return refuseSave(fault, error);
        }
    }
    // Has to be read while the file still has its old layout; saveKeepingItems() uses these
    // offsets after TagLib has moved the media bytes.
    const HVXTagMP4MediaOffsets offsets = HVXTagMP4MediaOffsets::read(*m_fileStream);
    if (!offsets.fault().isEmpty()) {
        return refuseSave(offsets.fault(), error);
    }
    // The item list as it stands before the save. The bytes of the untouched items are taken from
    // here once TagLib has written its own list.
    const TagLib::ByteVector original = HVXTagMP4FindItemList(*m_file).body;
    QString fault;
    // A save writes the offsets (within the file) and an item list at most three times (TagLib's
    // save, its save with padding as large as the old list, the items put back in place).
    const qint64 mostWritten = 4 * (qint64(m_fileStream->length()) + itemBytesBound());
    // The factor of four leaves room above the three writes: a file of 5,000,000 bytes with items
    // bounded at 10,000 may write 20,040,000 bytes. A false result from the lambda makes the save
    // fail.
    const bool saved = m_fileStream->rewrite(
        [&] { return saveKeepingItems(original, offsets, &fault); }, mostWritten);
    // Checked after the rewrite so that this reason replaces whatever fault the stopped step had
    // set.
    if (m_fileStream->wroteTooMuch()) {
        fault = QStringLiteral(
            "the save would write more than the file and its new tag (the file "
            "is damaged)");
    }
    if (saved) {
        // Cleared only on success. After a failure the names stay, so a repeated save tries the
        // same changes again.
        m_touchedItems.clear();
        // Failing to bind here does not undo the save, which has already succeeded. It does leave
        // m_tag null, so the getters give empty values from then on.
        if (!bindFile()) {
            HVXLog(QStringLiteral("HVXTag: could not read '%1' again after saving").arg(path()));
        }
        return true;
    }
    // TagLib's atom offsets may describe the discarded copy.
    rebindKeepingItems();
    setSaveError(error, fault);
    return false;
}

// Binds the file anew but keeps the items in memory, unsaved changes included. The tag's own
// setItem() and removeItem() are used rather than those of this class, so m_touchedItems stays as
// it was.
bool HVXTagMP4::rebindKeepingItems() {
    if (!m_tag) {
        return false;
    }
    // A copy, because bindFile() destroys the tag these items come from.
    const TagLib::MP4::ItemMap items = m_tag->itemMap();
    if (!bindFile() || !m_tag) {
        return false;
    }
    // The items just read are cleared first; otherwise one removed in memory but still in the file
    // would come back. The map is copied because the loop removes from the one in the tag.
    const TagLib::MP4::ItemMap stale = m_tag->itemMap();
    for (const auto& item : stale) {
        m_tag->removeItem(item.first);
    }
    for (const auto& item : items) {
        m_tag->setItem(item.first, item.second);
    }
    return true;
}

qint64 HVXTagMP4::itemBytesBound() const {
    // Each value's atoms take well under 64 bytes besides its data; a character up to 4 bytes.
    constexpr qint64 kAtomBytes = 64;
    // An upper bound, not the exact size. A single title item, with a name of 4 characters and the
    // text "Hello", counts 64 + 16 for the item, 64 + 20 for its text and 64 at the end, 228 in
    // all. An integer adds nothing beyond its item's share. The caller makes sure m_tag is set.
    qint64 bytes = 0;
    for (const auto& [name, item] : m_tag->itemMap()) {
        bytes += kAtomBytes + 4 * qint64(name.size());
        for (const TagLib::String& text : item.toStringList())
            bytes += kAtomBytes + 4 * qint64(text.size());
        for (const TagLib::ByteVector& data : item.toByteVectorList())
            bytes += kAtomBytes + qint64(data.size());
        for (const CoverArt& cover : item.toCoverArtList())
            bytes += kAtomBytes + qint64(cover.data().size());
    }
    return bytes + kAtomBytes;
}

// The work done inside the rewrite. The order matters: item lists and user data texts first, media
// offsets once those are in place, and the read-back last. It can return false with an empty
// fault, for instance when TagLib's own save fails.
bool HVXTagMP4::saveKeepingItems(const TagLib::ByteVector& original,
                                 const HVXTagMP4MediaOffsets& offsets, QString* fault) {
    // An item that only makes TagLib's item list large enough to hold the kept items.
    const TagLib::String padding("----:com.harmovexia.harmovexia:padding");
    if (!m_file->save()) {
        return false;
    }
    // Looked up after the save, since the list's place and size may have changed with it.
    HVXTagFilePiece written = HVXTagMP4FindItemList(*m_file);
    const std::optional<TagLib::ByteVector> kept =
        HVXTagMP4KeepUntouchedItems(written.body, original, m_touchedItems);
    // Nothing needs placing when there is no kept list or when it equals what TagLib wrote. The
    // placing itself happens in this condition, and the block is entered only if it fails.
    if (kept && *kept != written.body && !HVXTagMP4PlaceItemList(*m_fileStream, written, *kept)) {
        constexpr unsigned int kFreeAtomSize = 8;
        // The 8 bytes are an atom header, so that leftover room can be closed off as a free atom.
        // With 1200 bytes to keep and 1000 written, the padding text is 208 spaces; the padding
        // item's name and atoms come on top.
        const unsigned int missing = kept->size() + kFreeAtomSize - written.body.size();
        // TagLib keeps the atom layout it read when opening: a second save over it would write
        // over the wrong bytes.
        if (!rebindKeepingItems()) {
            return false;
        }
        m_tag->setItem(padding,
                       Item(TagLib::StringList(TagLib::String(std::string(missing, ' ')))));
        const bool grown = m_file->save();
        // Taken out before the result is looked at, so that the padding stays out of the tag in
        // memory on failure too, and out of the comparison below.
        m_tag->removeItem(padding);
        if (!grown) {
            return false;
        }
        // The second save wrote a new list, so the earlier piece no longer describes the file. If
        // placing fails this time, the save is given up.
        written = HVXTagMP4FindItemList(*m_file);
        if (!HVXTagMP4PlaceItemList(*m_fileStream, written, *kept)) {
            return false;
        }
    }
    // Readers that take every user data box let the last say: the items go into each.
    *fault = HVXTagMP4WriteFurtherItemLists(*m_file, HVXTagMP4FindItemList(*m_file).body,
                                            m_touchedItems);
    // Runs only if the further lists went well, so the first fault is the one reported.
    if (fault->isEmpty()) {
        *fault = HVXTagMP4WriteUserDataTexts(*m_file, *m_tag, m_touchedItems);
    }
    // TagLib moved the bytes behind the movie box, but not every offset pointing at them.
    if (!fault->isEmpty() || !offsets.move(*m_fileStream, fault)) {
        return false;
    }
    m_fileStream->seek(0);
    // A second TagLib file on the same stream sees what was really written, not what m_tag holds
    // in memory. The two are compared by their property maps.
    TagLib::MP4::File check(m_fileStream.get(), false);
    if (check.isValid() && check.tag()) {
        HVXTagMP4AddUserDataItems(check, *check.tag());
    }
    if (!check.isValid() || !check.tag() || !(check.tag()->properties() == m_tag->properties())) {
        // The log entry is for a result that differs although the stream reports no failed write;
        // the fault is set in both cases.
        if (!m_fileStream->writeFailed()) {
            HVXLog(QStringLiteral("HVXTag: '%1' does not read back as written").arg(path()));
        }
        *fault = QStringLiteral("the saved file did not read back with the new tag");
        return false;
    }
    return true;
}
