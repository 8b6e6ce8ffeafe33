/*
 * Implements one row of the analysis queue. The row holds its file as a bookmark and works out
 * path, type and tags from it, while key, tempo and the other results are read from the attached
 * song. Changes go through announce, which emits the changed property's signal and then follows a
 * table to the properties that depend on it. Tags load in the background: tagItem starts the load
 * and returns what it has, and a later announcement tells readers to ask again. The setters for
 * file, status and song must run on the main thread.
 */
#include "HVXAnalysisFile.h"

#include <QFileInfo>
#include <QHash>
#include <QMetaProperty>
#include <atomic>
#include <cmath>

#include "Harmovexia/analysisqueue/SongTableObject.h"
#include "Harmovexia/songtags/HVXAlbumArtworkCache.h"
#include "Harmovexia/songtags/HVXArtworkSong.h"
#include "Harmovexia/songtags/HVXArtworkStripImage.h"
#include "Harmovexia/songtags/TagItem.h"
#include "Harmovexia/songtags/TagItemManager.h"
#include "platform/assert/HVXAssert.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tags/HVXTagPathNames.h"

namespace {

std::atomic<bool> g_resolvesWithSecurityScope{false};

// Which properties a change announces, beyond the changed property itself.
const QHash<QString, QStringList>& dependents() {
    // A change of the song's tempo arrives as "song.tempo", leads to "tempo" and "songTempo", and
    // from there to "displayedTempo". The table must stay free of cycles, because announce follows
    // it recursively and does not remember where it has been. A property reached by two ways, such
    // as "name" after "bookmarkData", is announced twice.
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("bookmarkData"), {"fileURL", "tagItem"}},
        {QStringLiteral("fileURL"), {"path"}},
        {QStringLiteral("path"), {"type", "name", "listedName", "artist", "listedArtist"}},
        {QStringLiteral("tagItem"),
         {"songTitle", "album", "songArtist", "name", "listedName", "artist", "listedArtist"}},
        {QStringLiteral("status"), {"statusString", "statusDescription"}},
        {QStringLiteral("errorCode"), {"statusDescription"}},
        {QStringLiteral("tagWriteFailure"), {"statusString", "statusDescription"}},
        {QStringLiteral("song"),
         {"canBeRated", "song.key", "song.secondKey", "song.tempo", "song.energy",
          "song.analysisDate", "song.volume", "song.clippedPeakCount", "song.rating"}},
        {QStringLiteral("song.key"), {"key", "songKey"}},
        {QStringLiteral("songKey"), {"displayedKey"}},
        {QStringLiteral("song.tempo"), {"tempo", "songTempo"}},
        {QStringLiteral("songTempo"), {"displayedTempo"}},
        {QStringLiteral("song.energy"), {"songEnergy"}},
        {QStringLiteral("songEnergy"), {"displayedEnergy"}},
        {QStringLiteral("song.secondKey"), {"secondKey"}},
        {QStringLiteral("song.analysisDate"), {"analysisDate"}},
        {QStringLiteral("song.volume"), {"volume"}},
        {QStringLiteral("song.clippedPeakCount"), {"clippedPeakCount"}},
        {QStringLiteral("song.rating"), {"rating"}},
    };
    return table;
}

void assertMainThread() { HVX_ASSERT(HVXDispatchQueue::isMainThread()); }

QString extensionOf(const QUrl& url) {
    // Only the last dot counts: "Song.MP3" gives "mp3" and "a.b.wav" gives "wav". A name without a
    // dot gives an empty string, which no supported type matches.
    const QString fileName = HVXFilePath::fileName(url.path());
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

// The flag matters only for Completed; the other statuses give the same text either way.
QString statusText(qint64 status, bool tagsWritten) {
    switch (status) {
        case HVXAnalysisFile::Queued:
            return QStringLiteral("");
        case HVXAnalysisFile::Processing:
            return HVXAnalysisFile::tr("Processing");
        case HVXAnalysisFile::Completed:
            return tagsWritten ? HVXAnalysisFile::tr("Completed")
                               : HVXAnalysisFile::tr("Tags not written");
        case HVXAnalysisFile::Failed:
            return HVXAnalysisFile::errorString();
        case HVXAnalysisFile::Protected:
            return HVXAnalysisFile::tr("DRM protected");
        case HVXAnalysisFile::TooLong:
            return HVXAnalysisFile::tr("File too long");
        default:
            HVXLog(QStringLiteral("unknown status in statusString"));
            return QStringLiteral("");
    }
}

}  // namespace

const QStringList& HVXAnalysisFile::supportedFileTypes() {
    // The order is tied to the number list in type(), which is read by the same index. A new
    // extension needs an entry at the same place in both.
    static const QStringList types = {"wav", "mp3", "aif", "aiff", "m4a", "m4p", "mp4", "flac"};
    return types;
}

bool HVXAnalysisFile::canInitWithFileURL(const QUrl& url) {
    // The extension alone decides; the file is not opened and need not exist.
    return supportedFileTypes().contains(extensionOf(url));
}

std::shared_ptr<HVXAnalysisFile> HVXAnalysisFile::fileWithFileURL(const QUrl& url) {
    if (!canInitWithFileURL(url)) return nullptr;
    return std::make_shared<HVXAnalysisFile>(url);
}

bool HVXAnalysisFile::resolvesBookmarksUsingSecurityScope() {
    return g_resolvesWithSecurityScope.load();
}

void HVXAnalysisFile::setResolvesBookmarksUsingSecurityScope(bool resolves) {
    g_resolvesWithSecurityScope.store(resolves);
}

HVXAnalysisFile::HVXAnalysisFile(const QUrl& url) {
    setFileURL(url);
    // An m4p file is accepted as a row but starts as Protected, so it never counts as waiting for
    // analysis. The member is set directly, without an announcement.
    m_status = extensionOf(url) == QLatin1String("m4p") ? Protected : Queued;
}

// Takes the bytes as they are: nothing is resolved, logged or announced until the file is asked
// for.
HVXAnalysisFile::HVXAnalysisFile(const QByteArray& bookmarkData) : m_bookmarkData(bookmarkData) {}

HVXAnalysisFile::~HVXAnalysisFile() = default;

void HVXAnalysisFile::announce(const QString& key) {
    // Keys with this prefix are steps in the table, not properties of the row, so they have no
    // signal and only pass the change on.
    if (!key.startsWith(QLatin1String("song."))) {
        const QMetaObject* meta = metaObject();
        const int index = meta->indexOfProperty(key.toUtf8().constData());
        if (index >= 0) meta->property(index).notifySignal().invoke(this, Qt::DirectConnection);
    }
    for (const QString& dependent : dependents().value(key)) announce(dependent);
}

void HVXAnalysisFile::setBookmarkData(const QByteArray& data) {
    m_bookmarkData = data;
    announce(QStringLiteral("bookmarkData"));
}

// Resolves the bookmark on each call. Reading can also change the row: on the main thread, a file
// found at another place than the recorded one gets a new bookmark, and the change is announced.
QUrl HVXAnalysisFile::fileURL() {
    if (m_bookmarkData.isEmpty()) return {};
    const QString recorded = HVXFileBookmark::recordedPath(m_bookmarkData);
    HVXError error;
    const HVXFileBookmark::Resolution resolution = HVXFileBookmark::resolve(m_bookmarkData, &error);
    if (resolution.path.isEmpty()) {
        HVXLog(QStringLiteral("Unable to resolve bookmark data for %1: %2")
                   .arg(HVXFilePath::logText(recorded), error.localizedDescription()));
        return {};
    }
    const QString canonical = HVXFilePath::canonicalPath(resolution.path);
    // When no canonical path can be had, the resolved path is used as it is.
    const QString resolved = canonical.isEmpty() ? resolution.path : canonical;
    const QUrl url = QUrl::fromLocalFile(resolved);
    // Only the main thread may change the row; elsewhere the moved file is only found.
    if (HVXDispatchQueue::isMainThread() && !recorded.isEmpty() && recorded != resolved &&
        resolved != m_fileURLUpdatePath) {
        // setFileURL announces the new URL, and a listener may call this method again before it
        // returns. The path held here keeps that inner call from writing the bookmark a second
        // time.
        m_fileURLUpdatePath = resolved;
        setFileURL(url);
        m_fileURLUpdatePath.clear();
    }
    return url;
}

void HVXAnalysisFile::setFileURL(const QUrl& url) {
    assertMainThread();
    HVXError error;
    QString filePath = url.isLocalFile() ? url.toLocalFile() : QString();
    // Recorded canonically, so that rows of one file made through links have equal bytes.
    if (const QString canonical = HVXFilePath::canonicalPath(filePath); !canonical.isEmpty()) {
        filePath = canonical;
    }
    // A URL that is not a local file ends up as empty data: the failure is logged and the row is
    // left without a file.
    const QByteArray data =
        filePath.isEmpty() ? QByteArray() : HVXFileBookmark::bookmarkData(filePath, &error);
    if (data.isEmpty()) {
        HVXLog(QStringLiteral("Error retrieving bookmark data for URL %1: %2")
                   .arg(url.toString(), error.localizedDescription()));
    }
    setBookmarkData(data);
    // The temporary song carries the name and path of the former file, so the next analysisSong
    // call has to build a new one.
    m_analysisSong.reset();
}

QUrl HVXAnalysisFile::fasterFileURL() {
    const QString recorded = HVXFileBookmark::recordedPath(m_bookmarkData);
    // The remembered URL holds only while the bookmark records the same path and a file still
    // exists there. Otherwise the bookmark is resolved again, which also finds a moved file.
    if (!recorded.isEmpty() && recorded == m_cachedURLPath && HVXFilePath::exists(recorded)) {
        return m_cachedURL;
    }
    const QUrl url = fileURL();
    // Read a second time because fileURL may have just replaced the bookmark; the URL must be
    // stored under the path recorded now, or the next call would miss it.
    const QString recordedNow = HVXFileBookmark::recordedPath(m_bookmarkData);
    if (!url.isEmpty() && !recordedNow.isEmpty()) {
        m_cachedURLPath = recordedNow;
        m_cachedURL = url;
    } else {
        m_cachedURLPath.clear();
        m_cachedURL.clear();
    }
    return url;
}

QString HVXAnalysisFile::path() {
    const QUrl url = fileURL();
    return url.isEmpty() ? QString() : url.toLocalFile();
}

qint64 HVXAnalysisFile::type() {
    // One number for each entry of supportedFileTypes, with aif and aiff sharing 2. So "aiff" at
    // index 3 gives 2, and "flac" at index 7 gives 6.
    static const QList<qint64> types = {0, 1, 2, 2, 3, 4, 5, 6};
    const qsizetype index = supportedFileTypes().indexOf(extensionOf(fileURL()));
    return index < 0 ? kNotFound : types.at(index);
}

void HVXAnalysisFile::setStatus(qint64 status) {
    assertMainThread();
    // Failed is final: a Completed that arrives after it is ignored, and the row keeps its error
    // text.
    if (m_status == Failed || m_status == status) return;
    m_status = status;
    announce(QStringLiteral("status"));
}

void HVXAnalysisFile::setErrorCode(qint64 code) {
    assertMainThread();
    if (m_errorCode == code) return;
    m_errorCode = code;
    announce(QStringLiteral("errorCode"));
}

void HVXAnalysisFile::setTagWriteFailure(const QString& reason) {
    assertMainThread();
    // An empty reason means that the tags were written; any other turns the text of a completed
    // row into "Tags not written".
    if (m_tagWriteFailure == reason) return;
    m_tagWriteFailure = reason;
    announce(QStringLiteral("tagWriteFailure"));
}

QString HVXAnalysisFile::errorString() { return tr("Could not open file"); }

QString HVXAnalysisFile::statusString() const {
    return statusText(m_status, m_tagWriteFailure.isEmpty());
}

QStringList HVXAnalysisFile::statusStrings() {
    QStringList texts;
    // Queued is left out because its text is empty. Five statuses with two flags give ten texts,
    // of which the repeated ones are dropped, so untranslated six remain.
    for (const qint64 status : {Processing, Completed, Failed, Protected, TooLong}) {
        for (const bool tagsWritten : {true, false}) {
            const QString text = statusText(status, tagsWritten);
            if (!texts.contains(text)) texts.append(text);
        }
    }
    return texts;
}

QString HVXAnalysisFile::statusDescription() const {
    // The advice to convert the file is given only for error code 0; a failed row with another
    // code gets an empty description.
    if (m_status == Failed && m_errorCode == 0) {
        return tr(
            "Harmovexia failed to open the file. Please try converting to WAV format "
            "manually.");
    }
    if (m_status == Completed && !m_tagWriteFailure.isEmpty()) return m_tagWriteFailure;
    return QStringLiteral("");
}

void HVXAnalysisFile::setSong(const std::shared_ptr<HVXDataSong>& song) {
    assertMainThread();
    // Done before the comparison, so the temporary song goes even when the same song is set again.
    if (song) m_analysisSong.reset();
    if (m_song == song) return;
    // Without this, changes of the former song would still be announced as changes of this row.
    if (m_songConnection) QObject::disconnect(m_songConnection);
    m_song = song;
    if (m_song) {
        m_songConnection = connect(m_song.get(), &HVXManagedObject::valueChanged, this,
                                   [this](const QString& key) { announce("song." + key); });
    }
    announce(QStringLiteral("song"));
}

// Gives the temporary song that stands in while the row has no song of its own. It is made once
// and kept until a song is set or the file changes. The result is null when a song is attached, or
// when the file, the database or the temporary song cannot be had.
std::shared_ptr<HVXDataSong> HVXAnalysisFile::analysisSong() {
    if (m_song) return nullptr;
    if (!m_analysisSong) {
        const QString filePath = path();
        if (filePath.isEmpty()) return nullptr;
        const std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
        if (!database) return nullptr;
        m_analysisSong = database->tempSong();
        if (!m_analysisSong) return nullptr;
        // Only the last suffix is cut off, so "a.b.wav" is named "a.b".
        m_analysisSong->setName(QFileInfo(HVXFilePath::displayText(filePath)).completeBaseName());
        m_analysisSong->setPath(filePath);
    }
    return m_analysisSong;
}

std::shared_ptr<TagItem> HVXAnalysisFile::tagItem() {
    if (!m_tagItem) {
        const QUrl url = fasterFileURL();
        // The URL being loaded is remembered, so repeated calls during a load do not start another
        // one for the same file.
        if (!url.isEmpty() && url != m_tagItemUpdateURL)
            adoptTagItem(TagItem::itemWithUrl(url, true));
    }
    return m_tagItem;
}

void HVXAnalysisFile::adoptTagItem(const std::shared_ptr<TagItem>& item) {
    if (!item) return;
    m_tagItemUpdateURL = item->url();
    // The row may be destroyed while the tags load. The guarded pointer does not keep it alive,
    // and it is tested on the main thread before use.
    QPointer<HVXAnalysisFile> row(this);
    TagItemManager::sharedManager().loadTag(item, [row, item] {
        HVXDispatchQueue::mainAsync([row, item] {
            if (!row) return;
            if (row->m_tagItem != item) {
                // The item gets its song before the row shows it, so listeners of the announcement
                // find it complete in this respect.
                item->setBitrateSong(row->m_song);
                row->m_tagItem = item;
                row->announce(QStringLiteral("tagItem"));
            }
            row->m_tagItemUpdateURL.clear();
        });
    });
}

HVXAlbumArtworkKey HVXAnalysisFile::croppedAlbumArtworkKey() const {
    return HVXAlbumArtworkKey(this);
}

void HVXAnalysisFile::setCroppedAlbumArtwork(const QImage& image) {
    HVX_ASSERT(HVXDispatchQueue::isMainThread());
    m_croppedAlbumArtwork = image;
    // A null image only clears the row and is not cached. This also ends the chain when the
    // cache's callback hands one in.
    if (image.isNull()) return;
    // shared_from_this needs a row owned by a shared pointer, so a picture may not be set on a row
    // made any other way.
    HVXAlbumArtworkCache::sharedCache().cacheCroppedAlbumArtwork(
        image, HVXAlbumArtworkOwner(shared_from_this(), croppedAlbumArtworkKey(),
                                    [](HVXAnalysisFile& row, const QImage& evicted) {
                                        row.setCroppedAlbumArtwork(evicted);
                                    }));
}

void HVXAnalysisFile::setHasArtwork(bool hasArtwork) {
    HVX_ASSERT(HVXDispatchQueue::isMainThread());
    if (m_hasArtwork == hasArtwork) return;
    m_hasArtwork = hasArtwork;
    announce(QStringLiteral("hasArtwork"));
}

QImage HVXAnalysisFile::fullSizeAlbumArtwork() {
    QString filePath;
    // The path is read on the main thread because fileURL may renew the bookmark only there. The
    // caller waits for it, and may itself be on another thread.
    HVXDispatchQueue::mainSyncUnlessTerminating([&] { filePath = path(); });
    // Three outcomes are kept apart: no value means the file was not read, a null image means it
    // was read and has no picture, and anything else is the picture.
    std::optional<QImage> image;
    performFileAccess([&] { image = HVXArtworkSong::pictureOfFileIfRead(filePath); });
    // A file that did not read leaves what the row has unknown.
    if (!image) return QImage();
    QPointer<HVXAnalysisFile> row(this);
    HVXDispatchQueue::mainAsync([row, found = !image->isNull()] {
        if (row) row->setHasArtwork(found);
    });
    return *image;
}

QImage HVXAnalysisFile::croppedAlbumArtworkFromFullSizeArtwork(const QImage& image) {
    return HVXArtworkStripImage(image);
}

void HVXAnalysisFile::performFileAccess(const std::function<void()>& block) {
    if (!block) return;
    // Files need no security scope here; with the switch on, a row without a file does nothing.
    if (resolvesBookmarksUsingSecurityScope() && fileURL().isEmpty()) return;
    // Runs before the method returns, on the caller's thread, so a block may capture the caller's
    // local variables by reference.
    block();
}

QString HVXAnalysisFile::songTitle() {
    // Asking for the title can start the tag load; until it is done the title is empty, and the
    // "tagItem" announcement then covers it.
    const std::shared_ptr<TagItem> item = tagItem();
    return item ? item->name() : QString();
}

QString HVXAnalysisFile::songArtist() {
    const std::shared_ptr<TagItem> item = tagItem();
    return item ? item->artist() : QString();
}

QString HVXAnalysisFile::album() {
    const std::shared_ptr<TagItem> item = tagItem();
    return item ? item->album() : QString();
}

QString HVXAnalysisFile::listedName() {
    const QString title = songTitle();
    if (!title.isEmpty()) return title;
    // Without a title in the tags, the name is taken from the path, so a row has something to show
    // while its tags still load.
    const QString path = SongTableQueueRowPath(*this);
    return HVXTagNameFromPath(path.isEmpty() ? QString() : HVXFilePath::displayText(path));
}

QString HVXAnalysisFile::listedArtist() {
    const QString tagArtist = songArtist();
    if (!tagArtist.isEmpty()) return tagArtist;
    const QString path = SongTableQueueRowPath(*this);
    return HVXTagArtistFromPath(path.isEmpty() ? QString() : HVXFilePath::displayText(path));
}

QString HVXAnalysisFile::songKey() const { return m_song ? m_song->key() : QString(); }

float HVXAnalysisFile::songTempo() const { return m_song ? m_song->tempo() : 0.0f; }

quint32 HVXAnalysisFile::songEnergy() const {
    if (!m_song) return 0;
    const float energy = m_song->energy();
    // Rounds to the nearest whole number, halves upwards: 6.4 gives 6 and 6.5 gives 7. Negative
    // and non-finite values give 0, since converting them to an unsigned number would not give a
    // usable result.
    return std::isfinite(energy) && energy > 0 ? quint32(std::lround(energy)) : 0;
}

QString HVXAnalysisFile::key() const { return m_song ? m_song->key() : QString(); }

QString HVXAnalysisFile::secondKey() const { return m_song ? m_song->secondKey() : QString(); }

float HVXAnalysisFile::tempo() const { return m_song ? m_song->tempo() : 0.0f; }

QDateTime HVXAnalysisFile::analysisDate() const {
    return m_song ? m_song->analysisDate() : QDateTime();
}

float HVXAnalysisFile::volume() const { return m_song ? m_song->volume() : 0.0f; }

qint32 HVXAnalysisFile::clippedPeakCount() const { return m_song ? m_song->clippedPeakCount() : 0; }

qint16 HVXAnalysisFile::rating() const { return m_song ? m_song->rating() : 0; }

void HVXAnalysisFile::setRating(qint16 rating) {
    // Without a song the rating is dropped. Nothing is announced here; the row hears of the change
    // through the song's valueChanged signal.
    if (m_song) m_song->setRating(rating);
}

bool HVXAnalysisFile::isEqual(const HVXAnalysisFile& other) const {
    // Rows are equal when their bookmarks have the same bytes, whatever their status or song. Two
    // rows without a file are therefore equal as well.
    return this == &other || m_bookmarkData == other.m_bookmarkData;
}

// Uses the same bytes as isEqual, so equal rows have equal hashes. The value changes when the
// bookmark is renewed, so a row filed under its hash would no longer be found after that.
size_t HVXAnalysisFile::hash() const { return qHash(m_bookmarkData); }
