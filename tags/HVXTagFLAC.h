#pragma once
/*
 * HVXTagFLAC: the tags of a FLAC file. Values are read from the Xiph comment first and, where it
 * has none, from the ID3 tags a FLAC file may carry (the inherited ID3 operations); most setters
 * write the Xiph comment and then the ID3 tags. Custom properties and the Serato markers are
 * Xiph fields; artwork is the PICTURE blocks, told apart by the marks of HVXTagDataImage.
 *
 * Saving rewrites the file atomically; afterwards, and after a failed save (keeping the unsaved
 * values), the tag reads its file object anew, so it can be changed and saved again.
 */
#include <memory>

#include "HVXTagID3.h"

namespace TagLib {
namespace FLAC {
class File;
class Picture;
}  // namespace FLAC
namespace Ogg {
class XiphComment;
}
}  // namespace TagLib

class HVXTagFLAC : public HVXTagID3 {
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
    QList<HVXTagComment> allComments() override;

    std::shared_ptr<HVXTagKey> hvxKey() override;
    void setHvxKey(std::shared_ptr<HVXTagKey> key) override;
    std::shared_ptr<HVXTagEnergy> hvxEnergy() override;
    void setHvxEnergy(std::shared_ptr<HVXTagEnergy> energy) override;
    std::shared_ptr<HVXTagBeatGrid> hvxBeatGrid() override;
    void setHvxBeatGrid(std::shared_ptr<HVXTagBeatGrid> grid) override;
    std::shared_ptr<HVXTagCuePoints> hvxCuePoints() override;
    void setHvxCuePoints(std::shared_ptr<HVXTagCuePoints> cuePoints) override;
    std::shared_ptr<HVXTagLustrafy> hvxLustrafy() override;
    void setHvxLustrafy(std::shared_ptr<HVXTagLustrafy> record) override;
    // The payload text of the Xiph field, or a null array (no comment, no name, no field).
    QByteArray hvxTagPropertyData(const char* xiphName) const;
    // Stores the payload in the field, or removes the field for a null payload.
    void setHvxTagPropertyData(const QByteArray& payload, const char* xiphName);

    // Serato: the current markers only, in "SERATO_MARKERS_V2".
    HVXTagCuePointList seratoCuePoints() override;
    void setSeratoCuePoints(const HVXTagCuePointList& cuePoints) override;
    void setRawSeratoCuePoints(const QList<HVXTagCuePoint>& cuePoints);
    bool hasSeratoMetadata() override;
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

    bool hasID3v1Tag() override { return m_v1Tag != nullptr; }
    bool readOnly() override;
    bool save(HVXError* error) override;

private:
    HVXTagFLAC();
    bool open(const QString& path, bool readOnly);
    bool bindFile();
    QString field(const char* name) const;
    void setField(const char* name, const QString& value);
    // Positions in the picture list of the custom picture and of the one taken as the original.
    int customizedIndex();
    int originalIndex();

    std::unique_ptr<TagLib::FLAC::File> m_flacfile;
    TagLib::Ogg::XiphComment* m_xiphcomment = nullptr;
};
