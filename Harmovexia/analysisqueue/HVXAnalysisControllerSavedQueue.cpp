// The saved queue: writing the pending rows, deleting the file, and queueing them at launch.
#include <QFile>
#include <QSet>

#include "HVXAnalysisController.h"
#include "HVXAnalysisFile.h"
#include "HVXSavedQueue.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/managedobjects/HVXSQLiteStore.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

// Carries the analysis queue over from one launch to the next. Saving walks the rows, names each
// unfinished one by its song's URI or its file's bookmark, and deletes the file when there is
// nothing to name. Loading turns those names back into rows, bookmarked files first and songs of
// the store after them. It then passes both sets to a background search for songs never analysed,
// which leaves out what the file already named. The paused flag and the playlist names travel in
// the same file.
QString HVXAnalysisController::queueStateFilePath() { return HVXSavedQueueState::filePath(); }

void HVXAnalysisController::saveQueueState() {
    // A store without changes holds every result analysed so far, whoever saved it.
    if (!m_database->hasChanges()) m_unsavedResults.clear();
    QList<QByteArray> bookmarks;
    QList<QUrl> songURIs;
    for (const Row& row : m_files) {
        const qint64 status = row->status();
        const bool pending =
            status == HVXAnalysisFile::Queued || status == HVXAnalysisFile::Processing;
        // A finished row is still written while its result is unsaved, because quitting now would
        // lose that result and the song would need analysing again.
        if (!pending && !m_unsavedResults.contains(row.get())) continue;
        const std::shared_ptr<HVXDataSong>& song = row->existingSong();
        // A song not saved yet has no ID that a later launch could find: its file stands for it.
        if (song && !song->objectID().isTemporaryID()) {
            // A deleted song is dropped altogether: the test sits inside this branch, so its row
            // does not fall through to the bookmark.
            if (!song->isDeleted()) songURIs.append(song->objectID().URIRepresentation());
        } else if (!row->bookmarkData().isEmpty()) {
            bookmarks.append(row->bookmarkData());
        }
    }
    // A load's files whose rows are not made yet stay saved as they were.
    bookmarks += savedBookmarksNotMadeYet();
    // With nothing to name, the paused flag and the playlist names are not kept either.
    if (bookmarks.isEmpty() && songURIs.isEmpty()) {
        deleteQueueState();
        return;
    }
    HVXSavedQueueState state;
    state.setBookmarks(bookmarks);
    state.setExistingSongURIs(songURIs);
    state.setPlaylistMap(m_playlistNamesBySongURL);
    state.setPaused(m_paused);
    if (!state.write(queueStateFilePath())) {
        HVXLog(QStringLiteral("Error: Unable to save analysis queue state."));
    }
}

std::shared_ptr<HVXSavedQueueState> HVXAnalysisController::previouslySavedQueueState() const {
    return HVXSavedQueueState::read(queueStateFilePath());
}

void HVXAnalysisController::deleteQueueState() {
    QFile file(queueStateFilePath());
    // A file that is not there counts as deleted, so only a real failure is logged.
    if (file.exists() && !file.remove()) {
        HVXLog(QStringLiteral("Unable to delete analysis queue state: %1").arg(file.errorString()));
    }
}

void HVXAnalysisController::loadPreviouslyQueuedFiles() {
    // The file stays until the rows it names are pending again and saved in its place.
    const std::shared_ptr<HVXSavedQueueState> state = previouslySavedQueueState();
    if (!state) {
        saveQueueState();
        queueUnanalyzedSongs({}, {}, Start::Analysis);
        return;
    }

    // Set before any row is made, because a paused queue must bring its rows back waiting rather
    // than start them.
    m_paused = state->isPaused();
    const Start start = m_paused ? Start::Waiting : Start::Analysis;
    QList<QUrl> urls;
    QHash<QUrl, QByteArray> bookmarksByURL;
    for (const QByteArray& bookmark : state->bookmarks()) {
        HVXError error;
        const HVXFileBookmark::Resolution resolution = HVXFileBookmark::resolve(bookmark, &error);
        if (resolution.path.isEmpty()) {
            HVXLog(QStringLiteral("Unable to resolve bookmark data for %1: %2")
                       .arg(HVXFileBookmark::recordedPath(bookmark), error.localizedDescription()));
            continue;
        }
        urls.append(QUrl::fromLocalFile(resolution.path));
        // Two bookmarks of one file leave its URL twice in the list, but only the later bookmark
        // in this table.
        bookmarksByURL.insert(urls.last(), bookmark);
    }
    if (!urls.isEmpty()) {
        const QHash<QUrl, QString>& saved = state->playlistMap();
        for (auto entry = saved.cbegin(); entry != saved.cend(); ++entry) {
            m_playlistNamesBySongURL.insert(entry.key(), entry.value());
        }
        makeRowsFor(urls, nullptr, std::move(bookmarksByURL), start);
    }

    // Only songs of this store come back; other objects and deleted songs are skipped.
    Songs songs;
    for (const QUrl& uri : state->existingSongURIs()) {
        if (uri.isEmpty()) continue;
        const auto song = std::dynamic_pointer_cast<HVXDataSong>(m_database->itemWithURI(uri));
        if (song && !song->isDeleted()) songs.append(song);
    }
    addReanalysisRows(songs, start);
    // No row came back, so the file is settled here: it is rewritten or deleted by what is pending
    // now.
    if (urls.isEmpty() && songs.isEmpty()) saveQueueState();
    QSet<QString> savedPaths;
    for (const QUrl& url : std::as_const(urls)) savedPaths.insert(url.toLocalFile());
    const QList<QUrl>& savedURIs = state->existingSongURIs();
    // All saved URIs go in, even those skipped above, so the search does not queue them as new
    // files.
    queueUnanalyzedSongs(QSet<QUrl>(savedURIs.cbegin(), savedURIs.cend()), savedPaths, start);
}

void HVXAnalysisController::queueUnanalyzedSongs(QSet<QUrl> savedSongs, QSet<QString> savedPaths,
                                                 Start start) {
    std::shared_ptr<HVXSQLiteStore> store = m_database->persistentStoreCoordinator();
    // Leaving before beginQueueing keeps it paired with the endQueueing at the end of the main
    // thread step.
    if (!store) return;
    beginQueueing();
    std::weak_ptr<bool> alive = m_alive;
    HVXDispatchQueue::globalAsync([this, alive, store, savedSongs = std::move(savedSongs),
                                   savedPaths = std::move(savedPaths), start] {
        QList<QUrl> files;
        for (const auto& [song, path] : HVXDatabase::unanalyzedSongFiles(*store)) {
            if (path.isEmpty() || savedSongs.contains(song.URIRepresentation()) ||
                savedPaths.contains(path))
                continue;
            files.append(QUrl::fromLocalFile(path));
        }
        HVXDispatchQueue::mainAsync([this, alive, files = std::move(files), start] {
            // The controller may be gone by now, so this test must come before any use of its
            // members.
            if (alive.expired()) return;
            if (!files.isEmpty()) {
                HVXLog(QStringLiteral("analysis queue: %1 songs never analysed are queued again")
                           .arg(files.size()));
                makeRowsFor(files, nullptr, {}, start);
            }
            endQueueing();
        });
    });
}
