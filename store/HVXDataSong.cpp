/*
 * Ties a song's stored attributes to its file on disk and to values derived from them. The path
 * and URL setters make a bookmark, which setBookmarkData stores before working out the error code;
 * readers go the other way and resolve the bookmark to a path. didChangeValueForKey keeps derived
 * state in step: the sorted cue points, the recorded path, the loudness copy and the store's path
 * index. Reading fileURL can also write, as a moved file gets a new bookmark through the same
 * setters.
 */
#include "HVXDataSong.h"

#include <algorithm>
#include <atomic>

#include "HVXDataCollection.h"
#include "HVXDataCuePoint.h"
#include "HVXDataEntities.h"
#include "HVXDataSongEnergySegment.h"
#include "HVXDataSongKeySegment.h"
#include "HVXDataSongWaveform.h"
#include "HVXSongPathIndex.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"

namespace {
std::atomic<bool> g_resolvesWithSecurityScope{false};
}

QString HVXDataSong::entityName() { return HVXSongEntityName; }

bool HVXDataSong::hasArtwork() const {
    // An invalid QVariant would convert to false, so a missing value has to be caught before
    // toBool.
    const QVariant stored = value(QStringLiteral("hasArtwork"));
    return !stored.isValid() || stored.toBool();
}

void HVXDataSong::setHasArtwork(bool hasArtwork) {
    setValue(QStringLiteral("hasArtwork"), hasArtwork);
}

void HVXDataSong::setBeats(std::shared_ptr<HVXCoding> beats) {
    setArchivedObject(QStringLiteral("beats"), std::move(beats));
}

// Objects that are not a T are left out; the rest keep the order in which objects(key) gives them.
template <class T>
QList<std::shared_ptr<T>> HVXDataSong::related(const QString& key) const {
    QList<std::shared_ptr<T>> result;
    for (const Pointer& object : objects(key)) {
        if (auto typed = std::dynamic_pointer_cast<T>(object)) result.append(typed);
    }
    return result;
}

QList<std::shared_ptr<HVXDataSongKeySegment>> HVXDataSong::keySegments() const {
    return related<HVXDataSongKeySegment>(QStringLiteral("keySegments"));
}

QList<std::shared_ptr<HVXDataSongEnergySegment>> HVXDataSong::energySegments() const {
    return related<HVXDataSongEnergySegment>(QStringLiteral("energySegments"));
}

QList<std::shared_ptr<HVXDataCuePoint>> HVXDataSong::cuePoints() const {
    return related<HVXDataCuePoint>(QStringLiteral("cuePoints"));
}

QList<std::shared_ptr<HVXDataCollection>> HVXDataSong::collections() const {
    return related<HVXDataCollection>(QStringLiteral("collections"));
}

std::shared_ptr<HVXDataSongWaveform> HVXDataSong::waveform() const {
    return std::dynamic_pointer_cast<HVXDataSongWaveform>(object(QStringLiteral("waveform")));
}

void HVXDataSong::setWaveform(const std::shared_ptr<HVXDataSongWaveform>& waveform) {
    if (waveform) {
        // The link is made from the waveform's side; shared_from_this needs this song to be owned
        // by a shared_ptr already.
        waveform->setSong(std::static_pointer_cast<HVXDataSong>(shared_from_this()));
    } else {
        setObject(QStringLiteral("waveform"), nullptr);
    }
}

QList<std::shared_ptr<HVXDataCuePoint>> HVXDataSong::sortedCuePoints() const {
    // An empty optional means not sorted yet, so the empty list of a song without cue points is
    // cached as well. Cue points with equal times keep their order from cuePoints().
    if (!m_sortedCuePoints) {
        QList<std::shared_ptr<HVXDataCuePoint>> sorted = cuePoints();
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a->time() < b->time(); });
        m_sortedCuePoints = sorted;
    }
    return *m_sortedCuePoints;
}

// Derived state is renewed before valueChanged goes out, so that an observer reading
// sortedCuePoints or recordedPath from its slot does not get the old value.
void HVXDataSong::didChangeValueForKey(const QString& key) {
    if (key == QLatin1String("cuePoints")) {
        forgetCuePointOrder();
        emit valueChanged(QStringLiteral("sortedCuePoints"));
    } else if (key == QLatin1String("bookmarkData")) {
        m_recordedPath.reset();
        fileInPathIndex();
        emit valueChanged(QStringLiteral("fileURL"));
        emit valueChanged(QStringLiteral("path"));
    } else if (key == QLatin1String("volume")) {
        m_loudness.volume = volume();
    } else if (key == QLatin1String("clippedPeakCount")) {
        m_loudness.clippedPeakCount = clippedPeakCount();
    }
}

// m_loudness starts at zero and otherwise follows only key changes, so a fetched song copies its
// stored values here.
void HVXDataSong::awakeFromFetch() { m_loudness = {volume(), clippedPeakCount()}; }

void HVXDataSong::awakeFromInsert() {
    if (!bookmarkData().isEmpty()) fileInPathIndex();
}

// fileInPathIndex files a song under the ID it has at that moment, so the index is given both the
// temporary and the permanent one.
void HVXDataSong::didReceivePermanentID(const HVXManagedObjectID& temporary) {
    if (HVXManagedObjectContext* context = managedObjectContext()) {
        HVXSongPathIndex::of(*context->store())->noteSaved(temporary, objectID());
    }
}

void HVXDataSong::fileInPathIndex() const {
    if (HVXManagedObjectContext* context = managedObjectContext()) {
        HVXSongPathIndex::of(*context->store())->noteBookmark(objectID(), bookmarkData());
    }
}

QUrl HVXDataSong::fileURL() const {
    bool moved = false;
    const QUrl url = resolvedFileURL(bookmarkDataInContext(), &moved);
    if (moved) refreshMovedBookmark(url);
    return url;
}

QByteArray HVXDataSong::bookmarkDataInContext() const {
    QByteArray data;
    HVXManagedObjectContext* context = managedObjectContext();
    if (context) {
        context->performAndWait([&] { data = bookmarkData(); });
    } else {
        data = bookmarkData();
    }
    return data;
}

// Uses no song state, only the data passed. moved must not be null; it is cleared first so that
// both early returns leave it false.
QUrl HVXDataSong::resolvedFileURL(const QByteArray& data, bool* moved) {
    *moved = false;
    if (data.isEmpty()) return {};
    HVXError error;
    const HVXFileBookmark::Resolution resolution = HVXFileBookmark::resolve(data, &error);
    if (resolution.path.isEmpty()) {
        if (!(error.domain() == HVXCocoaErrorDomain && error.code() == HVXFileNoSuchFileError)) {
            HVXLog(QStringLiteral("Error resolving bookmark data: %1")
                       .arg(error.localizedDescription()));
        }
        return {};
    }
    *moved = resolution.moved;
    return QUrl::fromLocalFile(resolution.path);
}

void HVXDataSong::refreshMovedBookmark(const QUrl& url) const {
    auto* self = const_cast<HVXDataSong*>(this);
    HVXManagedObjectContext* context = managedObjectContext();
    if (!context) {
        self->setFileURL(url);
        return;
    }
    context->performAndWait([&] {
        // Earlier changes are processed while undo registration still has its former setting, so
        // they stay undoable. The second call below processes the bookmark change before that
        // setting is restored; left pending, it could still be registered for undo.
        context->processPendingChanges();
        const bool wasEnabled = context->isUndoRegistrationEnabled();
        context->setUndoRegistrationEnabled(false);
        self->setFileURL(url);
        context->processPendingChanges();
        context->setUndoRegistrationEnabled(wasEnabled);
    });
}

void HVXDataSong::setFileURL(const QUrl& url) {
    HVXError error;
    const QByteArray data =
        url.isLocalFile() ? HVXFileBookmark::bookmarkData(url.toLocalFile(), &error) : QByteArray();
    // An empty URL also gets here, with no error set, and is logged with "(null)"; it then passes
    // the check below and stores empty data. A web URL is not a local file either, but it is not
    // empty, so the old bookmark stays.
    if (data.isEmpty()) {
        HVXLog(QStringLiteral("Error retrieving bookmark data for URL %1: %2")
                   .arg(url.toString(),
                        error.isNull() ? QStringLiteral("(null)") : error.localizedDescription()));
        // A file that cannot be referenced keeps the song's old file; only "no file" clears it.
        if (!url.isEmpty()) return;
    }
    setBookmarkData(data);
}

QString HVXDataSong::path() const {
    const QUrl url = fileURL();
    return url.isEmpty() ? QString() : url.toLocalFile();
}

QString HVXDataSong::recordedPath() const {
    if (!m_recordedPath) m_recordedPath = HVXFileBookmark::recordedPath(bookmarkData());
    return *m_recordedPath;
}

void HVXDataSong::setPath(const QString& path) {
    setFileURL(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
}

void HVXDataSong::setBookmarkData(const QByteArray& data) {
    setBookmarkDataValue(data);
    updateErrorCodeWithBookmark(data);
}

void HVXDataSong::performFileAccess(const std::function<void()>& block) const {
    // Files need no security scope here; with the flag set, a song without a file does nothing.
    if (g_resolvesWithSecurityScope && fileURL().isEmpty()) return;
    block();
}

// Gives only 0 or 1, so a computed code can never become one of the sticky ones.
quint32 HVXDataSong::errorCodeIgnoringCacheWithURL(const QUrl& url) {
    return url.isEmpty() || !HVXFilePath::exists(url.toLocalFile()) ? 1 : 0;
}

// A code of 2 or 3 stays until setErrorCode replaces it; the file is then not even looked up.
void HVXDataSong::updateErrorCode() {
    if (hasStickyErrorCode()) return;
    const quint32 code = errorCodeIgnoringCacheWithURL(fileURL());
    if (code != m_errorCode) m_errorCode = code;
}

// Resolves the data itself instead of calling fileURL. For a moved file, fileURL would store a new
// bookmark through setBookmarkData, which calls this method again; here the moved flag is ignored.
void HVXDataSong::updateErrorCodeWithBookmark(const QByteArray& data) {
    if (hasStickyErrorCode()) return;
    QUrl url;
    if (!data.isEmpty()) {
        HVXError error;
        const HVXFileBookmark::Resolution resolution = HVXFileBookmark::resolve(data, &error);
        if (!resolution.path.isEmpty()) {
            url = QUrl::fromLocalFile(resolution.path);
        } else if (!(error.domain() == HVXCocoaErrorDomain &&
                     error.code() == HVXFileNoSuchFileError)) {
            HVXLog(QStringLiteral("Error resolving bookmark data: %1")
                       .arg(error.localizedDescription()));
        }
    }
    const quint32 code = errorCodeIgnoringCacheWithURL(url);
    if (code != m_errorCode) m_errorCode = code;
}

void HVXDataSong::updateErrorCodeAsync() {
    if (hasStickyErrorCode()) return;
    const quint32 code = errorCodeIgnoringCacheWithURL(fileURL());
    if (code == m_errorCode) return;
    // The block holds a shared_ptr, so the song lives until the main queue gets to it. A song that
    // has left its context by then keeps its old code.
    auto self = std::static_pointer_cast<HVXDataSong>(shared_from_this());
    HVXDispatchQueue::mainAsync([self, code] {
        if (self->managedObjectContext()) self->m_errorCode = code;
    });
}

quint32 HVXDataSong::errorCodeByUpdating() {
    updateErrorCode();
    return m_errorCode;
}

bool HVXDataSong::resolvesBookmarksUsingSecurityScope() { return g_resolvesWithSecurityScope; }

void HVXDataSong::setResolvesBookmarksUsingSecurityScope(bool resolves) {
    g_resolvesWithSecurityScope = resolves;
}
