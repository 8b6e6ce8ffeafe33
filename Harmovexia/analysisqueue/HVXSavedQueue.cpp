/*
 * Turns the queue state into CBOR entries and back, and moves the archive to and from disk.
 * encode() and decode() are the two ends of that archive and must agree on key strings and value
 * types, because decode() gives up the whole state at the first mismatch instead of dropping the
 * bad entry. write() reports failure to its caller, while read() answers null.
 */
#include "HVXSavedQueue.h"

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QFile>

#include "platform/foundation/HVXApplicationSupport.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXSaveFile.h"

HVX_REGISTER_ARCHIVE_CLASS(HVXSavedQueueState);

namespace {

// These strings are part of the saved file: after a change, files already on disk lose that entry
// or, for the first two, no longer load.
const QString kBookmarksKey = QStringLiteral("bookmarks");
const QString kExistingSongURIsKey = QStringLiteral("existingSongURIs");
const QString kPlaylistMapKey = QStringLiteral("playlistMap");
const QString kPausedKey = QStringLiteral("paused");

}  // namespace

QString HVXSavedQueueState::filePath() {
    return QDir(HVXApplicationSupport::folderPath()).filePath(kFileName);
}

QString HVXSavedQueueState::archiveClassName() const {
    // read() asks for this same class name, so the two strings have to change together.
    return QStringLiteral("HVXSavedQueueState");
}

void HVXSavedQueueState::encode(QCborMap& keys) const {
    QCborArray bookmarks;
    for (const QByteArray& bookmark : m_bookmarks) bookmarks.append(bookmark);
    QCborArray uris;
    for (const QUrl& uri : m_existingSongURIs) {
        // An empty URL is stored as null rather than left out, so the entries keep their number
        // and order; decode() turns null back into an empty QUrl.
        uris.append(uri.isEmpty() ? QCborValue(nullptr) : QCborValue(uri));
    }
    keys.insert(kBookmarksKey, bookmarks);
    keys.insert(kExistingSongURIsKey, uris);
    if (!m_playlistMap.isEmpty()) {
        QCborMap map;
        for (auto entry = m_playlistMap.cbegin(); entry != m_playlistMap.cend(); ++entry) {
            map.insert(QCborValue(entry.key()), entry.value());
        }
        keys.insert(kPlaylistMapKey, map);
    }
    if (m_paused) keys.insert(kPausedKey, true);
}

std::shared_ptr<HVXSavedQueueState> HVXSavedQueueState::decode(const QCborMap& keys) {
    const QCborValue bookmarks = keys.value(kBookmarksKey);
    const QCborValue uris = keys.value(kExistingSongURIsKey);
    const QCborValue playlists = keys.value(kPlaylistMapKey);
    // A missing key gives an undefined value, which is not an array, so both lists must be present
    // even when empty.
    if (!bookmarks.isArray() || !uris.isArray()) return nullptr;
    if (!playlists.isUndefined() && !playlists.isMap()) return nullptr;
    const QCborValue paused = keys.value(kPausedKey);
    if (!paused.isUndefined() && !paused.isBool()) return nullptr;

    auto state = std::make_shared<HVXSavedQueueState>();
    // An undefined value gives false here, so a state without the entry is not paused.
    state->m_paused = paused.toBool();
    for (const QCborValue& bookmark : bookmarks.toArray()) {
        if (!bookmark.isByteArray()) return nullptr;
        state->m_bookmarks.append(bookmark.toByteArray());
    }
    for (const QCborValue& uri : uris.toArray()) {
        if (uri.isNull()) {
            state->m_existingSongURIs.append(QUrl());
        } else if (uri.isUrl()) {
            state->m_existingSongURIs.append(uri.toUrl());
        } else {
            return nullptr;
        }
    }
    // Without a playlist entry this is an empty map and the loop does nothing.
    const QCborMap map = playlists.toMap();
    for (auto entry = map.constBegin(); entry != map.constEnd(); ++entry) {
        if (!entry.key().isUrl() || !entry.value().isString()) return nullptr;
        state->m_playlistMap.insert(entry.key().toUrl(), entry.value().toString());
    }
    return state;
}

bool HVXSavedQueueState::write(const QString& path, HVXError* error) const {
    HVXSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        const QByteArray data = HVXKeyedArchive::archivedData(*this);
        // A short write skips commit(), so the old file is not replaced, and falls through to the
        // error below.
        if (file.write(data) == data.size() && file.commit()) return true;
    }
    if (error) {
        *error = HVXError(
            HVXCocoaErrorDomain, HVXFileWriteUnknownError,
            {{HVXLocalizedDescriptionKey, file.errorString()}, {HVXFilePathErrorKey, path}});
    }
    return false;
}

std::shared_ptr<HVXSavedQueueState> HVXSavedQueueState::read(const QString& path) {
    QFile file(path);
    if (!file.exists()) return nullptr;
    if (!file.open(QIODevice::ReadOnly)) {
        HVXLog(QStringLiteral("Unable to read analysis queue state: %1").arg(file.errorString()));
        return nullptr;
    }
    return HVXKeyedArchive::unarchive<HVXSavedQueueState>(file.readAll(),
                                                          {QStringLiteral("HVXSavedQueueState")});
}
