// Adding files, matching them against the store and making their operations.
#include <QElapsedTimer>
#include <QSet>
#include <QTimer>
#include <algorithm>

#include "HVXAnalysisController.h"
#include "HVXAnalysisFile.h"
#include "HVXAnalysisOperation.h"
#include "HVXFileRefusal.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXOperationQueue.h"
#include "platform/managedobjects/HVXSQLiteStore.h"
#include "platform/toolkit/HVXFileSearch.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "store/HVXSongPathIndex.h"
#include "tags/HVXTagPathNames.h"

struct HVXAnalysisController::FoundFile {
    QByteArray bookmark;
    QString path;
    // The file is where its bookmark last saw it: the row needs no fresh bookmark.
    bool inPlace = false;
    // The path with every link resolved; null when not read.
    QString realPath;
};

struct HVXAnalysisController::StoredSongMatching {
    Rows rows;
    QList<FoundFile> found;
    qsizetype next = 0;
};

namespace {

// The files of rows whose bookmarks were made from them just now: each is where its bookmark
// recorded it, so that queueing the rows looks for none of them again.
template <class FoundFile>
QList<FoundFile> filesOfNewRows(const HVXAnalysisController::Rows& rows) {
    QList<FoundFile> found;
    found.reserve(rows.size());
    for (const HVXAnalysisController::Row& row : rows) {
        const QByteArray& bookmark = row->bookmarkData();
        found.append({bookmark, HVXFileBookmark::recordedPath(bookmark), true, QString()});
    }
    return found;
}

}  // namespace

void HVXAnalysisController::addFileURLs(const QList<QUrl>& urls,
                                        const std::shared_ptr<HVXDataCollection>& collection) {
    offerToShortcut(urls, collection, Expansion::None);
}

void HVXAnalysisController::addURLsToAnalyze(const QList<QUrl>& urls,
                                             const std::shared_ptr<HVXDataCollection>& collection) {
    offerToShortcut(urls, collection, Expansion::Folders);
}

// The files of one hand-over offered to the reanalysis shortcut, a slice at a time: the songs it
// inserts get their rows and are stored slice by slice, and are queued together (one write of the
// saved queue) after the last file; the files it leaves go on to become rows of their own.
struct HVXAnalysisController::ShortcutOffer {
    QList<QUrl> urls;
    std::shared_ptr<HVXDataCollection> collection;
    Expansion expansion = Expansion::None;
    bool librarySelected = false;
    bool userCollectionSelected = false;
    // The files of the queue's rows that have no song yet: their rows stand for them.
    QSet<QString> queuedPaths;
    // The queue's rows by bookmark, as the offer began, and the rows it made since.
    QHash<QByteArray, Row> rowsByBookmark;
    qsizetype next = 0;
    Rows added;
    Songs missing;
    QList<QUrl> left;
};

void HVXAnalysisController::offerToShortcut(const QList<QUrl>& urls,
                                            const std::shared_ptr<HVXDataCollection>& collection,
                                            Expansion expansion) {
    if (urls.isEmpty()) return;
    QElapsedTimer slice;
    slice.start();
    auto offer = std::make_shared<ShortcutOffer>();
    offer->urls = urls;
    offer->collection = collection;
    offer->expansion = expansion;
    offer->librarySelected = m_sidebar->isLibrarySelected();
    offer->userCollectionSelected = m_sidebar->isUserCollectionSelected();
    if (!offer->librarySelected && !offer->userCollectionSelected) {
        offer->next = urls.size();
        offer->left = urls;
    } else {
        offer->rowsByBookmark.reserve(m_files.size());
        for (const Row& row : m_files) {
            offer->rowsByBookmark.insert(row->bookmarkData(), row);
            if (!row->song())
                offer->queuedPaths.insert(HVXFileBookmark::recordedPath(row->bookmarkData()));
        }
    }
    beginQueueing();
    offerSlice(offer, slice);
}

void HVXAnalysisController::offerSlice(const std::shared_ptr<ShortcutOffer>& offer,
                                       const QElapsedTimer& slice) {
    Songs taken;
    for (qsizetype passed = 0;
         offer->next < offer->urls.size() && (passed == 0 || slice.elapsed() < m_rowMakingSliceMs);
         ++passed) {
        const QUrl& url = offer->urls[offer->next++];
        if (std::shared_ptr<HVXDataSong> song = reanalysisShortcut(url, *offer)) {
            taken.append(song);
        } else {
            offer->left.append(url);
        }
    }
    if (!taken.isEmpty()) {
        const Rows rows = appendReanalysisRows(taken, offer->rowsByBookmark, offer->missing);
        offer->added += rows;
        // A song inserted for a file that got no row (gone meanwhile, or in analysis under
        // another name) would stay in the library as "Processing".
        if (rows.size() < taken.size()) {
            QSet<const HVXDataSong*> queued;
            for (const Row& row : rows) queued.insert(row->existingSong().get());
            for (const std::shared_ptr<HVXDataSong>& song : std::as_const(taken)) {
                if (queued.contains(song.get())) continue;
                offer->missing.removeAll(song);
                m_placeholderSongs.removeAll(song);
                removeSongFromLibrary(song);
            }
        }
    }
    if (offer->next < offer->urls.size()) {
        // The slice's songs are stored now, so that the last slice's save is as short as the
        // others; the queue is written once, when every row is made.
        if (!taken.isEmpty()) saveStoreOrLog();
        // The rest after the events that waited.
        QTimer::singleShot(0, this, [this, offer] {
            QElapsedTimer next;
            next.start();
            offerSlice(offer, next);
        });
        return;
    }

    if (!offer->added.isEmpty()) {
        HVXAnalyticsClient::sharedClient().logReanalyzedFiles(offer->added.size());
        finishQueueing(offer->added, filesOfNewRows<FoundFile>(offer->added));
    }
    showMissingSongs(offer->missing);
    QStringList paths;
    bool folders = false;
    for (const QUrl& url : std::as_const(offer->left)) {
        if (!url.isLocalFile()) continue;
        paths.append(url.toLocalFile());
        folders = folders ||
                  (offer->expansion == Expansion::Folders && HVXFilePath::isFolder(paths.last()));
    }
    if (!folders) {
        // Files the shortcut left become rows of their own.
        if (offer->expansion == Expansion::Folders && !paths.isEmpty()) {
            addFoundFiles(paths, offer->collection);
        } else if (offer->expansion == Expansion::None && !offer->left.isEmpty()) {
            addFilesToAnalyze(offer->left, offer->collection);
        }
        endQueueing();
        return;
    }
    // A folder may hold many thousands of files: it is searched off the main thread, which stays
    // free to show the window; the queue counts as queueing meanwhile.
    std::weak_ptr<bool> alive = m_alive;
    HVXDispatchQueue::globalAsync([this, alive, paths, target = offer->collection]() mutable {
        QStringList found = HVXFilePathsByRecursivelySearchingPaths(paths);
        // The collection goes back whole: it belongs to the main thread and ends there.
        HVXDispatchQueue::mainAsync(
            [this, alive, found = std::move(found), target = std::move(target)]() mutable {
                if (!alive.expired()) {
                    addFoundFiles(found, target);
                    endQueueing();
                }
                target.reset();
            });
    });
}

void HVXAnalysisController::addFoundFiles(const QStringList& paths,
                                          const std::shared_ptr<HVXDataCollection>& collection) {
    QList<QUrl> files;
    files.reserve(paths.size());
    for (const QString& path : paths) files.append(QUrl::fromLocalFile(path));
    addFilesToAnalyze(files, collection);
}

std::shared_ptr<HVXDataSong> HVXAnalysisController::reanalysisShortcut(const QUrl& url,
                                                                       const ShortcutOffer& offer) {
    if (!url.isLocalFile() || !HVXAnalysisFile::canInitWithFileURL(url)) return nullptr;
    const QString path = url.toLocalFile();
    // A file the queue or the library holds already, under its own path or through a link, keeps
    // its row or its song.
    const QString real = HVXFilePath::canonicalPath(path);
    if (offer.queuedPaths.contains(path) || (!real.isEmpty() && offer.queuedPaths.contains(real)) ||
        storedSongForFile(path, real))
        return nullptr;
    // The file goes in as a song of its own only when it can be referenced.
    if (!HVXFilePath::isRegularFile(path)) return nullptr;

    const std::shared_ptr<HVXDataSong> song = m_database->newSong();
    if (!song) return nullptr;
    song->setName(HVXTagNameFromPath(HVXFilePath::displayText(path)));
    song->setArtist(tr("Processing"));
    song->setFileURL(url);
    song->setVolume(1.0f);
    if (offer.collection && offer.userCollectionSelected && !offer.collection->isDeleted()) {
        m_database->addSongs({song}, offer.collection);
    } else if (offer.librarySelected) {
        m_database->addLibrarySong(song);
    }
    m_placeholderSongs.append(song);
    return song;
}

// The rows of one addFilesToAnalyze call, made a slice at a time.
struct HVXAnalysisController::RowMaking {
    QList<QUrl> urls;
    std::shared_ptr<HVXDataCollection> collection;
    QSet<QByteArray> known;
    // A file the queue holds under an older bookmark (its tags or name written since) is known
    // by its path.
    QSet<QString> knownPaths;
    qsizetype next = 0;
    Rows added;
    QHash<QUrl, QByteArray> savedBookmarks;
    Start start = Start::Analysis;
};

void HVXAnalysisController::addFilesToAnalyze(
    const QList<QUrl>& urls, const std::shared_ptr<HVXDataCollection>& collection) {
    makeRowsFor(urls, collection, {});
}

void HVXAnalysisController::makeRowsFor(const QList<QUrl>& urls,
                                        const std::shared_ptr<HVXDataCollection>& collection,
                                        QHash<QUrl, QByteArray> savedBookmarks, Start start) {
    // Ordering the URLs counts against the first slice.
    QElapsedTimer slice;
    slice.start();
    beginQueueing();
    auto making = std::make_shared<RowMaking>();
    making->savedBookmarks = std::move(savedBookmarks);
    making->start = start;
    m_rowMakings.append(making);
    // Each URL once, in the order of their texts (each text made once).
    QHash<QString, QUrl> byText;
    byText.reserve(urls.size());
    for (const QUrl& url : urls) byText.insert(url.toString(), url);
    QStringList texts = byText.keys();
    texts.sort();
    making->urls.reserve(texts.size());
    for (const QString& text : texts) making->urls.append(byText.value(text));
    making->collection = collection;
    making->known.reserve(m_files.size() + making->urls.size());
    for (const Row& row : m_files) {
        making->known.insert(row->bookmarkData());
        const QString path = row->song() ? row->song()->path() : row->fasterFileURL().toLocalFile();
        if (!path.isEmpty()) making->knownPaths.insert(path);
    }
    makeRows(making, slice);
}

void HVXAnalysisController::makeRows(const std::shared_ptr<RowMaking>& making,
                                     const QElapsedTimer& slice) {
    Rows added;
    for (qsizetype passed = 0; making->next < making->urls.size() &&
                               (passed == 0 || slice.elapsed() < m_rowMakingSliceMs);
         ++passed) {
        const QUrl& url = making->urls[making->next++];
        const HVXFileRefusal refusal = url.isLocalFile() ? HVXFileRefusalForPath(url.toLocalFile())
                                                         : HVXFileRefusal::Unreadable;
        // Folders hold other files besides songs: those are passed over without a word.
        if (refusal == HVXFileRefusal::UnsupportedType) continue;
        if (refusal != HVXFileRefusal::None) {
            HVXReportRefusedFile(url.isLocalFile() ? url.toLocalFile() : url.toString(), refusal);
            continue;
        }
        Row row = HVXAnalysisFile::fileWithFileURL(url);
        if (!row || making->known.contains(row->bookmarkData()) ||
            making->knownPaths.contains(row->path()))
            continue;
        making->known.insert(row->bookmarkData());
        making->knownPaths.insert(row->path());
        row->setTargetCollection(making->collection);
        row->setPlaylistName(m_playlistNamesBySongURL.value(url));
        added.append(row);
    }
    if (!added.isEmpty()) setFiles(m_files + added);
    making->added += added;
    if (making->next < making->urls.size()) {
        // The rest after the events that waited.
        QTimer::singleShot(0, this, [this, making] {
            QElapsedTimer slice;
            slice.start();
            makeRows(making, slice);
        });
        return;
    }

    m_rowMakings.removeOne(making);
    if (making->start == Start::Analysis && canStartAnalysis() && !making->added.isEmpty()) {
        queueAnalysisOperationsForFiles(making->added);
        if (!m_sidebar->isLibrarySelected() && !m_sidebar->isUserCollectionSelected()) {
            m_sidebar->selectAnalysisFolder();
        }
    } else {
        saveQueueState();
    }
    endQueueing();
}

QList<QByteArray> HVXAnalysisController::savedBookmarksNotMadeYet() const {
    QList<QByteArray> bookmarks;
    for (const std::shared_ptr<RowMaking>& making : m_rowMakings) {
        for (qsizetype index = making->next; index < making->urls.size(); ++index) {
            const QByteArray bookmark = making->savedBookmarks.value(making->urls.at(index));
            if (!bookmark.isEmpty()) bookmarks.append(bookmark);
        }
    }
    return bookmarks;
}

void HVXAnalysisController::queueAnalysisOperationsForFiles(const Rows& rows) {
    startQueueing(rows);
    const qint64 count = rows.size();
    HVXDispatchQueue::mainAsync(
        [count] { HVXAnalyticsClient::sharedClient().logAddedFiles(count); });
}

void HVXAnalysisController::startQueueing(Rows rows) {
    beginQueueing();
    std::shared_ptr<HVXSQLiteStore> store = m_database->persistentStoreCoordinator();
    std::weak_ptr<bool> alive = m_alive;
    QList<QByteArray> bookmarks;
    bookmarks.reserve(rows.size());
    for (const Row& row : rows) bookmarks.append(row ? row->bookmarkData() : QByteArray());
    HVXDispatchQueue::globalAsync(
        [this, alive, store, rows = std::move(rows), bookmarks = std::move(bookmarks)]() mutable {
            // The songs' paths are read here, once a run, rather than on the main thread.
            if (store) HVXSongPathIndex::of(*store)->load();
            // The rows' files are looked for here too, each through a stand-in row of its own.
            QList<FoundFile> found;
            found.reserve(bookmarks.size());
            for (const QByteArray& bookmark : std::as_const(bookmarks)) {
                const QString path = HVXAnalysisFile(bookmark).path();
                found.append({bookmark, path,
                              !path.isEmpty() && path == HVXFileBookmark::recordedPath(bookmark),
                              path.isEmpty() ? QString() : HVXFilePath::canonicalPath(path)});
            }
            // The rows go back whole: they belong to the main thread and end there.
            auto matching = std::make_shared<StoredSongMatching>(
                StoredSongMatching{std::move(rows), std::move(found)});
            HVXDispatchQueue::mainAsync([this, alive, matching = std::move(matching)] {
                if (!alive.expired()) {
                    matchStoredSongs(matching);
                } else {
                    matching->rows.clear();
                }
            });
        });
}

QSet<const HVXAnalysisFile*> HVXAnalysisController::rowsWithoutOperation() const {
    QSet<const HVXAnalysisFile*> rows;
    rows.reserve(m_files.size());
    for (const Row& row : m_files) rows.insert(row.get());
    for (const std::shared_ptr<HVXOperation>& operation : m_analysisQueue->operations()) {
        if (const auto* analysis = qobject_cast<const HVXAnalysisOperation*>(operation.get())) {
            rows.remove(analysis->file().get());
        }
    }
    return rows;
}

const HVXAnalysisController::FoundFile* HVXAnalysisController::foundInPlace(
    const HVXAnalysisFile& row, const QList<FoundFile>& found, qsizetype index) {
    // Found for the row's bookmark of now; else the row looks (and takes a moved file's fresh
    // bookmark).
    const bool inPlace =
        index < found.size() && found[index].inPlace && found[index].bookmark == row.bookmarkData();
    return inPlace ? &found[index] : nullptr;
}

void HVXAnalysisController::matchStoredSongs(const std::shared_ptr<StoredSongMatching>& matching) {
    QElapsedTimer slice;
    slice.start();
    // Rows removed meanwhile, or already in the queue, are left as they are.
    const QSet<const HVXAnalysisFile*> waiting = rowsWithoutOperation();
    for (qsizetype passed = 0; matching->next < matching->rows.size() &&
                               (passed == 0 || slice.elapsed() < m_rowMakingSliceMs);
         ++passed) {
        const qsizetype index = matching->next++;
        const Row& row = matching->rows[index];
        if (!row || row->status() != HVXAnalysisFile::Queued || row->existingSong() ||
            !waiting.contains(row.get()))
            continue;
        const FoundFile* file = foundInPlace(*row, matching->found, index);
        matchStoredSong(*row, file ? file->path : row->path(), file ? file->realPath : QString());
    }
    if (matching->next < matching->rows.size()) {
        QTimer::singleShot(0, this, [this, matching] { matchStoredSongs(matching); });
        return;
    }
    finishQueueing(matching->rows, matching->found);
    endQueueing();
    matching->rows.clear();
}

void HVXAnalysisController::finishQueueing(const Rows& rows, const QList<FoundFile>& found) {
    // Rows removed meanwhile, or already in the queue, get no (second) operation.
    const QSet<const HVXAnalysisFile*> current = rowsWithoutOperation();
    std::vector<std::shared_ptr<HVXOperation>> operations;
    QSet<const HVXAnalysisFile*> seen;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const Row& row = rows[index];
        if (!row || row->status() != HVXAnalysisFile::Queued) continue;
        if (!current.contains(row.get()) || seen.contains(row.get())) continue;
        seen.insert(row.get());
        const FoundFile* file = foundInPlace(*row, found, index);
        const QString path = file ? file->path : row->path();
        row->setSong(nullptr);
        operations.push_back(HVXAnalysisOperation::operationWithFile(row, path));
    }
    if (!operations.empty()) {
        m_runSinceEmptying = true;
        m_paused = false;
        m_analysisQueue->addOperations(operations, false);
    }

    if (saveStoreOrLog()) saveQueueState();
    announceIsAnalyzing();
    emit needsDisplay();
}

bool HVXAnalysisController::saveStoreOrLog() {
    HVXError error;
    if (m_database->save(&error)) return true;
    HVXLog(QStringLiteral("analysis queue: the store was not saved: %1")
               .arg(error.localizedDescription()));
    return false;
}

bool HVXAnalysisController::matchStoredSong(HVXAnalysisFile& row, const QString& path,
                                            const QString& realPath) {
    if (path.isEmpty()) return false;
    const std::shared_ptr<HVXDataSong> song = storedSongForFile(path, realPath);
    if (!song || song->isDeleted()) return false;
    if (!song->analysisDate().isValid()) {
        // A song stored for a file handed over and never analysed (its queue was lost in a
        // crash) is that file's placeholder: the row analyses it rather than pass it as done.
        row.setExistingSong(song);
        m_placeholderSongs.append(song);
        return false;
    }
    row.setSong(song);
    row.setStatus(HVXAnalysisFile::Completed);
    addSongToCollections(song, row);
    return true;
}

std::shared_ptr<HVXDataSong> HVXAnalysisController::storedSongForFile(const QString& path,
                                                                      const QString& realPath) {
    if (std::shared_ptr<HVXDataSong> song = m_database->songWithPath(path)) return song;
    const QString real = realPath.isNull() ? HVXFilePath::canonicalPath(path) : realPath;
    return real.isEmpty() || real == path ? nullptr : m_database->songWithPath(real);
}

void HVXAnalysisController::addSongToCollections(const std::shared_ptr<HVXDataSong>& song,
                                                 const HVXAnalysisFile& row) {
    const QString& playlist = row.playlistName();
    if (!playlist.isEmpty()) {
        for (const std::shared_ptr<HVXDataCollection>& collection : playlistCollections(playlist)) {
            if (!collection->isDeleted() && !collection->songs().contains(song)) {
                m_database->addSongs({song}, collection);
            }
        }
    }
    const std::shared_ptr<HVXDataCollection>& target = row.targetCollection();
    if (!target) return;
    if (target->isDeleted()) {
        HVXLog(QStringLiteral("analysis queue: a song was not added to a deleted collection"));
    } else if (!target->songs().contains(song)) {
        m_database->addSongs({song}, target);
    }
}

QList<std::shared_ptr<HVXDataCollection>> HVXAnalysisController::playlistCollections(
    const QString& name) {
    QList<std::shared_ptr<HVXDataCollection>> collections = m_database->collectionsWithName(name);
    if (collections.isEmpty()) {
        if (std::shared_ptr<HVXDataCollection> collection = m_database->newCollection()) {
            collection->setName(name);
            collections.append(collection);
        }
    }
    return collections;
}

void HVXAnalysisController::reanalyzeSongs(const Songs& songs) {
    addReanalysisRows(songs, Start::Analysis);
}

void HVXAnalysisController::addReanalysisRows(const Songs& songs, Start start) {
    if (songs.isEmpty()) return;
    HVXAnalyticsClient::sharedClient().logReanalyzedFiles(songs.size());
    QHash<QByteArray, Row> rowsByBookmark;
    rowsByBookmark.reserve(m_files.size());
    for (const Row& row : m_files) rowsByBookmark.insert(row->bookmarkData(), row);
    Songs missing;
    const Rows added = appendReanalysisRows(songs, rowsByBookmark, missing);
    if (start == Start::Analysis) {
        finishQueueing(added, filesOfNewRows<FoundFile>(added));
    } else {
        saveQueueState();
    }
    showMissingSongs(missing);
}

HVXAnalysisController::Rows HVXAnalysisController::appendReanalysisRows(
    const Songs& songs, QHash<QByteArray, Row>& rowsByBookmark, Songs& missing) {
    Rows added;
    QSet<QByteArray> addedBookmarks;
    QSet<const HVXAnalysisFile*> replaced;
    for (const std::shared_ptr<HVXDataSong>& song : songs) {
        if (!song || song->isDeleted()) continue;
        const QString path = song->path();
        if (path.isEmpty() || !HVXFilePath::exists(path)) {
            missing.append(song);
            continue;
        }
        Row row;
        song->performFileAccess([&] { row = HVXAnalysisFile::fileWithFileURL(song->fileURL()); });
        if (!row || addedBookmarks.contains(row->bookmarkData())) continue;
        if (const Row old = rowsByBookmark.value(row->bookmarkData())) {
            if (old->status() == HVXAnalysisFile::Processing) continue;
            replaced.insert(old.get());
        }
        row->setExistingSong(song);
        addedBookmarks.insert(row->bookmarkData());
        rowsByBookmark.insert(row->bookmarkData(), row);
        added.append(row);
    }

    // A replaced row that still waits in the queue is not analysed as well.
    if (!replaced.isEmpty()) {
        for (const std::shared_ptr<HVXOperation>& operation : m_analysisQueue->operations()) {
            const auto* analysis = qobject_cast<const HVXAnalysisOperation*>(operation.get());
            if (analysis && replaced.contains(analysis->file().get())) operation->cancel();
        }
    }
    Rows files;
    files.reserve(m_files.size() + added.size());
    for (const Row& row : m_files) {
        if (!replaced.contains(row.get())) files.append(row);
    }
    files.append(added);
    setFiles(std::move(files));
    return added;
}

void HVXAnalysisController::showMissingSongs(const Songs& missing) {
    if (missing.isEmpty()) return;
    m_appDelegate->goToAnalysisQueue();
    m_missingFilesWindow->setFiles(missing);
    m_missingFilesWindow->showWindow();
}

void HVXAnalysisController::removeSongs(const Rows& rows) {
    QSet<const HVXAnalysisFile*> given;
    for (const Row& row : rows) given.insert(row.get());
    QSet<const HVXAnalysisFile*> marked;
    for (const std::shared_ptr<HVXOperation>& operation : m_analysisQueue->operations()) {
        const auto* analysis = qobject_cast<const HVXAnalysisOperation*>(operation.get());
        if (!analysis || !given.contains(analysis->file().get())) continue;
        operation->cancel();
        marked.insert(analysis->file().get());
    }
    Rows files;
    for (const Row& row : m_files) {
        if (!marked.contains(row.get())) files.append(row);
    }
    setFiles(std::move(files));
    saveQueueState();
}
