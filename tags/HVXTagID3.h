#pragma once
/*
 * HVXTagID3: the tags of an MP3 file (its ID3v1 and ID3v2 tags), and the base of the WAV, AIFF
 * and FLAC back ends, which install the ID3 tags of their own file object in m_v1Tag/m_v2Tag and
 * take over the operations that work on them.
 *
 * Fields: the generic title, artist, album, genre and year (ID3v2 first, ID3v1 when empty);
 * tempo "TBPM", initial key "TKEY", energy level (user text "EnergyLevel"), modified-by "TPE4",
 * grouping "GRP1" else "TIT1"; the primary comment (HVXTagID3Comments.cpp).
 *
 * requiresSaving rises when setGrouping or setComment change frames without changing the value
 * the caller sees; only a successful save of this class lowers it.
 *
 * The ID3v2 frames are read with HVXTagID3Reading.h, past the frames TagLib cannot read; numeric
 * genres stay as the file wrote them (the genre getter names them).
 *
 * save writes nothing when the tags say what the file's say. Otherwise it writes the ID3v2 tag in
 * the version the file held (2.3 stays 2.3, others become 2.4), each frame the save did not change
 * with its bytes and each frame not read kept (HVXTagID3FrameKeeping.h); an ID3v2 tag new to a
 * file with an ID3v1 tag starts from the ID3v1 values. Into the ID3v1 tag it writes only the
 * fields that changed (HVXTagID3v1Layout.h). It refuses a file without an MPEG audio frame, a
 * damaged tag, one behind other bytes or followed by a second, and a tag holding a frame TagLib
 * cannot write back as it is (compressed, encrypted or grouped), and fails, naming the reason,
 * when the saved copy does not read back with the frames written. A frame holding a large payload
 * that it keeps whole (HVXTagID3PayloadStubs.h) reads back by its place: the new tag holds it
 * copied from the tag as read, and its bytes are neither read from the copy nor compared again.
 * An MP3 whose tag holds such payloads is read and written through HVXTagID3PayloadView: a payload
 * is read from the file when asked for, and a save holds none it does not change in memory. Once a
 * payload asked for could not be read, every save of the tag is refused.
 */
#include <taglib/id3v2.h>
#include <taglib/tbytevector.h>

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "HVXTag.h"
#include "HVXTagFileStream.h"
#include "HVXTagID3FrameKeeping.h"
#include "HVXTagID3PayloadStubs.h"
#include "HVXTagID3PayloadView.h"
#include "HVXTagID3v1Layout.h"
#include "HVXTagPropertyStorage.h"

namespace TagLib {
namespace ID3v1 {
class Tag;
}
namespace ID3v2 {
class Tag;
class AttachedPictureFrame;
class CommentsFrame;
class Frame;
}  // namespace ID3v2
namespace MPEG {
class File;
}
}  // namespace TagLib

// The text of a "GRP1" frame held as raw field bytes: the first byte is the ID3v2 text encoding
// (0 ISO 8859-1, otherwise UTF-16 with a byte-order mark, big-endian without one). Null for fewer
// than 2 bytes or bytes that do not decode.
QString HVXTagDecodeGRP1FrameData(const char* bytes, uint32_t length);

// Why an ID3v2 tag rendered to this many bytes, its header among them, cannot be written: its
// header counts the bytes after it in 28 bits. Empty when it fits.
QString HVXTagID3v2SizeRefusal(uint64_t renderedBytes);

class HVXTagID3 : public HVXTagPropertyStorage<HVXTag, HVXTagID3> {
public:
    ~HVXTagID3() override;

    static QStringList supportedFileTypes();
    static bool canInitWithPath(const QString& path);
    // The tag of the MP3 file, or null (nil path, other extension, not an MPEG file).
    static std::shared_ptr<HVXTagID3> tagAtPath(const QString& path, bool readOnly = false);

    QString artist() override;
    void setArtist(const QString& artist) override;
    QString album() override;
    void setAlbum(const QString& album) override;
    QString title() override;
    void setTitle(const QString& title) override;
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
    QString modifiedBy() override;
    void setModifiedBy(const QString& modifiedBy) override;
    QString grouping() override;
    void setGrouping(const QString& grouping) override;
    QString GRP1Grouping();
    void setGRP1Grouping(const QString& grouping);
    QString TIT1Grouping();
    void setTIT1Grouping(const QString& grouping);

    // Comments.
    QString comment() override;
    void setComment(const QString& comment) override;
    QList<HVXTagComment> allComments() override;
    bool canDeleteExtraneousComments() override { return true; }
    void deleteExtraneousComments() override;
    void deleteID3v1Comment() override;

    // Custom properties, each in the GEOB frame of its description (HVXTagID3Properties.cpp).
    // The payload of the first GEOB frame with exactly this description, or a null array.
    QByteArray hvxTagPropertyData(const char* description) const;
    // Writes the payload into that frame (adding one) or, for a null payload, removes it.
    void setHvxTagPropertyData(const QByteArray& payload, const char* description);

    // DJ programs' frames.
    bool hasSeratoMetadata() override;
    // Serato cues in the GEOB frames "Serato Markers_" and "Serato Markers2" (HVXTagID3Serato.cpp);
    // the raw setter skips snapping to the "Serato BeatGrid" frame.
    HVXTagCuePointList seratoCuePoints() override;
    void setSeratoCuePoints(const HVXTagCuePointList& cuePoints) override;
    void setRawSeratoCuePoints(const HVXTagCuePointList& cuePoints);
    bool hasTraktorMetadata() override;
    TagLib::ID3v2::Frame* findTraktorPrivateFrame() const;
    // Removes Traktor's own cache of the cues, then queues the export.
    void setTraktorCuePoints(const HVXTagCuePointList& cuePoints) override;

    // Artwork in "APIC" frames, marked through HVXTagDataImage (HVXTagID3Artwork.cpp).
    bool supportsImages() override { return true; }
    bool hasImages() override;
    // The bytes of every picture frame in frame order, images or not.
    virtual QList<QByteArray> allImageData();
    QList<HVXTagImage> allImages() override;
    // Replaces every picture by a PNG frame of the image's type (3, front cover, when it has none).
    void setAllImages(const QList<HVXTagImage>& images) override;
    QImage originalImage() override;
    QImage customizedImage() override;
    bool hasOriginalImage() override { return !originalImage().isNull(); }
    bool hasCustomizedImage() override { return !customizedImage().isNull(); }
    bool replaceOriginalImage(const QImage& image) override;
    // Writes the image as PNG into the first picture frame (a null image removes every picture).
    virtual bool replacePrimaryImage(const QImage& image, bool markAsCustom);
    void backupOriginalImageAndSetCustomImage(const QImage& image) override;
    void restoreOriginalImage() override;

    bool hasID3v1Tag() override { return m_v1Tag != nullptr; }
    bool hasID3v2Tag() override { return m_v2Tag != nullptr; }
    bool readOnly() override;
    bool requiresSaving() override { return m_requiresSavingFlag; }
    TagLib::ID3v2::Tag* v2Tag() const { return m_v2Tag; }

    bool save(HVXError* error) override;

protected:
    HVXTagID3();

    // The last comment frame with an empty description outside the languages other programs use.
    TagLib::ID3v2::CommentsFrame* primaryCommentFrame() const;
    TagLib::ID3v2::Frame* firstFrame(const char* id) const;
    QString textOfFirstFrame(const char* id) const;
    // Sets the first frame's text, adding a frame in the factory's default encoding when none.
    void setTextOfFirstFrame(const char* id, const QString& text);
    void removeFirstFrame(const char* id);

    TagLib::ID3v2::Frame* findGEOBFrame(const char* description) const;

    // Puts the frames of original (the ID3v2 tag as the file holds it, or empty) into m_v2Tag as
    // HVXTagID3Reading.h reads them, and remembers why the tag cannot be written back (damaged
    // past where TagLib's reading ends) for the saves.
    void readID3v2Contents(const TagLib::ByteVector& original);
    // Readies the ID3v2 tag for a save over original: a frame marked to be dropped when the tag
    // changes (which TagLib would leave out) loses the mark and is kept. Answers why the tag
    // cannot be written back as it was read (a damaged tag, a compressed, encrypted or grouped
    // frame, which TagLib would write without its compression, encryption or group, an unread
    // frame the save would lose or write anew, a tag past the size its header counts), or an
    // empty string. Given tag, puts there the tag renderID3v2 would answer, and given copied, the
    // frames it holds copied whole from original (HVXTagID3RenderKept).
    QString prepareID3Write(const TagLib::ByteVector& original, TagLib::ByteVector* tag = nullptr,
                            std::vector<HVXTagID3CopiedFrame>* copied = nullptr);
    // The ID3v2 tag to write over original: rendered in the file's version (2.3 stays 2.3, every
    // other 2.4), the frames the save did not change keeping their bytes, the unread ones kept;
    // empty for an empty tag over none.
    TagLib::ByteVector renderID3v2(const TagLib::ByteVector& original);
    // That tag, or why it cannot be written (HVXTagID3PayloadStubs.h: large payloads are not
    // copied through TagLib's rendering).
    HVXTagID3Kept renderKept(const TagLib::ByteVector& original,
                             std::vector<HVXTagID3CopiedFrame>* copied = nullptr);
    // TagLib's rendering of the ID3v2 tag with the frames of original the save did not change
    // given back (HVXTagID3FrameKeeping.h), the frames TagLib converts between versions among
    // them (HVXTagID3ConvertedFrames.h), or why it would lose a frame.
    HVXTagID3Kept keepFrames(const TagLib::ByteVector& rendered,
                             const TagLib::ByteVector& original) const;
    TagLib::ID3v2::Version saveVersion() const;
    // The ID3v2 tag at the start of the file as it is there, or an empty vector.
    TagLib::ByteVector leadingID3v2Tag();
    // Why an MP3 file starting with the ID3v2 tag first (or none) cannot take a save: a second
    // ID3v2 tag right behind the first, which TagLib would overwrite, or a tag behind other bytes;
    // or an empty string.
    QString mpegTagLayoutRefusal(const TagLib::ByteVector& first);
    // Gives a new ID3v2 tag (the file holds none) the values of the ID3v1 tag that it lacks:
    // readers show the ID3v1 tag only while there is no ID3v2 tag.
    void startNewID3v2FromID3v1();
    // Remembers m_v1Tag's values as the file holds them, for writeID3v1Changes.
    void rememberID3v1AsRead();
    // The ID3v1 tag ending the stream as it is there, or an empty vector.
    TagLib::ByteVector trailingID3v1Tag();
    // Writes original (the file's ID3v1 tag, taken before the save) with the fields of m_v1Tag
    // that changed since the file was read over the ID3v1 tag ending the stream, which TagLib's
    // save may have written anew, or after the stream's end when that save dropped it.
    void writeID3v1Changes(const TagLib::ByteVector& original);
    // Why written, the ID3v2 tag read back from the saved copy, does not say what m_v2Tag says
    // (text compared by its characters, whatever its encoding) or lacks the unread frames of
    // original; an empty string when it reads back. copied as for id3Difference.
    QString id3ReadBackFault(const TagLib::ByteVector& written, const TagLib::ByteVector& original,
                             const std::vector<HVXTagID3CopiedFrame>& copied = {}) const;
    // What tag (whole, or empty for none) does not say of m_v2Tag, or lacks of the unread frames of
    // original, for the log; an empty string when it says the same. A payload is the same as
    // m_v2Tag's without its bytes being compared when it is the very same bytes, or when copied
    // (frames the save put into tag whole, tag being the bytes it put together) shows it copied
    // from those bytes of original.
    QString id3Difference(const TagLib::ByteVector& tag, const TagLib::ByteVector& original,
                          const std::vector<HVXTagID3CopiedFrame>& copied = {}) const;

    // The payload bytes stand for: read from the file when they are a token of its view.
    TagLib::ByteVector payloadOf(const TagLib::ByteVector& bytes) const;

    std::unique_ptr<HVXTagFileStream> m_fileStream;
    TagLib::ID3v1::Tag* m_v1Tag = nullptr;
    // m_v1Tag's values as the file holds them.
    HVXTagID3v1Fields m_v1AsRead;
    TagLib::ID3v2::Tag* m_v2Tag = nullptr;
    bool m_requiresSavingFlag = false;

private:
    bool open(const QString& path, bool readOnly);

    // Reads the MPEG file object anew from the stream (after a save moved the tags).
    bool bindFile();
    // Takes file, read from the stream, as the tag's, its leading ID3v2 tag being leadingTag.
    void bindFile(std::unique_ptr<TagLib::MPEG::File> file, const TagLib::ByteVector& leadingTag);

    // The MP3 file as TagLib reads and writes it: the view of its large payloads, or the file.
    TagLib::IOStream& mpegStream();
    QByteArray pictureBytes(const TagLib::ID3v2::AttachedPictureFrame& frame) const;

    // Declared before the file read through it.
    std::unique_ptr<HVXTagID3PayloadView> m_payloadView;
    std::unique_ptr<TagLib::MPEG::File> m_file;
    // Why the file's ID3v2 tag must not be written: what could not be read of it.
    QString m_id3Damage;
};
