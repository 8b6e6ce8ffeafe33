#pragma once
/*
 * HVXTagMP4: the tags of an MPEG-4 audio file ("m4a", "mp4"): the item list of its MP4 tag. The
 * text fields and the year go through TagLib's generic accessors; tempo is "tmpo", the initial key
 * and energy level are iTunes freeform items, the grouping is ©grp. The custom properties and the
 * Serato payloads are freeform items of their own; the artwork is the "covr" list, whose first
 * entry is the primary picture, told apart by the marks of HVXTagDataImage.
 *
 * The tag holds the items of every user data box's item list and, for text items none holds, the
 * QuickTime text atoms (HVXTagMP4UserData.h); a save writes a text item set or removed into those
 * atoms too. Reads never add items. An MP4 file has one comment and no ID3v1 tag, so the comment
 * clean-ups of the tag editor change nothing. A save with no item set or removed writes nothing;
 * any other rewrites the file atomically, the items not set or removed keeping their bytes and
 * places (HVXTagMP4ItemList.h), the items set or removed written into the item lists of further
 * user data boxes too (TagLib reads the first, other readers every one), every offset into the
 * media data behind the movie box moved with it (HVXTagMP4MediaOffsets.h). A file whose atoms run
 * past its end, or whose chunk offset tables or other offsets the save could not rewrite
 * (HVXTagMP4ChunkOffsets.h, HVXTagMP4MediaOffsets.h), is refused before any write, and a saved copy
 * that does not read back with the items is not kept. Afterwards, and after a failed save (keeping
 * the unsaved items), the tag reads its file object anew.
 */
#include <QByteArray>
#include <memory>
#include <set>

#include "HVXTag.h"
#include "HVXTagFileStream.h"
#include "HVXTagTextFields.h"

namespace TagLib {
class String;
namespace MP4 {
class File;
class Tag;
class Item;
}  // namespace MP4
}  // namespace TagLib
class HVXTagMP4MediaOffsets;

class HVXTagMP4 : public HVXTagTextFields<HVXTag, HVXTagMP4> {
public:
    ~HVXTagMP4() override;

    static QStringList supportedFileTypes();
    static bool canInitWithPath(const QString& path);
    // The tag of the file, or null (nil path, other extension, not an MP4 file, no tag).
    static std::shared_ptr<HVXTagMP4> tagAtPath(const QString& path, bool readOnly = false);

    QString title() override;
    void setTitle(const QString& title) override;
    QString artist() override;
    void setArtist(const QString& artist) override;
    QString album() override;
    void setAlbum(const QString& album) override;
    QString comment() override;
    void setComment(const QString& comment) override;
    QString genre() override;
    void setGenre(const QString& genre) override;
    qint64 year() override;
    void setYear(qint64 year) override;
    qint64 tempo() override;
    void setTempo(qint64 tempo) override;
    QString initialKey() override;
    void setInitialKey(const QString& initialKey) override;
    qint64 energyLevel() override;
    void setEnergyLevel(qint64 energyLevel) override;
    QString grouping() override;
    void setGrouping(const QString& grouping) override;
    QString modifiedBy() override { return QString(); }
    void setModifiedBy(const QString&) override {}

    void deleteExtraneousComments() override {}
    void deleteID3v1Comment() override {}

    // "NITR" in the file's bytes from offset 10000, unless "free" comes first.
    bool hasTraktorMetadata() override;

    bool supportsImages() override { return true; }
    bool hasImages() override;
    QList<QByteArray> allImageData();
    QList<HVXTagImage> allImages() override;
    void setAllImages(const QList<HVXTagImage>& images) override;
    QImage originalImage() override;
    QImage customizedImage() override;
    bool hasOriginalImage() override { return !originalImage().isNull(); }
    bool hasCustomizedImage() override { return !customizedImage().isNull(); }
    bool replaceOriginalImage(const QImage& image) override;
    bool replacePrimaryImage(const QImage& image, bool markAsCustom);
    void backupOriginalImageAndSetCustomImage(const QImage& image) override;
    void restoreOriginalImage() override;

    bool hasID3v1Tag() override { return false; }
    bool hasID3v2Tag() override { return false; }
    bool readOnly() override;
    bool save(HVXError* error) override;

private:
    HVXTagMP4();
    bool open(const QString& path, bool readOnly);
    bool bindFile();
    bool hasFields() const override { return m_tag != nullptr; }
    QString fieldText(const char* name) const override;
    void putFieldText(const char* name, const TagLib::String& text) override;
    void removeField(const char* name) override;
    bool someFieldNameContains(const char* text) const override;
    void putText(const char* name, const QString& text);
    // Sets or removes an item, noting its name for the save.
    void setItem(const char* name, const TagLib::MP4::Item& item);
    // Sets the text, removing the item for an empty one.
    void setTextItem(const char* name, const QString& text);
    // TagLib's save with the items the user did not touch given back their bytes and places and
    // the offsets TagLib leaves behind moved; why the saved copy does not read back with the
    // items, or an empty string.
    bool saveKeepingItems(const TagLib::ByteVector& original, const HVXTagMP4MediaOffsets& offsets,
                          QString* fault);
    // Reads the file's atoms anew (TagLib's describe the file as it was opened), keeping the
    // items as they are set; false when the file no longer reads.
    bool rebindKeepingItems();
    // More bytes than an item list holding the tag's items takes.
    qint64 itemBytesBound() const;

    std::unique_ptr<HVXTagFileStream> m_fileStream;
    std::unique_ptr<TagLib::MP4::File> m_file;
    TagLib::MP4::Tag* m_tag = nullptr;
    // The names of the items set or removed since the last save.
    std::set<QByteArray> m_touchedItems;
};
