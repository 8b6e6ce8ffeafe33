#pragma once
/*
 * HVXTagFLAC: the tags of a FLAC file. Values are read from the Xiph comment first and, where it
 * has none, from the ID3 tags a FLAC file may carry (the inherited ID3 operations); most setters
 * write the Xiph comment and then the ID3 tags. Custom properties and the Serato markers are
 * Xiph fields; artwork is the PICTURE blocks, told apart by the marks of HVXTagDataImage. A field
 * whose value is not UTF-8 reads as 8-bit text (HVXTagFLACEightBitFields) and keeps its bytes until
 * it is set.
 *
 * A save with nothing to change writes nothing; any other rewrites the file atomically; afterwards,
 * and after a failed save (keeping the unsaved values), the tag reads its file object anew, so it
 * can be changed and saved again. A file whose metadata TagLib would not write back whole
 * (HVXTagFLACBlocks.h) is not written; a file TagLib cannot read is logged with the reason. The ID3
 * tags are read and written as the MP3 back end does: the ID3v2 tag in front of the stream frame by
 * frame, kept in its version with the frames a save did not change, and checked after the save; one
 * that cannot be written back whole (damaged, a compressed frame, ...) is left byte for byte as it
 * is, with a log line, while the FLAC's own metadata is saved.
 */
#include <memory>
#include <vector>

#include "HVXTagID3.h"
#include "HVXTagTextFields.h"

namespace TagLib {
namespace FLAC {
class File;
class Picture;
}  // namespace FLAC
namespace Ogg {
class XiphComment;
}
}  // namespace TagLib

class HVXTagFLAC : public HVXTagTextFields<HVXTagID3, HVXTagFLAC> {
public:
    ~HVXTagFLAC() override;

    static QStringList supportedFileTypes();
    static bool canInitWithPath(const QString& path);
    // The tag of the FLAC file, or null (nil path, other extension, not a FLAC file).
    static std::shared_ptr<HVXTagFLAC> tagAtPath(const QString& path, bool readOnly = false);

    QString title() override;
    void setTitle(const QString& title) override;
    QString artist() override;
    void setArtist(const QString& artist) override;
    QString album() override;
    void setAlbum(const QString& album) override;
    QString genre() override;
    void setGenre(const QString& genre) override;
    QString comment() override;
    void setComment(const QString& comment) override;
    qint64 year() override;
    void setYear(qint64 year) override;
    qint64 tempo() override;
    void setTempo(qint64 tempo) override;
    QString initialKey() override;
    void setInitialKey(const QString& initialKey) override;
    qint64 energyLevel() override;
    void setEnergyLevel(qint64 energyLevel) override;

    bool hasTraktorMetadata() override;

    bool hasImages() override;
    QList<QByteArray> allImageData() override;
    QList<HVXTagImage> allImages() override;
    void setAllImages(const QList<HVXTagImage>& images) override;
    QImage originalImage() override;
    QImage customizedImage() override;
    bool replacePrimaryImage(const QImage& image, bool markAsCustom) override;
    void backupOriginalImageAndSetCustomImage(const QImage& image) override;
    void restoreOriginalImage() override;

    bool readOnly() override;
    bool save(HVXError* error) override;

private:
    HVXTagFLAC();
    bool open(const QString& path, bool readOnly);
    bool bindFile();
    // What a save writes of the file's own metadata, as TagLib renders it: the comment, the
    // pictures and the ID3v1 tag.
    std::vector<TagLib::ByteVector> metadataState();
    bool hasFields() const override { return m_xiphcomment != nullptr; }
    QString fieldText(const char* name) const override;
    void putFieldText(const char* name, const TagLib::String& text) override;
    void removeField(const char* name) override;
    bool someFieldNameContains(const char* text) const override;
    // Sets the field, or removes it for an empty value.
    void setField(const char* name, const QString& value);
    // Positions in the picture list of the custom picture and of the one taken as the original.
    int customizedIndex();
    int originalIndex();

    std::unique_ptr<TagLib::FLAC::File> m_flacfile;
    TagLib::Ogg::XiphComment* m_xiphcomment = nullptr;
    // metadataState when the file was read.
    std::vector<TagLib::ByteVector> m_readState;
    // The ID3v2 tag's frames as read (HVXTagID3FrameRenders.h).
    std::vector<TagLib::ByteVector> m_id3AsRead;
};
