#pragma once
/*
 * HVXTag: the tags of one audio file, the root of the tag back ends. tagAtPath chooses the back
 * end by the path's lower-cased extension, in the order ID3 ("mp3"), MP4 ("m4a", "mp4"), WAV
 * ("wav"), AIFF ("aif", "aiff"), FLAC ("flac"); the back end keeps the file open for the object's
 * life. Setters change the tag in memory; save writes the file, always as an atomic replacement.
 * A file whose tags nest deeper than the tag library can read is refused before it reads them.
 *
 * Operations that a back end does not provide log "%s is abstract implement it in your
 * subclass!" and answer an empty value; they never end the program. A tag object is used by one
 * thread at a time.
 *
 * The Traktor and Rekordbox cue operations read the shared collection databases and fill the
 * shared export queues (HVXDJCollections.h).
 */
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "HVXDJCollections.h"
#include "HVXTagComment.h"
#include "HVXTagCustomProperty.h"
#include "djexchange/HVXTagCuePoint.h"
#include "platform/foundation/HVXError.h"

extern const QString HVXTagErrorFailingTagKey;

// One picture of a file: the image and, for formats that store one, its picture type.
struct HVXTagImage {
    QImage image;
    std::optional<int> type;
};

class HVXTag : public std::enable_shared_from_this<HVXTag> {
public:
    virtual ~HVXTag();
    HVXTag(const HVXTag&) = delete;
    HVXTag& operator=(const HVXTag&) = delete;

    // Back-end choice.
    static QStringList supportedFileTypes();
    static bool canInitWithPath(const QString& path);
    static std::shared_ptr<HVXTag> tagAtPath(const QString& path, bool readOnly = false);
    // Why tagAtPath cannot open the file at path, for the user: missing, a folder, unreadable,
    // empty, its tags nested too deep for the tag library (HVXTagNesting.h), else not audio of the
    // type its extension names.
    static QString unreadableReason(const QString& path);
    // The message of a save of the file at path that failed for reason.
    static QString saveFailureDescription(const QString& path, const QString& reason);
    static QStringList standardPropertyKeys();

    // Asks the analysis service for the newest algorithm versions on a worker thread, through
    // the transport of HVXTagAlgorithmVersions.h, and returns at once. Only a 2xx answer holding
    // a JSON object sets the versions it names and then the flag; failures are logged.
    static void updateAlgorithmVersions();
    // Whether an answer has been applied in this process; custom properties are written only then.
    static bool validAlgorithmVersions();

    // DJ collections.
    static bool isTraktorDBAvailable();
    static bool canExportToTraktor(HVXError* error);
    static void reloadTraktorDBWithCompletionBlock(HVXDJCollectionCompletion completion);
    static void saveTraktorDBWithCompletionBlock(HVXDJCollectionCompletion completion);
    static void cancelSaveTraktorDB();
    static bool isRekordboxDBAvailable();
    static bool canExportToRekordbox(HVXError* error);
    static void reloadRekordboxDBWithCompletionBlock(HVXDJCollectionCompletion completion);
    static void saveRekordboxDBWithCompletionBlock(HVXDJCollectionCompletion completion);
    static void cancelSaveRekordboxDB();

    const QString& path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }

    // Standard fields; a null string is "no value". An empty text, and a tempo, energy level or
    // year of 0 or less, removes the field: no back end writes an empty key or a tempo of 0.
    virtual QString artist() = 0;
    virtual void setArtist(const QString& artist) = 0;
    virtual QString album() = 0;
    virtual void setAlbum(const QString& album) = 0;
    virtual QString title() = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual QString comment() = 0;
    virtual void setComment(const QString& comment) = 0;
    virtual QString genre() = 0;
    virtual void setGenre(const QString& genre) = 0;
    virtual QString initialKey() = 0;
    virtual void setInitialKey(const QString& initialKey) = 0;
    virtual QString modifiedBy() = 0;
    virtual void setModifiedBy(const QString& modifiedBy) = 0;
    virtual QString grouping() = 0;
    virtual void setGrouping(const QString& grouping) = 0;
    virtual qint64 year() = 0;
    virtual void setYear(qint64 year) = 0;
    virtual qint64 tempo() = 0;
    virtual void setTempo(qint64 tempo) = 0;
    virtual qint64 energyLevel() = 0;
    virtual void setEnergyLevel(qint64 energyLevel) = 0;

    // Comments.
    virtual QList<HVXTagComment> allComments();
    // No back end writes a comment object; logged and ignored.
    virtual void setCommentWithComment(const HVXTagComment& comment);
    // False for back ends without the two comment deletions below (they only log).
    virtual bool canDeleteExtraneousComments() { return false; }
    virtual void deleteExtraneousComments();
    virtual void deleteID3v1Comment();

    // Artwork.
    virtual bool supportsImages();
    virtual bool hasImages();
    virtual bool hasOriginalImage();
    virtual bool hasCustomizedImage();
    virtual QImage originalImage();
    virtual QImage customizedImage();
    virtual QList<HVXTagImage> allImages();
    virtual void setAllImages(const QList<HVXTagImage>& images);
    virtual bool replaceOriginalImage(const QImage& image);
    virtual void backupOriginalImageAndSetCustomImage(const QImage& image);
    virtual void restoreOriginalImage();
    QImage primaryImage();
    QList<HVXTagImage> images() { return allImages(); }
    void replaceImage(const QImage& image) { replaceOriginalImage(image); }

    // Custom properties: stored here; the back ends read and write the file.
    virtual std::shared_ptr<HVXTagKey> hvxKey() { return m_hvxKey; }
    virtual void setHvxKey(std::shared_ptr<HVXTagKey> key) { m_hvxKey = std::move(key); }
    virtual std::shared_ptr<HVXTagEnergy> hvxEnergy() { return m_hvxEnergy; }
    virtual void setHvxEnergy(std::shared_ptr<HVXTagEnergy> energy) {
        m_hvxEnergy = std::move(energy);
    }
    virtual std::shared_ptr<HVXTagBeatGrid> hvxBeatGrid() { return m_hvxBeatGrid; }
    virtual void setHvxBeatGrid(std::shared_ptr<HVXTagBeatGrid> grid) {
        m_hvxBeatGrid = std::move(grid);
    }
    virtual std::shared_ptr<HVXTagCuePoints> hvxCuePoints() { return m_hvxCuePoints; }
    virtual void setHvxCuePoints(std::shared_ptr<HVXTagCuePoints> cuePoints) {
        m_hvxCuePoints = std::move(cuePoints);
    }
    virtual std::shared_ptr<HVXTagLustrafy> hvxLustrafy() { return m_hvxLustrafy; }
    virtual void setHvxLustrafy(std::shared_ptr<HVXTagLustrafy> record) {
        m_hvxLustrafy = std::move(record);
    }

    // Serato cues (stored by the back ends).
    virtual HVXTagCuePointList seratoCuePoints() { return m_seratoCuePoints; }
    virtual void setSeratoCuePoints(const HVXTagCuePointList& cuePoints);

    // DJ collections: the getters ask the shared databases anew and keep the last answer; the
    // setters queue a list unless it is the very list object already stored. A getter's empty
    // answer may come from a collection that could not be read: a request that must not replace
    // the DJ's own cue points says so (Keep), and the export run checks the collection it writes.
    void setExistingCollectionCues(HVXDJExistingCues existingCues) {
        m_existingCollectionCues = existingCues;
    }
    HVXTagCuePointList traktorCuePoints();
    virtual void setTraktorCuePoints(const HVXTagCuePointList& cuePoints);
    HVXTagCuePointList rekordboxHotCuePoints();
    void setRekordboxHotCuePoints(const HVXTagCuePointList& cuePoints);
    HVXTagCuePointList rekordboxMemoryCuePoints();
    void setRekordboxMemoryCuePoints(const HVXTagCuePointList& cuePoints);
    void setRekordboxHotAndMemoryCuePoints(const HVXTagCuePointList& cuePoints);
    bool isInTraktorDB();
    bool isInRekordboxDB();

    // Presence flags.
    virtual bool hasSeratoMetadata();
    virtual bool hasTraktorMetadata();
    virtual bool hasID3v1Tag() = 0;
    virtual bool hasID3v2Tag() = 0;
    virtual bool readOnly() = 0;
    bool shouldStripID3v1Tag() const { return m_shouldStripID3v1Tag; }
    void setShouldStripID3v1Tag(bool strip) { m_shouldStripID3v1Tag = strip; }
    virtual bool requiresSaving() { return false; }

    // Writes the file. The base refuses a tag whose file cannot be written and otherwise writes
    // nothing and answers true; every back end calls it first.
    virtual bool save(HVXError* error);

    // Copies the seven standard values, and the pictures when both sides have them. Saves nothing.
    void copyValuesFromTag(HVXTag& source);
    QString description();

protected:
    HVXTag() = default;
    // Logs the line of an operation that this back end does not provide.
    static void logAbstract(const char* operation);
    // Stores the save failure (code 1, this tag under HVXTagErrorFailingTagKey), its message
    // naming the file and the reason (a generic one when none is given).
    void setSaveError(HVXError* error, const QString& reason = QString());
    // A save refused before anything was written: logs one line naming the file and the reason,
    // stores the save failure and answers false.
    bool refuseSave(const QString& reason, HVXError* error);

    HVXTagCuePointList m_seratoCuePoints;

private:
    QString m_path;
    bool m_shouldStripID3v1Tag = false;
    HVXTagCuePointList m_traktorCuePoints;
    HVXTagCuePointList m_rekordboxHotCuePoints;
    HVXTagCuePointList m_rekordboxMemoryCuePoints;
    HVXDJExistingCues m_existingCollectionCues = HVXDJExistingCues::Replace;
    std::shared_ptr<HVXTagKey> m_hvxKey;
    std::shared_ptr<HVXTagEnergy> m_hvxEnergy;
    std::shared_ptr<HVXTagBeatGrid> m_hvxBeatGrid;
    std::shared_ptr<HVXTagCuePoints> m_hvxCuePoints;
    std::shared_ptr<HVXTagLustrafy> m_hvxLustrafy;
};

Q_DECLARE_METATYPE(std::shared_ptr<HVXTag>)

// Whether the lower-cased extension of path is one of types.
bool HVXTagPathHasType(const QString& path, const QStringList& types);
