/*
 * Keeps, for one store, the songs whose bookmarks recorded a given path or file identity, so that
 * a file's songs can be found without resolving every bookmark. Stored bookmarks are read on the
 * first query, and ones noted at run time pass through the same filing step. Three tables must
 * stay in step: each song's records from oldest to newest, and the songs by path and by identity.
 * Query results are candidates, since a recorded path can be out of date. One lock guards the
 * tables; the helpers that load, file and unfile expect it to be held.
 */
#include "HVXSongPathIndex.h"

#include <QSet>
#include <algorithm>

#include "HVXDataSong.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/managedobjects/HVXSQLiteStore.h"

// The index hangs on the store under a fixed key, so users of one store share it. The static cast
// holds only while nothing else is attached under that key.
std::shared_ptr<HVXSongPathIndex> HVXSongPathIndex::of(HVXSQLiteStore& store) {
    return std::static_pointer_cast<HVXSongPathIndex>(
        store.attachment(QStringLiteral("HVXSongPathIndex"),
                         [&store] { return std::make_shared<HVXSongPathIndex>(store); }));
}

void HVXSongPathIndex::load() {
    std::lock_guard guard(m_lock);
    loadLocked();
}

void HVXSongPathIndex::loadLocked() {
    if (m_loaded) return;
    // Set before the read, so the store is read at most once. After a failure the index works with
    // the bookmarks noted at run time.
    m_loaded = true;
    const HVXEntityDescription* entity = m_store.model().entity(HVXDataSong::entityName());
    if (!entity) return;
    QList<std::pair<qint64, QVariant>> bookmarks;
    HVXError error;
    if (!m_store.fetchAttribute(*entity, QStringLiteral("bookmarkData"), &bookmarks, &error)) {
        HVXLog(
            QStringLiteral("songs not read for their paths: %1").arg(error.localizedDescription()));
        return;
    }
    m_filed.reserve(m_filed.size() + bookmarks.size());
    m_byPath.reserve(m_byPath.size() + bookmarks.size());
    m_byIdentity.reserve(m_byIdentity.size() + bookmarks.size());
    for (const auto& [row, bookmark] : bookmarks) {
        const std::optional<HVXFileBookmark::Recorded> recorded =
            HVXFileBookmark::recorded(bookmark.toByteArray());
        if (!recorded) continue;
        // A bookmark noted before the read is newer than the stored one.
        file(HVXManagedObjectID::permanent(m_store.identifier(), entity->name(), row), *recorded,
             true);
    }
}

// The last record is the song's latest. If B was noted before the load finds A stored, A is
// prepended and the list is A, B, so B stays the latest.
void HVXSongPathIndex::file(const HVXManagedObjectID& song,
                            const HVXFileBookmark::Recorded& recorded, bool older) {
    QList<HVXFileBookmark::Recorded>& filed = m_filed[song];
    const auto same = [&](const HVXFileBookmark::Recorded& other) {
        return other.path == recorded.path && other.identity == recorded.identity;
    };
    const auto found = std::find_if(filed.begin(), filed.end(), same);
    if (found != filed.end()) {
        if (older) return;
        // A record seen again moves to the end. Its path and identity are already in the other
        // tables, which need no change.
        filed.erase(found);
        filed.append(recorded);
        return;
    }
    if (older) {
        filed.prepend(recorded);
    } else {
        filed.append(recorded);
    }
    QList<HVXManagedObjectID>& byPath = m_byPath[recorded.path];
    if (!byPath.contains(song)) byPath.append(song);
    QList<HVXManagedObjectID>& byIdentity = m_byIdentity[recorded.identity];
    if (!byIdentity.contains(song)) byIdentity.append(song);
}

// Uses the song's own records to find its entries in the other tables, and erases lists that
// become empty.
void HVXSongPathIndex::unfile(const HVXManagedObjectID& song) {
    const QList<HVXFileBookmark::Recorded> filed = m_filed.take(song);
    for (const HVXFileBookmark::Recorded& recorded : filed) {
        const auto drop = [&](auto& table, const auto& key) {
            const auto entry = table.find(key);
            if (entry == table.end()) return;
            entry->removeAll(song);
            if (entry->isEmpty()) table.erase(entry);
        };
        drop(m_byPath, recorded.path);
        drop(m_byIdentity, recorded.identity);
    }
}

// Adds to the earlier records instead of replacing them, so the song can still be found by a
// former path. Unreadable bookmarks change nothing.
void HVXSongPathIndex::noteBookmark(const HVXManagedObjectID& song, const QByteArray& bookmark) {
    if (song.isNull()) return;
    const std::optional<HVXFileBookmark::Recorded> recorded = HVXFileBookmark::recorded(bookmark);
    if (!recorded) return;
    std::lock_guard guard(m_lock);
    file(song, *recorded);
}

void HVXSongPathIndex::noteSaved(const HVXManagedObjectID& temporary,
                                 const HVXManagedObjectID& permanent) {
    std::lock_guard guard(m_lock);
    // Copied first, because unfile discards the records. Refiling them in order keeps the latest
    // one last.
    const QList<HVXFileBookmark::Recorded> filed = m_filed.value(temporary);
    unfile(temporary);
    for (const HVXFileBookmark::Recorded& recorded : filed) file(permanent, recorded);
}

void HVXSongPathIndex::forget(const QList<HVXManagedObjectID>& songs) {
    std::lock_guard guard(m_lock);
    for (const HVXManagedObjectID& song : songs) unfile(song);
}

// Matches by path come first, then songs whose recorded identity is that of the file now at the
// path, which finds files that were moved there. If the file's identity cannot be read, there are
// no candidates.
QList<HVXManagedObjectID> HVXSongPathIndex::candidates(const QString& path) {
    const std::optional<HVXFileBookmark::Identity> identity = HVXFileBookmark::identityOfFile(path);
    if (!identity) return {};
    std::lock_guard guard(m_lock);
    loadLocked();
    QList<HVXManagedObjectID> songs = m_byPath.value(path);
    for (const HVXManagedObjectID& song : m_byIdentity.value(*identity)) {
        if (!songs.contains(song)) songs.append(song);
    }
    return songs;
}

QList<std::pair<HVXManagedObjectID, QString>> HVXSongPathIndex::recordedPaths() {
    std::lock_guard guard(m_lock);
    loadLocked();
    QList<std::pair<HVXManagedObjectID, QString>> paths;
    paths.reserve(m_filed.size());
    for (auto entry = m_filed.cbegin(); entry != m_filed.cend(); ++entry) {
        // Unsaved songs are left out because their IDs change on saving.
        if (!entry.key().isTemporaryID() && !entry->isEmpty()) {
            paths.append({entry.key(), entry->last().path});
        }
    }
    // Hash order varies, so sorting by row gives callers a stable order.
    std::sort(paths.begin(), paths.end(),
              [](const auto& a, const auto& b) { return a.first.row() < b.first.row(); });
    return paths;
}

// Empty when the song has no record, which callers must allow for.
QString HVXSongPathIndex::latestRecordedPath(const HVXManagedObjectID& song) {
    std::lock_guard guard(m_lock);
    loadLocked();
    const auto filed = m_filed.constFind(song);
    return filed == m_filed.cend() || filed->isEmpty() ? QString() : filed->last().path;
}
