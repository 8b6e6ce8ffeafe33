// Drops on the song table and the main window, dragged rows, the add-files panel and dialog, and
// the playlist import.
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>

#include "AddFilesWindowController.h"
#include "HVXAnalysisController.h"
#include "HVXAnalysisFile.h"
#include "HVXDroppedFiles.h"
#include "HVXPasteboardTypes.h"
#include "Harmovexia/library/HVXiTunesPlaylistWindowController.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/musiclibrary/ITLibrary.h"
#include "platform/toolkit/HVXBeep.h"
#include "store/HVXDataSong.h"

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
    const bool refused =
        fromSameTable || (data.hasFormat(HVXiTunesTrackPboardType) &&
                          HVXDroppedTrackLocations(data.data(HVXiTunesTrackPboardType)).isEmpty());
    emit tableHoverChanged(!refused);
    return refused ? DragOperation::None : DragOperation::Copy;
}

bool HVXAnalysisController::handleDrop(const QMimeData& data,
                                       const std::shared_ptr<HVXDataCollection>& collection) {
    emit tableHoverChanged(false);
    QList<QUrl> urls = fileURLs(data);
    if (urls.isEmpty() && data.hasFormat(HVXFilenamesPboardType))
        urls = HVXDroppedFileNameURLs(data.data(HVXFilenamesPboardType));
    const bool tracks = urls.isEmpty() && !data.hasFormat(HVXFilenamesPboardType) &&
                        data.hasFormat(HVXiTunesTrackPboardType);
    if (tracks) urls = HVXDroppedTrackLocations(data.data(HVXiTunesTrackPboardType));
    const bool hasFiles = !urls.isEmpty() || data.hasFormat(HVXFilenamesPboardType) || tracks;
    if (!hasFiles) return false;
    if (!canStartAnalysis()) {
        HVXBeep();
        return false;
    }
    // The drag ends before the queueing (folder expansion, row making) starts.
    QTimer::singleShot(kDropQueueingDelay, this,
                       [this, urls, collection] { addURLsToAnalyze(urls, collection); });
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
    auto* panel = new QFileDialog(window, tr("Add Files or Folders"));
    panel->setObjectName(QStringLiteral("addFilesPanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setNameFilters({supportedFilesFilter(), tr("Folders and all files (*)")});
    panel->setDirectory(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
    connect(panel, &QFileDialog::filesSelected, this, [this](const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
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
    m_playlistWindow->setWindowModality(Qt::ApplicationModal);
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
    for (const ITLibPlaylistPtr& playlist : playlists) {
        if (!playlist) continue;
        for (const ITLibMediaItemPtr& item : playlist->items()) {
            if (!item || item->mediaKind() != ITLibMediaItemMediaKindSong ||
                item->isDRMProtected() || item->locationType() != ITLibMediaItemLocationTypeFile ||
                item->location().isEmpty())
                continue;
            if (!names.contains(item->location())) urls.append(item->location());
            names.insert(item->location(), playlist->name());
        }
    }
    setPlaylistNamesBySongURL(names);
    addFilesToAnalyze(urls);
}
