#pragma once
// One song of the library: its file, tag fields, analysis results, segments, cue points,
// waveform and collections.
#include <QList>
#include <QUrl>
#include <functional>
#include <memory>

#include "HVXDataAttributes.h"
#include "platform/managedobjects/HVXManagedObject.h"

class HVXDataCollection;
class HVXDataCuePoint;
class HVXDataSongEnergySegment;
class HVXDataSongKeySegment;
class HVXDataSongWaveform;

class HVXDataSong : public HVXManagedObject {
    Q_OBJECT
    Q_PROPERTY(QString path READ path WRITE setPath)
    Q_PROPERTY(QUrl fileURL READ fileURL WRITE setFileURL)
    Q_PROPERTY(quint32 errorCode READ errorCode WRITE setErrorCode)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString artist READ artist WRITE setArtist)
    Q_PROPERTY(QString key READ key WRITE setKey)
    Q_PROPERTY(float tempo READ tempo WRITE setTempo)
public:
    static QString entityName();

    HVX_ATTRIBUTE(QByteArray, bookmarkData, BookmarkDataValue)
    HVX_ATTRIBUTE(QString, artist, Artist)
    HVX_ATTRIBUTE(QString, album, Album)
    HVX_ATTRIBUTE(QString, name, Name)
    HVX_ATTRIBUTE(QString, comment, Comment)
    HVX_ATTRIBUTE(QString, genre, Genre)
    HVX_ATTRIBUTE(bool, isPersonalized, IsPersonalized)
    // YES until a look at the file finds no picture. A song stored without the flag (by a version
    // that did not keep it) reads YES, so the song list looks at its file once the row shows.
    bool hasArtwork() const;
    void setHasArtwork(bool hasArtwork);
    HVX_ATTRIBUTE(QString, key, Key)
    HVX_ATTRIBUTE(QString, secondKey, SecondKey)
    HVX_ATTRIBUTE(float, tempo, Tempo)
    HVX_ATTRIBUTE(float, pitch, Pitch)
    HVX_ATTRIBUTE(float, energy, Energy)
    HVX_ATTRIBUTE(float, volume, Volume)
    HVX_ATTRIBUTE(qint32, clippedPeakCount, ClippedPeakCount)
    HVX_ATTRIBUTE(QDateTime, analysisDate, AnalysisDate)
    HVX_ATTRIBUTE(QDateTime, modificationDate, ModificationDate)
    HVX_ATTRIBUTE(QDateTime, syncDate, SyncDate)
    HVX_ATTRIBUTE(QString, fingerPrint, FingerPrint)
    HVX_ATTRIBUTE(QString, cloudSyncTrackID, CloudSyncTrackID)
    HVX_ATTRIBUTE(QDateTime, tagUpdateDate, TagUpdateDate)
    HVX_ATTRIBUTE(QString, grouping, Grouping)
    HVX_ATTRIBUTE(QString, tagKey, TagKey)
    HVX_ATTRIBUTE(qint16, tagEnergy, TagEnergy)
    HVX_ATTRIBUTE(qint16, tagTempo, TagTempo)
    HVX_ATTRIBUTE(qint16, year, Year)
    HVX_ATTRIBUTE(bool, hasID3v1, HasID3v1)
    HVX_ATTRIBUTE(bool, hasID3v2, HasID3v2)
    HVX_ATTRIBUTE(bool, hasSerato, HasSerato)
    HVX_ATTRIBUTE(bool, hasTraktor, HasTraktor)
    HVX_ATTRIBUTE(QByteArray, tagComments, TagComments)
    HVX_ATTRIBUTE(qint32, bitrate, Bitrate)
    HVX_ATTRIBUTE(qint16, rating, Rating)

    // volume and clippedPeakCount as of their last change, kept in the song itself so that a
    // count over many songs reads one small block per song instead of looking attributes up.
    struct Loudness {
        float volume = 0.0f;
        qint32 clippedPeakCount = 0;
    };
    const Loudness& loudness() const { return m_loudness; }

    // The beat result (an HVXBeats archive); nullptr when there is none.
    std::shared_ptr<HVXCoding> beats() const { return archivedObject(QStringLiteral("beats")); }
    void setBeats(std::shared_ptr<HVXCoding> beats);

    QList<std::shared_ptr<HVXDataSongKeySegment>> keySegments() const;
    QList<std::shared_ptr<HVXDataSongEnergySegment>> energySegments() const;
    QList<std::shared_ptr<HVXDataCuePoint>> cuePoints() const;
    QList<std::shared_ptr<HVXDataCollection>> collections() const;
    std::shared_ptr<HVXDataSongWaveform> waveform() const;
    void setWaveform(const std::shared_ptr<HVXDataSongWaveform>& waveform);

    // The cue points by time, ascending; cached until the cue points change.
    QList<std::shared_ptr<HVXDataCuePoint>> sortedCuePoints() const;
    // Forgets the cached time order when a cue point's time changes; observers of
    // "sortedCuePoints" hear only of added and removed cue points (they watch times themselves).
    void forgetCuePointOrder() { m_sortedCuePoints.reset(); }

    // The song's file. fileURL resolves the bookmark on every call and, when the file has moved,
    // stores a fresh bookmark outside undo.
    QUrl fileURL() const;
    // fileURL in two steps, for callers that find the file away from the song's thread: the
    // bookmark read in the song's context, then the file it refers to, found on any thread (empty
    // when not found, logged unless the file is missing; moved when found elsewhere).
    QByteArray bookmarkDataInContext() const;
    static QUrl resolvedFileURL(const QByteArray& data, bool* moved);
    void setFileURL(const QUrl& url);
    QString path() const;
    void setPath(const QString& path);
    // The path the bookmark recorded, without resolving it (where the file was when the bookmark
    // was made); kept until the bookmark changes. Read on the song's thread.
    QString recordedPath() const;
    // Stores the bookmark and updates the error code from it.
    void setBookmarkData(const QByteArray& data);
    // Runs block for work on the song's file.
    void performFileAccess(const std::function<void()>& block) const;

    // 0: the file exists; 1: no file; 2 and 3 belong to callers and stick.
    quint32 errorCode() const { return m_errorCode; }
    void setErrorCode(quint32 code) { m_errorCode = code; }
    static quint32 errorCodeIgnoringCacheWithURL(const QUrl& url);
    void updateErrorCode();
    void updateErrorCodeWithBookmark(const QByteArray& data);
    // Tests the file on the calling thread; stores a new code on the main thread.
    void updateErrorCodeAsync();
    quint32 errorCodeByUpdating();

    // Segment editing (key or energy segments of this song), every change undoable through the
    // context. A call that breaks a precondition logs why and returns NO or none.
    bool canSplitSegment(const Pointer& segment, double time) const;
    // The new, later part, or none.
    Pointer splitSegment(const Pointer& segment, double time);
    // Joins two segments of one kind of this song whose gap is under 2.5 s.
    void combineSegments(const QList<Pointer>& segments);
    void getMinimumTime(double* minimum, double* maximum, const QList<Pointer>& segments) const;
    // Moves the boundary between two neighbouring segments (earlier first); returns where it went.
    double moveBoundaryBetweenEnergySegments(const QList<Pointer>& segments, double time);
    // The segment with startTime <= time < endTime; a boundary belongs to the later segment.
    std::shared_ptr<HVXDataSongEnergySegment> energySegmentAtTime(double time) const;
    std::shared_ptr<HVXDataSongKeySegment> keySegmentAtTime(double time) const;

    // Merges the other song's file, tag and analysis values and key segments into this one;
    // reports whether anything changed and whether the key segments were replaced.
    void updateWithSong(const HVXDataSong& other, bool* songUpdated = nullptr,
                        bool* segmentsUpdated = nullptr);

    static bool resolvesBookmarksUsingSecurityScope();
    static void setResolvesBookmarksUsingSecurityScope(bool resolves);

protected:
    void didChangeValueForKey(const QString& key) override;
    void awakeFromFetch() override;
    void awakeFromInsert() override;
    void didReceivePermanentID(const HVXManagedObjectID& temporary) override;

private:
    template <class T>
    QList<std::shared_ptr<T>> related(const QString& key) const;
    bool hasStickyErrorCode() const { return m_errorCode == 2 || m_errorCode == 3; }
    void refreshMovedBookmark(const QUrl& url) const;
    // Tells the path index of the song's store where its bookmark points.
    void fileInPathIndex() const;

    quint32 m_errorCode = 0;
    Loudness m_loudness;
    mutable std::optional<QList<std::shared_ptr<HVXDataCuePoint>>> m_sortedCuePoints;
    mutable std::optional<QString> m_recordedPath;
};
