#pragma once
/*
 * TagItem: the snapshot of one audio file's tag fields that the application shows and edits.
 *
 * Fields (Qt properties, each with a change signal): name, artist, album, genre, grouping, key
 * (texts, null when absent), year, energy, bpm (integers, 0 when absent), comments, and the flags
 * hasID3v1, hasID3v2, hasSerato, hasTraktor; firstComment (changes with comments) and bitrate
 * are read-only.
 *
 * Loading (loadTags, once per item): the store's copy of the tags in the file's song when the
 * song's tagUpdateDate is at or after the file's modification time (both in the store's
 * millisecond precision) and its title and artist are not the stand-ins a song shows for a file
 * without them (the file name's parts, unknownArtist()); otherwise the file's tag, opened
 * read-only, after which the song, when there is one and a tag was read, gets the snapshot through
 * update(). A file whose tag cannot be read leaves the snapshot empty, with one log line; the item
 * is loaded in every case.
 * - The song is the one handed in, else the store's song for the path (never with ignoreSong).
 *   Song look-ups, reads and updates run on the main thread: a load on another thread reaches it
 *   through the foundation's blocking hop, and a load given up at termination reads nothing more.
 *   A load handed the song's store copy with the song (TagItemStoreCopy) reads the copy handed.
 * - Concurrent first loads are guarded: one loads, the others wait for it. The main thread,
 *   while it waits, runs the loader's hops itself, so it never waits on the loading queue.
 * - Getters of the fourteen fields load first (on the calling thread); setters only store, on
 *   the main thread, and signal when the value changed. loadTags fills fields without signals.
 *
 * update(song) copies the snapshot into a song (main thread): texts name, artist and album only
 * when present; genre, grouping and key also when absent; year clamped to 0..9999, energy to
 * 0..10, bpm to the 16-bit range; the flags; the comment archive (TagCommentArchive.h); the
 * bitrate (an item without one has it computed off the main thread and stored into the song
 * later); tagUpdateDate is stamped now. Only attributes whose value differs are set.
 *
 * updateWithTag(tag) takes the fields of an open tag on the main thread, through the setters of
 * the fields that differ, and marks the item loaded.
 *
 * saveTagChangesForDataSong opens the file's tag for writing, lets the block change it and saves
 * it; only a successful save refreshes the item (updateWithTag) and the song (update). A failure
 * answers false with an error (HVXTagErrorDomain 1) whose message names the reason, and changes
 * nothing. A file that is no longer the one the fields were read from (another file put in its
 * place, its size or modification time changed) is refused without being opened, as is one that
 * cannot be opened; both are logged here, the tag layer logs its own refusals.
 *
 * bitrate: the stored value; else the bitrate song's (or, without ignoreSong, the store's song
 * for the path), kept from then on; without one, 0 at once and the audio file is measured on a
 * pool thread, after which bitrateChanged is emitted once on the main thread with the value.
 * Until then a song that comes (the bitrate song set, a song stored for the path) answers for the
 * file, and a song given to update() keeps its own until its file is measured under the path it
 * has then. A file is measured once at a time for the item.
 */
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/foundation/HVXError.h"
#include "tags/HVXTagComment.h"

class HVXDatabase;
class HVXDataSong;
class HVXTag;

// The fourteen fields of a snapshot.
struct TagItemFields {
    QString name;
    QString artist;
    QString album;
    QString genre;
    QString grouping;
    QString key;
    qint64 year = 0;
    qint64 energy = 0;
    qint64 bpm = 0;
    QList<HVXTagComment> comments;
    bool hasID3v1 = false;
    bool hasID3v2 = false;
    bool hasSerato = false;
    bool hasTraktor = false;

    static TagItemFields fromTag(HVXTag& tag);
    // The store's copy in a song; comments as they are when the song has no archive.
    static TagItemFields fromSong(const HVXDataSong& song);
};

// The store's copy of a song's tags as a load weighs it against the file, read where the song may
// be read (the main thread). Handed to a load running elsewhere, it spares that load its hop to the
// main thread.
struct TagItemStoreCopy {
    QDateTime storedAt;                   // the song's tagUpdateDate
    std::optional<TagItemFields> fields;  // none when the song's tags were never stored

    static TagItemStoreCopy of(const HVXDataSong& song);
};

// What tells one state of a file from another: the same device and inode, size and time.
struct TagItemFileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    bool operator==(const TagItemFileIdentity&) const = default;

    // None when the path names nothing or no regular file.
    static std::optional<TagItemFileIdentity> ofFile(const QString& path);
};

class TagItem : public QObject, public std::enable_shared_from_this<TagItem> {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString artist READ artist WRITE setArtist NOTIFY artistChanged)
    Q_PROPERTY(QString album READ album WRITE setAlbum NOTIFY albumChanged)
    Q_PROPERTY(QString genre READ genre WRITE setGenre NOTIFY genreChanged)
    Q_PROPERTY(QString grouping READ grouping WRITE setGrouping NOTIFY groupingChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(qint64 year READ year WRITE setYear NOTIFY yearChanged)
    Q_PROPERTY(qint64 energy READ energy WRITE setEnergy NOTIFY energyChanged)
    Q_PROPERTY(qint64 bpm READ bpm WRITE setBpm NOTIFY bpmChanged)
    Q_PROPERTY(QList<HVXTagComment> comments READ comments WRITE setComments NOTIFY commentsChanged)
    Q_PROPERTY(bool hasID3v1 READ hasID3v1 WRITE setHasID3v1 NOTIFY hasID3v1Changed)
    Q_PROPERTY(bool hasID3v2 READ hasID3v2 WRITE setHasID3v2 NOTIFY hasID3v2Changed)
    Q_PROPERTY(bool hasSerato READ hasSerato WRITE setHasSerato NOTIFY hasSeratoChanged)
    Q_PROPERTY(bool hasTraktor READ hasTraktor WRITE setHasTraktor NOTIFY hasTraktorChanged)
    Q_PROPERTY(QString firstComment READ firstComment NOTIFY commentsChanged)
    Q_PROPERTY(qint64 bitrate READ bitrate NOTIFY bitrateChanged)

public:
    // Opens a file's tag; tests and benchmarks put a counting or slow opener in place.
    using TagOpener = std::function<std::shared_ptr<HVXTag>(const QString& path, bool readOnly)>;
    static void setTagOpener(TagOpener opener);
    // The artist a song shows while neither its file's tag nor its file name names one.
    static QString unknownArtist();
    // Opens a file's tag through the installed opener, else the tag layer.
    static std::shared_ptr<HVXTag> openTag(const QString& path, bool readOnly);

    // None for a URL with an empty path. An item looks songs up in the database given, else in
    // the shared store.
    static std::shared_ptr<TagItem> itemWithUrl(const QUrl& url, bool ignoreSong,
                                                std::shared_ptr<HVXDatabase> database = nullptr);
    // Use itemWithUrl; public for make_shared.
    TagItem(const QUrl& url, bool ignoreSong, std::shared_ptr<HVXDatabase> database);
    ~TagItem() override;

    const QUrl& url() const { return m_url; }
    const QString& path() const { return m_path; }
    bool ignoreSong() const { return m_ignoreSong; }

    QString name();
    QString artist();
    QString album();
    QString genre();
    QString grouping();
    QString key();
    qint64 year();
    qint64 energy();
    qint64 bpm();
    QList<HVXTagComment> comments();
    bool hasID3v1();
    bool hasID3v2();
    bool hasSerato();
    bool hasTraktor();
    // The first comment's text (empty when it has none); null without comments.
    QString firstComment();
    qint64 bitrate();

    void setName(const QString& name);
    void setArtist(const QString& artist);
    void setAlbum(const QString& album);
    void setGenre(const QString& genre);
    void setGrouping(const QString& grouping);
    void setKey(const QString& key);
    void setYear(qint64 year);
    void setEnergy(qint64 energy);
    void setBpm(qint64 bpm);
    void setComments(const QList<HVXTagComment>& comments);
    void setHasID3v1(bool has);
    void setHasID3v2(bool has);
    void setHasSerato(bool has);
    void setHasTraktor(bool has);
    void setBitrateSong(const std::shared_ptr<HVXDataSong>& song);

    bool hasLoadedTags() const;
    // What a call of loadTags took the snapshot from: nothing when the item was loaded already or
    // meanwhile, or the file could not be read.
    enum class LoadSource { Nothing, StoreCopy, File };
    // Loads once; song, when given, is the file's song, and storeCopy, when given with it, that
    // song's copy read beforehand.
    LoadSource loadTags(const std::shared_ptr<HVXDataSong>& song = nullptr,
                        const std::optional<TagItemStoreCopy>& storeCopy = std::nullopt);
    void update(HVXDataSong& song);
    void updateWithTag(HVXTag& tag);
    // Takes the file as it is now for the one the fields were read from: after a save of this
    // program that left the fields as they are (cue points, custom properties).
    void rememberReadFile();
    bool saveTagChangesForDataSong(const std::shared_ptr<HVXDataSong>& song, HVXError* error,
                                   const std::function<void(HVXTag& tag)>& block);

signals:
    void nameChanged();
    void artistChanged();
    void albumChanged();
    void genreChanged();
    void groupingChanged();
    void keyChanged();
    void yearChanged();
    void energyChanged();
    void bpmChanged();
    void commentsChanged();
    void hasID3v1Changed();
    void hasID3v2Changed();
    void hasSeratoChanged();
    void hasTraktorChanged();
    void bitrateChanged();

private:
    enum class LoadState { Unloaded, Loading, Loaded };

    // The loaded fields, read under the lock.
    TagItemFields loadedFields();
    // One field after loading, copied alone: lists read a field of every row.
    template <class T>
    T loadedField(T TagItemFields::*field);
    // Stores one field and signals when it changed; main thread.
    template <class T>
    void setField(T TagItemFields::*field, const T& value, void (TagItem::*changed)());
    // Loads once. A load from the file copies its fields into the song, when there is one.
    LoadSource loadOnce(const std::shared_ptr<HVXDataSong>& song,
                        const std::optional<TagItemStoreCopy>& storeCopy = std::nullopt);
    // The load proper, run by the one thread that holds the load.
    LoadSource performLoad(const std::shared_ptr<HVXDataSong>& givenSong,
                           const std::optional<TagItemStoreCopy>& storeCopy);
    // Stores loaded fields unless updateWithTag got there first; false then.
    bool commitLoadedFields(const TagItemFields& fields);
    // Outside the store's undo.
    void copyInto(HVXDataSong& song, const TagItemFields& fields);
    void copyFields(HVXDataSong& song, const TagItemFields& fields);
    std::shared_ptr<HVXDataSong> songForPath();
    // Why the file at m_path cannot take a save of the fields read earlier, or an empty string.
    QString saveRefusal();
    void startBitrateComputation();
    static void storeBitrate(HVXDataSong& song, qint64 bitrate);

    const QUrl m_url;
    const QString m_path;
    const bool m_ignoreSong;
    const std::shared_ptr<HVXDatabase> m_database;

    mutable std::mutex m_lock;
    std::condition_variable m_loadFinished;
    LoadState m_loadState = LoadState::Unloaded;
    std::thread::id m_loadingThread;
    TagItemFields m_fields;
    // Unknown while the file is measured; songs given to update() meanwhile receive it.
    std::optional<qint64> m_bitrate;
    bool m_measuringBitrate = false;
    std::weak_ptr<HVXDataSong> m_bitrateSong;
    // The file the fields were read from; none before a load, or when it could not be read.
    std::optional<TagItemFileIdentity> m_readFile;
};
