/*
 * Holds the tag fields of one audio file in memory, loads them at first use and carries them
 * between file, item and song. A getter goes through loadOnce, where one thread runs performLoad
 * and the others wait; the fields come from the song's stored copy when that is current, otherwise
 * from the file. saveTagChangesForDataSong opens the tag afresh, lets the caller change it, saves
 * it and passes the result to the item and the song. m_lock guards the shared state and is
 * released before signals and hops to the main thread, whose handlers may take it again. Songs are
 * read and changed on the main thread.
 */
#include "TagItem.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <thread>

#include "TagCommentArchive.h"
#include "TagItemBitrate.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tags/HVXTag.h"
#include "tags/HVXTagPathNames.h"

namespace {

// Bounds how long the waiting main thread sleeps before it looks for hops again; a queued hop does
// not signal m_loadFinished, so an open-ended wait could block the loader.
constexpr std::chrono::milliseconds kMainWaitSlice{1};

std::mutex g_openerLock;
TagItem::TagOpener g_opener;

// False means that the application is terminating and the block was not run, so results the block
// should have filled in must not be used.
bool onMainThread(const std::function<void()>& block) {
    return HVXDispatchQueue::mainSyncUnlessTerminating(block);
}

// A null text is an absent field and an empty one a field without content; plain comparison takes
// them as equal, and setField would then drop the change.
bool sameValue(const QString& a, const QString& b) { return a == b && a.isNull() == b.isNull(); }
bool sameValue(const QList<HVXTagComment>& a, const QList<HVXTagComment>& b) {
    return TagCommentArchive::sameComments(a, b);
}
template <class T>
bool sameValue(const T& a, const T& b) {
    return a == b;
}

// Whether the store's copy, taken at tagUpdateDate, is at least as new as the file, both in
// milliseconds, the precision the store keeps its dates in.
bool storeCopyIsCurrent(const QDateTime& tagUpdateDate, const QString& path) {
    if (!tagUpdateDate.isValid()) return false;
    struct stat status {};
    // A failed stat answers no, which sends performLoad on to the file itself instead of trusting
    // a copy it cannot date.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        HVXLog(QStringLiteral("Unable to get attributes of item at %1: %2")
                   .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // The remainder below a millisecond is cut off: 100 s and 250999999 ns give 100250, so a copy
    // stored at 100250 still counts as current.
    const qint64 modified =
        qint64(status.st_mtim.tv_sec) * 1000 + qint64(status.st_mtim.tv_nsec) / 1000000;
    return tagUpdateDate.toMSecsSinceEpoch() >= modified;
}

// A song whose file names no title or artist shows the file name's parts instead (the artist
// "Unknown" when the name has none), and keeps them when its tags are copied in. A store copy
// holding such a text cannot tell it from a tag that says the same, so the file is read then:
// the stand-in would otherwise be shown, and saved, as the file's own.
bool storeCopyMayHoldStandIns(const TagItemFields& copy, const QString& path) {
    const QString shownPath = HVXFilePath::displayText(path);
    const QString pathName = HVXTagNameFromPath(shownPath);
    const QString pathArtist = HVXTagArtistFromPath(shownPath);
    const auto standsIn = [](const QString& text, const QString& standIn) {
        // Empty texts are left out, because an empty stored artist would otherwise match a file
        // name that yields no artist.
        return !text.isEmpty() && text == standIn;
    };
    return standsIn(copy.name, pathName) || standsIn(copy.artist, pathArtist) ||
           standsIn(copy.artist, TagItem::unknownArtist());
}

// The file's access window: with security-scoped bookmarks on, reading needs a reachable file.
bool canAccess(const QUrl& url) {
    // Without security scope the answer is yes even for a missing file; that shows up later, when
    // the tag is opened.
    if (!HVXDataSong::resolvesBookmarksUsingSecurityScope() ||
        HVXFilePath::exists(url.toLocalFile()))
        return true;
    HVXLog(QStringLiteral("could not access: %1").arg(url.toString()));
    return false;
}

// Limits the value before it is narrowed: 70000 becomes 32767 as a qint16, where a bare cast would
// wrap to 4464.
template <class T>
T clamped(qint64 value, qint64 minimum, qint64 maximum) {
    return T(qBound(minimum, value, maximum));
}

}  // namespace

// Device, inode, size and modification time together tell one state of a file from another. A file
// replaced by renaming another over it differs in its inode even if size and date agree. The time
// is kept in nanoseconds, so two writes within one millisecond can still differ; anything but a
// regular file has no identity.
std::optional<TagItemFileIdentity> TagItemFileIdentity::ofFile(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return TagItemFileIdentity{
        quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
        qint64(status.st_mtim.tv_sec) * 1000000000 + qint64(status.st_mtim.tv_nsec)};
}

// Takes the values as the tag gives them; limits are applied only when copyFields writes them to a
// song.
TagItemFields TagItemFields::fromTag(HVXTag& tag) {
    TagItemFields fields;
    fields.name = tag.title();
    fields.artist = tag.artist();
    fields.album = tag.album();
    fields.genre = tag.genre();
    fields.grouping = tag.grouping();
    fields.key = tag.initialKey();
    fields.year = tag.year();
    fields.energy = tag.energyLevel();
    fields.bpm = tag.tempo();
    fields.comments = tag.allComments();
    fields.hasID3v1 = tag.hasID3v1Tag();
    fields.hasID3v2 = tag.hasID3v2Tag();
    fields.hasSerato = tag.hasSeratoMetadata();
    fields.hasTraktor = tag.hasTraktorMetadata();
    return fields;
}

// The counterpart of copyFields: key, energy and tempo come from the song's tag attributes. It
// reads a managed object, so performLoad calls it by way of TagItemStoreCopy::of on the main
// thread.
TagItemFields TagItemFields::fromSong(const HVXDataSong& song) {
    TagItemFields fields;
    fields.name = song.name();
    fields.artist = song.artist();
    fields.album = song.album();
    fields.genre = song.genre();
    fields.grouping = song.grouping();
    fields.key = song.tagKey();
    fields.year = song.year();
    fields.energy = song.tagEnergy();
    fields.bpm = song.tagTempo();
    const QByteArray archive = song.tagComments();
    // Empty bytes are not valid CBOR; without this check a song that never stored comments would
    // log an unreadable archive.
    if (!archive.isEmpty()) fields.comments = TagCommentArchive::unarchivedComments(archive);
    fields.hasID3v1 = song.hasID3v1();
    fields.hasID3v2 = song.hasID3v2();
    fields.hasSerato = song.hasSerato();
    fields.hasTraktor = song.hasTraktor();
    return fields;
}

std::shared_ptr<HVXTag> TagItem::openTag(const QString& path, bool readOnly) {
    TagOpener opener;
    {
        std::lock_guard guard(g_openerLock);
        // The opener is copied out and called after the lock is released, so a slow file does not
        // hold up other openings and the opener itself may call setTagOpener.
        opener = g_opener;
    }
    return opener ? opener(path, readOnly) : HVXTag::tagAtPath(path, readOnly);
}

void TagItem::setTagOpener(TagOpener opener) {
    std::lock_guard guard(g_openerLock);
    g_opener = std::move(opener);
}

// Translated at each call. storeCopyMayHoldStandIns compares stored artists with this text, so it
// has to match the one shown for songs without an artist.
QString TagItem::unknownArtist() { return QObject::tr("Unknown"); }

std::shared_ptr<TagItem> TagItem::itemWithUrl(const QUrl& url, bool ignoreSong,
                                              std::shared_ptr<HVXDatabase> database) {
    // A URL that is not a local file has no path to read, so callers must be ready for a null
    // item.
    if (url.toLocalFile().isEmpty()) return nullptr;
    return std::make_shared<TagItem>(url, ignoreSong, std::move(database));
}

TagItem::TagItem(const QUrl& url, bool ignoreSong, std::shared_ptr<HVXDatabase> database)
    : m_url(url),
      m_path(url.toLocalFile()),
      m_ignoreSong(ignoreSong),
      m_database(std::move(database)) {}

TagItem::~TagItem() = default;

TagItemFields TagItem::loadedFields() {
    // loadTags takes m_lock itself and so must run before the guard. The copy under one lock is a
    // consistent set, which separate getter calls would not promise.
    loadTags();
    std::lock_guard guard(m_lock);
    return m_fields;
}

// Serves the getters below: the member pointer names the field to copy out. The first call on an
// item may block while the file is read.
template <class T>
T TagItem::loadedField(T TagItemFields::*field) {
    loadTags();
    std::lock_guard guard(m_lock);
    return m_fields.*field;
}

QString TagItem::name() { return loadedField(&TagItemFields::name); }
QString TagItem::artist() { return loadedField(&TagItemFields::artist); }
QString TagItem::album() { return loadedField(&TagItemFields::album); }
QString TagItem::genre() { return loadedField(&TagItemFields::genre); }
QString TagItem::grouping() { return loadedField(&TagItemFields::grouping); }
QString TagItem::key() { return loadedField(&TagItemFields::key); }
qint64 TagItem::year() { return loadedField(&TagItemFields::year); }
qint64 TagItem::energy() { return loadedField(&TagItemFields::energy); }
qint64 TagItem::bpm() { return loadedField(&TagItemFields::bpm); }
QList<HVXTagComment> TagItem::comments() { return loadedField(&TagItemFields::comments); }
bool TagItem::hasID3v1() { return loadedField(&TagItemFields::hasID3v1); }
bool TagItem::hasID3v2() { return loadedField(&TagItemFields::hasID3v2); }
bool TagItem::hasSerato() { return loadedField(&TagItemFields::hasSerato); }
bool TagItem::hasTraktor() { return loadedField(&TagItemFields::hasTraktor); }

// Null means that the file has no comments; a first comment without a text gives an empty text
// that is not null.
QString TagItem::firstComment() {
    const QList<HVXTagComment> all = comments();
    if (all.isEmpty()) return {};
    const QString text = all.first().comment();
    return text.isNull() ? QStringLiteral("") : text;
}

// Stores a value and announces it only if it differs. The guard ends before the signal, because a
// handler will often call a getter, which takes m_lock again.
template <class T>
void TagItem::setField(T TagItemFields::*field, const T& value, void (TagItem::*changed)()) {
    {
        std::lock_guard guard(m_lock);
        if (sameValue(m_fields.*field, value)) return;
        m_fields.*field = value;
    }
    emit(this->*changed)();
}

void TagItem::setName(const QString& name) {
    setField(&TagItemFields::name, name, &TagItem::nameChanged);
}
void TagItem::setArtist(const QString& artist) {
    setField(&TagItemFields::artist, artist, &TagItem::artistChanged);
}
void TagItem::setAlbum(const QString& album) {
    setField(&TagItemFields::album, album, &TagItem::albumChanged);
}
void TagItem::setGenre(const QString& genre) {
    setField(&TagItemFields::genre, genre, &TagItem::genreChanged);
}
void TagItem::setGrouping(const QString& grouping) {
    setField(&TagItemFields::grouping, grouping, &TagItem::groupingChanged);
}
void TagItem::setKey(const QString& key) {
    setField(&TagItemFields::key, key, &TagItem::keyChanged);
}
void TagItem::setYear(qint64 year) { setField(&TagItemFields::year, year, &TagItem::yearChanged); }
void TagItem::setEnergy(qint64 energy) {
    setField(&TagItemFields::energy, energy, &TagItem::energyChanged);
}
void TagItem::setBpm(qint64 bpm) { setField(&TagItemFields::bpm, bpm, &TagItem::bpmChanged); }
void TagItem::setComments(const QList<HVXTagComment>& comments) {
    setField(&TagItemFields::comments, comments, &TagItem::commentsChanged);
}
void TagItem::setHasID3v1(bool has) {
    setField(&TagItemFields::hasID3v1, has, &TagItem::hasID3v1Changed);
}
void TagItem::setHasID3v2(bool has) {
    setField(&TagItemFields::hasID3v2, has, &TagItem::hasID3v2Changed);
}
void TagItem::setHasSerato(bool has) {
    setField(&TagItemFields::hasSerato, has, &TagItem::hasSeratoChanged);
}
void TagItem::setHasTraktor(bool has) {
    setField(&TagItemFields::hasTraktor, has, &TagItem::hasTraktorChanged);
}

void TagItem::setBitrateSong(const std::shared_ptr<HVXDataSong>& song) {
    std::lock_guard guard(m_lock);
    m_bitrateSong = song;
}

// Also false while a load is under way; true says that loading has ended, not that a tag could be
// read.
bool TagItem::hasLoadedTags() const {
    std::lock_guard guard(m_lock);
    return m_loadState == LoadState::Loaded;
}

// A song without a valid update date gives a copy without fields, which makes performLoad turn to
// the file.
TagItemStoreCopy TagItemStoreCopy::of(const HVXDataSong& song) {
    if (!song.tagUpdateDate().isValid()) return {};
    return {song.tagUpdateDate(), TagItemFields::fromSong(song)};
}

TagItem::LoadSource TagItem::loadTags(const std::shared_ptr<HVXDataSong>& song,
                                      const std::optional<TagItemStoreCopy>& storeCopy) {
    return loadOnce(song, storeCopy);
}

// Lets one caller load while the others wait for it. Only the caller that did the work gets a
// source other than Nothing, which is how update knows whether the song already has the fields. A
// load that failed ends as Loaded too, with the fields left as they were, so it is not tried again
// at each getter.
TagItem::LoadSource TagItem::loadOnce(const std::shared_ptr<HVXDataSong>& song,
                                      const std::optional<TagItemStoreCopy>& storeCopy) {
    {
        std::unique_lock guard(m_lock);
        if (m_loadState == LoadState::Loaded) return LoadSource::Nothing;
        if (m_loadState == LoadState::Loading) {
            // The loader itself, back here through a change it announced, takes what it has.
            if (m_loadingThread == std::this_thread::get_id()) return LoadSource::Nothing;
            const auto loaded = [this] { return m_loadState == LoadState::Loaded; };
            if (!HVXDispatchQueue::isMainThread()) {
                // A worker can simply sleep here, since the main thread stays free to serve the
                // loader's hops.
                m_loadFinished.wait(guard, loaded);
                return LoadSource::Nothing;
            }
            // The main thread runs the loader's hops while it waits, so neither waits forever.
            while (!loaded()) {
                // The blocks run next may set fields or read the bitrate, both of which take
                // m_lock, so it cannot be held across them.
                guard.unlock();
                HVXDispatchQueue::runWaitingMainBlocks();
                guard.lock();
                m_loadFinished.wait_for(guard, kMainWaitSlice, loaded);
            }
            return LoadSource::Nothing;
        }
        m_loadState = LoadState::Loading;
        m_loadingThread = std::this_thread::get_id();
    }
    // Runs without m_lock: it reads the file, hops to the main thread and locks again to commit
    // the fields.
    const LoadSource source = performLoad(song, storeCopy);
    {
        std::lock_guard guard(m_lock);
        m_loadState = LoadState::Loaded;
        m_loadingThread = {};
    }
    m_loadFinished.notify_all();
    return source;
}

TagItem::LoadSource TagItem::performLoad(const std::shared_ptr<HVXDataSong>& givenSong,
                                         const std::optional<TagItemStoreCopy>& givenCopy) {
    std::shared_ptr<HVXDataSong> song = givenSong;
    TagItemStoreCopy storeCopy;
    // With both given the hop to the main thread is spared. A copy without its song is not used,
    // as it is taken anew from the song found for the path.
    if (song && givenCopy) {
        storeCopy = *givenCopy;
    } else {
        const bool reached = onMainThread([&] {
            if (!song && !m_ignoreSong) song = songForPath();
            if (song) storeCopy = TagItemStoreCopy::of(*song);
        });
        if (!reached) return LoadSource::Nothing;
    }
    // The file's date is read here, off the main thread when the load is.
    rememberReadFile();
    if (storeCopy.fields && storeCopyIsCurrent(storeCopy.storedAt, m_path) &&
        !storeCopyMayHoldStandIns(*storeCopy.fields, m_path)) {
        const bool taken = canAccess(m_url) && commitLoadedFields(*storeCopy.fields);
        return taken ? LoadSource::StoreCopy : LoadSource::Nothing;
    }
    if (!HVXTag::canInitWithPath(m_path) || !canAccess(m_url)) return LoadSource::Nothing;
    const std::shared_ptr<HVXTag> tag = openTag(m_path, true);
    if (!tag) {
        HVXLog(QStringLiteral("Unable to read the tag of %1").arg(m_path));
        return LoadSource::Nothing;
    }
    // The fields are taken from the tag once, so that the item and the song are given the same
    // values.
    const TagItemFields fields = TagItemFields::fromTag(*tag);
    commitLoadedFields(fields);
    if (song) onMainThread([&] { copyInto(*song, fields); });
    return LoadSource::File;
}

// Fills in the fields without change signals, unlike updateWithTag; callers that asked for a value
// get it from the getter that started the load.
bool TagItem::commitLoadedFields(const TagItemFields& fields) {
    std::lock_guard guard(m_lock);
    // updateWithTag during the load has the newer values.
    if (m_loadState != LoadState::Loading) return false;
    m_fields = fields;
    return true;
}

// The item's own database comes before the shared one. Null when there is no database or it has no
// song for the path.
std::shared_ptr<HVXDataSong> TagItem::songForPath() {
    const std::shared_ptr<HVXDatabase> database =
        m_database ? m_database : HVXDatabase::sharedDatabase();
    return database ? database->songWithPath(m_path) : nullptr;
}

void TagItem::update(HVXDataSong& song) {
    // shared_from_this needs a song owned by a shared_ptr; the load keeps this reference while the
    // file is read.
    const auto shared = std::static_pointer_cast<HVXDataSong>(song.shared_from_this());
    // A load from the file has copied its fields into the song.
    if (loadOnce(shared) == LoadSource::File) return;
    // loadedFields is called inside the hop, so changes made to the item before the block runs
    // still reach the song.
    onMainThread([&] { copyInto(song, loadedFields()); });
}

// Has to run on the main thread; its callers make the hop.
void TagItem::copyInto(HVXDataSong& song, const TagItemFields& fields) {
    // A song deleted while its file was read takes nothing: its store may be closed since.
    if (song.isDeleted()) return;
    // The store mirrors the file here: no step of the user's undo.
    HVXManagedObjectContext::performWithoutUndo(song.managedObjectContext(),
                                                [&] { copyFields(song, fields); });
}

void TagItem::copyFields(HVXDataSong& song, const TagItemFields& fields) {
    // Present texts only: a file without a title keeps the song's name.
    if (!fields.name.isEmpty() && fields.name != song.name()) song.setName(fields.name);
    // Genre, grouping and key below are treated differently: a tag without artist and genre leaves
    // the song's artist alone but empties its genre. Each setter is called only for a real
    // difference, so an unchanged song announces nothing.
    if (!fields.artist.isEmpty() && fields.artist != song.artist()) song.setArtist(fields.artist);
    if (!fields.album.isEmpty() && fields.album != song.album()) song.setAlbum(fields.album);
    // Out-of-range values are pulled to the nearest limit: a year of 20245 is stored as 9999, a
    // negative one as 0.
    const auto year = clamped<qint16>(fields.year, 0, 9999);
    if (year != song.year()) song.setYear(year);
    if (fields.genre != song.genre()) song.setGenre(fields.genre);
    if (fields.grouping != song.grouping()) song.setGrouping(fields.grouping);
    if (fields.key != song.tagKey()) song.setTagKey(fields.key);
    // An energy of 12 in the file becomes 10. The comparison uses the limited value, otherwise
    // such a file would change the song at each copy.
    const auto energy = clamped<qint16>(fields.energy, 0, 10);
    if (energy != song.tagEnergy()) song.setTagEnergy(energy);
    const auto tempo = clamped<qint16>(fields.bpm, INT16_MIN, INT16_MAX);
    if (tempo != song.tagTempo()) song.setTagTempo(tempo);
    if (fields.hasID3v1 != song.hasID3v1()) song.setHasID3v1(fields.hasID3v1);
    if (fields.hasID3v2 != song.hasID3v2()) song.setHasID3v2(fields.hasID3v2);
    if (fields.hasSerato != song.hasSerato()) song.setHasSerato(fields.hasSerato);
    if (fields.hasTraktor != song.hasTraktor()) song.setHasTraktor(fields.hasTraktor);
    std::optional<qint64> bitrate;
    {
        // Copied out under the lock and stored after it, as the song's change signal may lead back
        // to bitrate(), which locks too.
        std::lock_guard guard(m_lock);
        bitrate = m_bitrate;
    }
    // A bitrate not known yet reaches the song once its file is measured; until then the song
    // keeps its own.
    if (bitrate)
        storeBitrate(song, *bitrate);
    else
        TagItemBitrate::storeIntoSongLater(song);
    // Comparing the archived bytes spares decoding the stored ones; the same comments are encoded
    // the same way, so they cause no change.
    const QByteArray archive = TagCommentArchive::archivedComments(fields.comments);
    if (archive != song.tagComments()) song.setTagComments(archive);
    // Set even if no field differed: it records when song and file last agreed. With a file
    // modified at 12:00 and this date at 12:05, the next load can use the store copy.
    song.setTagUpdateDate(QDateTime::currentDateTimeUtc());
}

// Called before the file is read, so a change made during the reading makes the identity outdated
// and saveRefusal notices it. The stat call stays outside the lock; a missing file clears the
// remembered identity.
void TagItem::rememberReadFile() {
    const std::optional<TagItemFileIdentity> identity = TagItemFileIdentity::ofFile(m_path);
    std::lock_guard guard(m_lock);
    m_readFile = identity;
}

// An empty text allows the save. An item that remembers no identity has nothing to compare and is
// let through; otherwise any difference refuses, for example a size that went from 5000000 to
// 5000200 bytes, so that another program's changes are not overwritten from old values.
QString TagItem::saveRefusal() {
    const std::optional<TagItemFileIdentity> now = TagItemFileIdentity::ofFile(m_path);
    if (!now) return HVXTag::unreadableReason(m_path);
    std::lock_guard guard(m_lock);
    if (m_readFile && *m_readFile != *now) {
        return QStringLiteral("the file changed after its tag was read");
    }
    return QString();
}

// Takes over a tag that was just saved and announces each field that changed. The new identity is
// remembered first; without it the item's own save would look like a foreign change and block the
// next one. The setters run on the main thread, and so do the handlers of their signals.
void TagItem::updateWithTag(HVXTag& tag) {
    rememberReadFile();
    onMainThread([&] {
        const TagItemFields fields = TagItemFields::fromTag(tag);
        setName(fields.name);
        setArtist(fields.artist);
        setAlbum(fields.album);
        setGenre(fields.genre);
        setGrouping(fields.grouping);
        setKey(fields.key);
        setYear(fields.year);
        setEnergy(fields.energy);
        setBpm(fields.bpm);
        setComments(fields.comments);
        setHasID3v1(fields.hasID3v1);
        setHasID3v2(fields.hasID3v2);
        setHasSerato(fields.hasSerato);
        setHasTraktor(fields.hasTraktor);
        {
            std::lock_guard guard(m_lock);
            // Marks the item as loaded without a load of its own, so that a later getter does not
            // read over these values and a load still running discards its older ones.
            m_loadState = LoadState::Loaded;
        }
        m_loadFinished.notify_all();
    });
}

// Runs the checks from cheap to costly and writes only after all have passed; on failure neither
// the item nor the song changes. The block may be empty, and the song may be null when only the
// file matters.
bool TagItem::saveTagChangesForDataSong(const std::shared_ptr<HVXDataSong>& song, HVXError* error,
                                        const std::function<void(HVXTag& tag)>& block) {
    // Fills in the error for each refusal made here; the flag is off where the reason has already
    // been logged, which avoids a second line.
    const auto refuse = [&](const QString& reason, bool log) {
        if (log) HVXLog(QStringLiteral("failed to save tag at %1: %2").arg(m_path, reason));
        HVXError::set(
            error, HVXTagErrorDomain, 1,
            {{HVXLocalizedDescriptionKey, HVXTag::saveFailureDescription(m_path, reason)}});
        return false;
    };
    if (!HVXTag::canInitWithPath(m_path)) {
        return refuse(QStringLiteral("files of its type hold no tag"), true);
    }
    if (const QString refusal = saveRefusal(); !refusal.isEmpty()) return refuse(refusal, true);
    if (!canAccess(m_url)) return refuse(HVXTag::unreadableReason(m_path), false);
    const std::shared_ptr<HVXTag> tag = openTag(m_path, false);
    // The tag layer logs the files it cannot open.
    if (!tag) return refuse(HVXTag::unreadableReason(m_path), false);
    // The block works on the tag as it is in the file now, so fields that it leaves alone keep the
    // file's values.
    if (block) block(*tag);
    // The tag layer logs its refusals and failures, and names them in the error.
    if (!tag->save(error)) return false;
    // The item must come first: update copies the item's fields, and once these are marked as
    // loaded it need not read the file again.
    updateWithTag(*tag);
    if (song) update(*song);
    return true;
}

// Answers at once with the best value known: the measured or adopted bitrate, else the song's,
// else 0 while the file is measured. bitrateChanged announces the measured value later.
qint64 TagItem::bitrate() {
    std::shared_ptr<HVXDataSong> song;
    {
        std::lock_guard guard(m_lock);
        if (m_bitrate) return *m_bitrate;
        song = m_bitrateSong.lock();
    }
    std::optional<qint64> fromSong;
    // m_lock is not held here, since the main thread may itself be waiting for it in a setter, and
    // then neither would go on.
    onMainThread([&] {
        if (!song && !m_ignoreSong) song = songForPath();
        if (song) fromSong = song->bitrate();
    });
    bool measure = false;
    {
        std::lock_guard guard(m_lock);
        // Checked again because a measurement may have finished during the hop; its result goes
        // before the song's copy.
        if (m_bitrate) return *m_bitrate;
        // While the file is measured, the song's copy stands in: a song that joins meanwhile (a
        // queued file analysed) shows the bitrate it holds.
        if (fromSong && !m_measuringBitrate) {
            m_bitrate = fromSong;
            return *fromSong;
        }
        // exchange returns the old flag: the first caller gets false and starts the measurement, a
        // second one gets true and does not start another.
        measure = !std::exchange(m_measuringBitrate, true);
    }
    if (measure) startBitrateComputation();
    return fromSong.value_or(0);
}

void TagItem::startBitrateComputation() {
    // A weak reference lets the item go while its file is still being measured; the result is then
    // dropped.
    std::weak_ptr<TagItem> weakSelf = weak_from_this();
    TagItemBitrate::computeLater(m_path, [weakSelf](qint64 bitrate) {
        const std::shared_ptr<TagItem> self = weakSelf.lock();
        if (!self) return;
        {
            // Value and flag change under one lock, so bitrate() cannot find the measurement ended
            // without its result and start a new one.
            std::lock_guard guard(self->m_lock);
            self->m_bitrate = bitrate;
            self->m_measuringBitrate = false;
        }
        // Emitted after the lock is released, because handlers are likely to call bitrate()
        // straight away.
        emit self->bitrateChanged();
    });
}

void TagItem::storeBitrate(HVXDataSong& song, qint64 bitrate) {
    // A negative bitrate is stored as 0 and one too large as INT32_MAX; an unchanged value leaves
    // the song untouched.
    const auto stored = clamped<qint32>(bitrate, 0, INT32_MAX);
    if (stored != song.bitrate()) song.setBitrate(stored);
}
