// Drops on the song table and the main window, dragged rows, the add-files panel and dialog, and
// the playlist import.
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "HVXAnalysisController.h"
#include "HVXAnalysisFile.h"
#include "HVXDroppedFiles.h"
#include "Harmovexia/analysisqueue/SongTableObject.h"
#include "Harmovexia/library/import/AddFilesWindowController.h"
#include "Harmovexia/library/import/HVXiTunesPlaylistWindowController.h"
#include "Harmovexia/pasteboard/HVXPasteboardTypes.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/musiclibrary/ITLibrary.h"
#include "platform/toolkit/HVXBeep.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

QList<QUrl> fileURLs(const QMimeData& data) {
    QList<QUrl> files;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) files.append(url);
    return files;
}

QString supportedFilesFilter() {
    QStringList patterns;
    for (const QString& type : HVXAnalysisFile::supportedFileTypes())
        patterns.append(QStringLiteral("*.") + type);
    return QObject::tr("Audio files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// Open takes chosen folders as they are instead of entering them; a folder typed into the name
// field is still entered, so typing a path keeps navigating.
class AddFilesPanel final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const QStringList chosen = selectedFiles();
        const bool typing = qobject_cast<QLineEdit*>(focusWidget()) != nullptr;
        const bool allExist = std::all_of(chosen.begin(), chosen.end(), [](const QString& path) {
            return HVXFilePath::exists(path);
        });
        if (typing || chosen.isEmpty() || !allExist) {
            QFileDialog::accept();
            return;
        }
        QDialog::accept();
    }
};

}  // namespace

class HVXAnalysisController::PlaylistDelegate : public HVXiTunesPlaylistWindowControllerDelegate {
public:
    explicit PlaylistDelegate(HVXAnalysisController& controller) : m_controller(controller) {}
    bool answers(Callback) const override { return true; }
    void iTunesPlaylistWindowControllerPlaylistsWereSelected(
        HVXiTunesPlaylistWindowController& window,
        const QList<ITLibPlaylistPtr>& playlists) override {
        window.close();
        m_controller.addiTunesPlaylistsToAnalyze(playlists);
    }
    // The window is modal without a nested run, so closing it ends nothing more.
    void iTunesPlaylistWindowControllerWillClose(HVXiTunesPlaylistWindowController&) override {}

private:
    HVXAnalysisController& m_controller;
};

HVXAnalysisController::DragOperation HVXAnalysisController::validateDrop(const QMimeData& data,
                                                                         bool fromSameTable) {
    bool refused = fromSameTable;
    if (!refused && data.hasFormat(HVXiTunesTrackPboardType)) {
        const QByteArray tracks = data.data(HVXiTunesTrackPboardType);
        refused = tracks.size() <= kHVXDroppedListReadWhileDragging &&
                  HVXDroppedTrackLocations(tracks).isEmpty();
    }
    emit tableHoverChanged(!refused);
    return refused ? DragOperation::None : DragOperation::Copy;
}

bool HVXAnalysisController::handleDrop(const QMimeData& data,
                                       const std::shared_ptr<HVXDataCollection>& collection) {
    emit tableHoverChanged(false);
    const QList<QUrl> urls = fileURLs(data);
    const bool names = urls.isEmpty() && data.hasFormat(HVXFilenamesPboardType);
    const bool tracks = urls.isEmpty() && !names && data.hasFormat(HVXiTunesTrackPboardType);
    if (urls.isEmpty() && !names && !tracks) return false;
    if (!canStartAnalysis()) {
        HVXBeep();
        return false;
    }
    // The drag ends before the queueing (folder expansion, row making) starts.
    const QDeadlineTimer queueing(kDropQueueingDelay);
    const auto queue = [this, queueing](QList<QUrl> files,
                                        std::shared_ptr<HVXDataCollection> target) {
        QTimer::singleShot(
            std::chrono::ceil<std::chrono::milliseconds>(queueing.remainingTimeAsDuration()), this,
            [this, files = std::move(files), target = std::move(target)] {
                addURLsToAnalyze(files, target);
            });
    };
    if (!names && !tracks) {
        queue(urls, collection);
        return true;
    }
    // A list from another program may be large: it is read off the main thread; the queue counts
    // as queueing meanwhile.
    beginQueueing();
    const QByteArray list = data.data(names ? HVXFilenamesPboardType : HVXiTunesTrackPboardType);
    std::weak_ptr<bool> alive = m_alive;
    HVXDispatchQueue::globalAsync([this, alive, list, names, queue, target = collection]() mutable {
        QList<QUrl> files = names ? HVXDroppedFileNameURLs(list) : HVXDroppedTrackLocations(list);
        // The collection goes back whole: it belongs to the main thread and ends there.
        HVXDispatchQueue::mainAsync(
            [this, alive, queue, files = std::move(files), target = std::move(target)]() mutable {
                if (!alive.expired()) {
                    queue(std::move(files), target);
                    endQueueing();
                }
                target.reset();
            });
    });
    return true;
}

std::unique_ptr<QMimeData> HVXAnalysisController::writeRows(const QList<int>& indexes) const {
    if (indexes.isEmpty()) return nullptr;
    QList<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    QList<int> rows;
    QList<QUrl> files;
    for (const int index : sorted) {
        if (index < 0 || index >= m_files.size()) continue;
        HVXAnalysisFile& row = *m_files[index];
        const QString songPath = row.song() ? row.song()->path() : QString();
        const QString path = songPath.isEmpty() ? row.path() : songPath;
        if (path.isEmpty() || !HVXFilePath::exists(path)) continue;
        rows.append(index);
        files.append(QUrl::fromLocalFile(path));
    }
    auto data = std::make_unique<QMimeData>();
    HVXWriteRowIndexes(*data, HVXSongDragType, rows);
    data->setUrls(files);
    return data;
}

void HVXAnalysisController::addFiles(QWidget* window) {
    if (isQueueingFiles()) return;
    if (!canStartAnalysis()) {
        HVXBeep();
        return;
    }
    auto* panel = new AddFilesPanel(window, tr("Add Files or Folders"));
    panel->setObjectName(QStringLiteral("addFilesPanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setNameFilters({supportedFilesFilter(), tr("Folders and all files (*)")});
    panel->setDirectory(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
    connect(panel, &QDialog::accepted, this, [this, panel] {
        QList<QUrl> urls;
        for (const QString& path : panel->selectedFiles()) urls.append(QUrl::fromLocalFile(path));
        QMetaObject::invokeMethod(
            this, [this, urls] { addURLsToAnalyze(urls); }, Qt::QueuedConnection);
    });
    panel->open();
}

void HVXAnalysisController::importFromiTunes(QWidget* window) {
    if (!HVXiTunesPlaylistWindowController::canAccessiTunes()) {
        QMessageBox alert(window);
        alert.setObjectName(QStringLiteral("iTunesAlert"));
        alert.setText(tr("Unable to import from the %1")
                          .arg(HVXiTunesPlaylistWindowController::musicAppName()));
        alert.setInformativeText(
            tr("Export your music library as \"%1\" (or name the exported file in the setting "
               "\"music library file\") to import its playlists.")
                .arg(ITLibrary::libraryFilePath()));
        alert.addButton(tr("OK"), QMessageBox::AcceptRole);
        alert.exec();
        return;
    }
    if (!m_playlistWindow) {
        m_playlistDelegate = std::make_shared<PlaylistDelegate>(*this);
        m_playlistWindow = HVXiTunesPlaylistWindowController::windowController();
        m_playlistWindow->setDelegate(m_playlistDelegate.get());
    }
    m_importAnchor = window;
    m_playlistWindow->setWindowModality(Qt::ApplicationModal);
    m_playlistWindow->placeOver(window);
    m_playlistWindow->show();
    m_playlistWindow->raise();
}

void HVXAnalysisController::showAddFilesDialog(QWidget* window) {
    switch (AddFilesMode(AddFilesWindowController::showModalDialog(window))) {
        case AddFilesMode::Files:
            addFiles(window);
            break;
        case AddFilesMode::Playlists:
            importFromiTunes(window);
            break;
        case AddFilesMode::Cancelled:
            break;
    }
}

void HVXAnalysisController::addiTunesPlaylistsToAnalyze(const QList<ITLibPlaylistPtr>& playlists) {
    QHash<QUrl, QString> names;
    QList<QUrl> urls;
    QSet<QUrl> missing;
    QSet<QUrl> alreadyQueued;
    for (const ITLibPlaylistPtr& playlist : playlists) {
        if (!playlist) continue;
        for (const ITLibMediaItemPtr& item : playlist->items()) {
            if (!item || item->mediaKind() != ITLibMediaItemMediaKindSong ||
                item->isDRMProtected() || item->locationType() != ITLibMediaItemLocationTypeFile ||
                item->location().isEmpty())
                continue;
            const QUrl& url = item->location();
            if (!url.isLocalFile() || !HVXFilePath::exists(url.toLocalFile())) {
                missing.insert(url);
                continue;
            }
            if (!names.contains(url)) urls.append(url);
            names.insert(url, playlist->name());
        }
    }
    // A file in several playlists joins the last one only, so a playlist may keep no file at all.
    const QSet<QString> keptNames(names.cbegin(), names.cend());
    QStringList collectionNames;
    for (const ITLibPlaylistPtr& playlist : playlists) {
        if (playlist && keptNames.contains(playlist->name()) &&
            !collectionNames.contains(playlist->name()))
            collectionNames.append(playlist->name());
    }
    for (const QString& name : collectionNames) playlistCollections(name);

    // Files the queue holds already join their playlist's collection now, or when analysed.
    QList<QUrl> toQueue;
    int joined = 0;
    const QHash<QString, Row> queued = queuedRowsByPath();
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        Row row = queued.value(path);
        if (!row) row = queued.value(HVXFilePath::canonicalPath(path));
        if (!row) {
            toQueue.append(url);
            continue;
        }
        alreadyQueued.insert(url);
        const std::shared_ptr<HVXDataSong>& song = row->song();
        if (song && !song->isDeleted()) {
            for (const std::shared_ptr<HVXDataCollection>& collection :
                 playlistCollections(names.value(url))) {
                if (!collection->isDeleted() && !collection->songs().contains(song))
                    m_database->addSongs({song}, collection);
            }
            ++joined;
        } else if (row->playlistName().isEmpty()) {
            row->setPlaylistName(names.value(url));
        }
    }
    HVXError error;
    if (!m_database->save(&error)) {
        HVXLog(QStringLiteral("playlist import: the store was not saved: %1")
                   .arg(error.localizedDescription()));
    }
    setPlaylistNamesBySongURL(names);
    if (!toQueue.isEmpty()) addFilesToAnalyze(toQueue);

    QStringList report;
    if (!collectionNames.isEmpty()) {
        report.append(tr("Collections for the playlists: %1.")
                          .arg(collectionNames.join(QStringLiteral(", "))));
    }
    if (!toQueue.isEmpty())
        report.append(tr("%1 queued for analysis.").arg(songCount(toQueue.size())));
    if (joined > 0)
        report.append(
            tr("%1 from the Analysis Queue added to the collections.").arg(songCount(joined)));
    if (alreadyQueued.size() > joined) {
        report.append(tr("%1 waiting in the Analysis Queue will join the collections once "
                         "analyzed.")
                          .arg(songCount(alreadyQueued.size() - joined)));
    }
    if (!missing.isEmpty()) {
        report.append(
            tr("%1 of the playlists not found on disk, left out.").arg(songCount(missing.size())));
    }
    if (report.isEmpty()) report.append(tr("The chosen playlists hold no songs to import."));
    showImportReport(report.join(QLatin1Char('\n')));
}

QHash<QString, HVXAnalysisController::Row> HVXAnalysisController::queuedRowsByPath() const {
    QHash<QString, Row> rows;
    rows.reserve(m_files.size());
    for (const Row& row : m_files) {
        const QString path = row->song() ? row->song()->path() : SongTableQueueRowPath(*row);
        if (!path.isEmpty()) rows.insert(path, row);
    }
    return rows;
}

void HVXAnalysisController::showImportReport(const QString& report) {
    m_importReport = report;
    auto* box = new QMessageBox(QMessageBox::Information, tr("Playlist Import"), report,
                                QMessageBox::Ok, m_importAnchor);
    box->setObjectName(QStringLiteral("playlistImportReport"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
