#pragma once
/*
 * HVXAnalysisFile: one row of the analysis queue, an audio file identified by its bookmark (the
 * foundation's file reference: equal bytes for one unchanged file, so rows compare by them). It
 * carries the row's status, the song the analysis made or found, the song being re-analysed,
 * the collection and playlist the file joins, and the file's tag snapshot, and answers the
 * display values of a song.
 *
 * Rows live on the main thread: their setters assert it, and reading fileURL there refreshes a
 * moved file's bookmark (elsewhere it only resolves). Every property announces its change through
 * its NOTIFY signal, and a change also announces the properties that depend on it.
 */
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class HVXAlbumArtworkKey;
class HVXDataCollection;
class HVXDataSong;
class TagItem;

class HVXAnalysisFile : public QObject, public std::enable_shared_from_this<HVXAnalysisFile> {
    Q_OBJECT
    Q_PROPERTY(QByteArray bookmarkData READ bookmarkData NOTIFY bookmarkDataChanged)
    Q_PROPERTY(QUrl fileURL READ fileURL NOTIFY fileURLChanged)
    Q_PROPERTY(QString path READ path NOTIFY pathChanged)
    Q_PROPERTY(qint64 type READ type NOTIFY typeChanged)
    Q_PROPERTY(qint64 status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(qint64 errorCode READ errorCode WRITE setErrorCode NOTIFY errorCodeChanged)
    Q_PROPERTY(QString statusString READ statusString NOTIFY statusStringChanged)
    Q_PROPERTY(QString statusDescription READ statusDescription NOTIFY statusDescriptionChanged)
    Q_PROPERTY(bool tagItem READ hasTagItem NOTIFY tagItemChanged)
    Q_PROPERTY(QString songTitle READ songTitle NOTIFY songTitleChanged)
    Q_PROPERTY(QString songArtist READ songArtist NOTIFY songArtistChanged)
    Q_PROPERTY(QString album READ album NOTIFY albumChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QString listedName READ listedName NOTIFY listedNameChanged)
    Q_PROPERTY(QString artist READ artist NOTIFY artistChanged)
    Q_PROPERTY(QString listedArtist READ listedArtist NOTIFY listedArtistChanged)
    Q_PROPERTY(bool canBeRated READ canBeRated NOTIFY canBeRatedChanged)
    Q_PROPERTY(QString songKey READ songKey NOTIFY songKeyChanged)
    Q_PROPERTY(float songTempo READ songTempo NOTIFY songTempoChanged)
    Q_PROPERTY(quint32 songEnergy READ songEnergy NOTIFY songEnergyChanged)
    Q_PROPERTY(QString displayedKey READ displayedKey NOTIFY displayedKeyChanged)
    Q_PROPERTY(float displayedTempo READ displayedTempo NOTIFY displayedTempoChanged)
    Q_PROPERTY(quint32 displayedEnergy READ displayedEnergy NOTIFY displayedEnergyChanged)
    Q_PROPERTY(QString key READ key NOTIFY keyChanged)
    Q_PROPERTY(QString secondKey READ secondKey NOTIFY secondKeyChanged)
    Q_PROPERTY(float tempo READ tempo NOTIFY tempoChanged)
    Q_PROPERTY(QDateTime analysisDate READ analysisDate NOTIFY analysisDateChanged)
    Q_PROPERTY(float volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(qint32 clippedPeakCount READ clippedPeakCount NOTIFY clippedPeakCountChanged)
    Q_PROPERTY(qint16 rating READ rating WRITE setRating NOTIFY ratingChanged)
    Q_PROPERTY(bool hasArtwork READ hasArtwork WRITE setHasArtwork NOTIFY hasArtworkChanged)

public:
    enum Status : qint64 {
        Queued = 0,
        Processing = 1,
        Completed = 2,
        Failed = 3,
        Protected = 4,
        TooLong = 5,
    };
    static constexpr qint64 kNotFound = -1;

    // "wav", "mp3", "aif", "aiff", "m4a", "m4p", "mp4", "flac"; the type is the index's group.
    static const QStringList& supportedFileTypes();
    static bool canInitWithFileURL(const QUrl& url);
    // Null for an unsupported file.
    static std::shared_ptr<HVXAnalysisFile> fileWithFileURL(const QUrl& url);

    static bool resolvesBookmarksUsingSecurityScope();
    static void setResolvesBookmarksUsingSecurityScope(bool resolves);

    // Use fileWithFileURL; public for make_shared.
    explicit HVXAnalysisFile(const QUrl& url);
    // A row for stored bookmark bytes (the saved queue); status 0.
    explicit HVXAnalysisFile(const QByteArray& bookmarkData);
    ~HVXAnalysisFile() override;

    const QByteArray& bookmarkData() const { return m_bookmarkData; }
    // Resolves the bookmark; on the main thread a file found at a new place gets a fresh
    // bookmark. Empty when it cannot be resolved.
    QUrl fileURL();
    void setFileURL(const QUrl& url);
    // For frequent display: the recorded path's URL while a file is there, without resolving.
    QUrl fasterFileURL();
    QString path();
    qint64 type();

    qint64 status() const { return m_status; }
    // Ignored once the status is 3.
    void setStatus(qint64 status);
    qint64 errorCode() const { return m_errorCode; }
    void setErrorCode(qint64 code);
    // Why the results of a Completed row are not in its file's tag; empty when they are (or none
    // were to be written).
    const QString& tagWriteFailure() const { return m_tagWriteFailure; }
    void setTagWriteFailure(const QString& reason);
    // A Completed row whose tag was not written says so, and its description says why.
    QString statusString() const;
    // Every text statusString gives, for the width of a column that shows them.
    static QStringList statusStrings();
    QString statusDescription() const;
    static QString errorString();

    const std::shared_ptr<HVXDataSong>& song() const { return m_song; }
    // Also clears the scratch song.
    void setSong(const std::shared_ptr<HVXDataSong>& song);
    const std::shared_ptr<HVXDataSong>& existingSong() const { return m_existingSong; }
    void setExistingSong(const std::shared_ptr<HVXDataSong>& song) { m_existingSong = song; }
    const QString& playlistName() const { return m_playlistName; }
    void setPlaylistName(const QString& name) { m_playlistName = name; }
    const std::shared_ptr<HVXDataCollection>& targetCollection() const {
        return m_targetCollection;
    }
    void setTargetCollection(const std::shared_ptr<HVXDataCollection>& collection) {
        m_targetCollection = collection;
    }
    // A scratch song (in no store) for a file without a song; null once the row has a song.
    std::shared_ptr<HVXDataSong> analysisSong();

    // The artwork protocol: the cropped artwork registers with the shared album artwork cache,
    // which may drop it again; hasArtwork is YES until a look at the file finds none.
    // fullSizeAlbumArtwork reads the file's first picture off the main thread and sets
    // hasArtwork on the main thread.
    HVXAlbumArtworkKey croppedAlbumArtworkKey() const;
    const QImage& croppedAlbumArtwork() const { return m_croppedAlbumArtwork; }
    void setCroppedAlbumArtwork(const QImage& image);
    bool hasArtwork() const { return m_hasArtwork; }
    void setHasArtwork(bool hasArtwork);
    QImage fullSizeAlbumArtwork();
    static QImage croppedAlbumArtworkFromFullSizeArtwork(const QImage& image);

    // The file's tag snapshot; a missing one starts loading on the tag loading queue and arrives
    // later on the main thread.
    std::shared_ptr<TagItem> tagItem();
    bool hasTagItem() const { return bool(m_tagItem); }
    // Stores without announcing.
    void setTagItem(const std::shared_ptr<TagItem>& item) { m_tagItem = item; }
    const QUrl& tagItemUpdateURL() const { return m_tagItemUpdateURL; }

    // Runs the block; with the class switch on, only when the row has a file.
    void performFileAccess(const std::function<void()>& block);

    QString songTitle();
    QString songArtist();
    QString album();
    QString name() { return listedName(); }
    QString artist() { return listedArtist(); }
    QString listedName();
    QString listedArtist();
    bool canBeRated() const { return bool(m_song); }
    QString songKey() const;
    float songTempo() const;
    quint32 songEnergy() const;
    QString displayedKey() const { return songKey(); }
    float displayedTempo() const { return songTempo(); }
    quint32 displayedEnergy() const { return songEnergy(); }
    QString key() const;
    QString secondKey() const;
    float tempo() const;
    QDateTime analysisDate() const;
    float volume() const;
    qint32 clippedPeakCount() const;
    qint16 rating() const;
    void setRating(qint16 rating);

    // Equal bookmark bytes.
    bool isEqual(const HVXAnalysisFile& other) const;
    size_t hash() const;

signals:
    void bookmarkDataChanged();
    void fileURLChanged();
    void pathChanged();
    void typeChanged();
    void statusChanged();
    void errorCodeChanged();
    void statusStringChanged();
    void statusDescriptionChanged();
    void tagItemChanged();
    void songTitleChanged();
    void songArtistChanged();
    void albumChanged();
    void nameChanged();
    void listedNameChanged();
    void artistChanged();
    void listedArtistChanged();
    void canBeRatedChanged();
    void songKeyChanged();
    void songTempoChanged();
    void songEnergyChanged();
    void displayedKeyChanged();
    void displayedTempoChanged();
    void displayedEnergyChanged();
    void keyChanged();
    void secondKeyChanged();
    void tempoChanged();
    void analysisDateChanged();
    void volumeChanged();
    void clippedPeakCountChanged();
    void ratingChanged();
    void hasArtworkChanged();

private:
    // Emits the NOTIFY signal of the property and of everything that depends on it; a
    // "song.<key>" source announces the song-derived properties.
    void announce(const QString& key);
    void setBookmarkData(const QByteArray& data);
    void adoptTagItem(const std::shared_ptr<TagItem>& item);

    QString m_fileURLUpdatePath;
    QString m_cachedURLPath;
    QUrl m_cachedURL;
    QByteArray m_bookmarkData;
    std::shared_ptr<HVXDataSong> m_song;
    QMetaObject::Connection m_songConnection;
    std::shared_ptr<HVXDataSong> m_existingSong;
    QString m_playlistName;
    qint64 m_status = Queued;
    qint64 m_errorCode = 0;
    QString m_tagWriteFailure;
    std::shared_ptr<HVXDataCollection> m_targetCollection;
    std::shared_ptr<HVXDataSong> m_analysisSong;
    std::shared_ptr<TagItem> m_tagItem;
    QUrl m_tagItemUpdateURL;
    QImage m_croppedAlbumArtwork;
    bool m_hasArtwork = true;
};
