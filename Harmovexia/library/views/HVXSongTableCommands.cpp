/*
 * Carries out the song table's commands and keeps their actions' titles and enabled state in step
 * with the table. One table of titles yields the actions, the constructor connects them to
 * methods, and the context menu runs validate each time it is about to show. Methods take their
 * rows from the table, either the clicked items or the songs of the target items, and pass the
 * work to the song controller, the editor, the taggers or the copying code. Dialogs, playback
 * loading and tagger starts go through m_services, a set of replaceable functions filled by
 * defaultServices. Commands check their own preconditions again, since an action's state dates
 * from the last validate.
 */
#include "HVXSongTableCommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>

#include "HVXFileNotFoundWindow.h"
#include "HVXSongEditor.h"
#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/analysisqueue/HVXAnalysisControllerInterfaces.h"
#include "Harmovexia/analysisqueue/HVXTagger.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/formatting/HVXStringComparing.h"
#include "Harmovexia/library/HVXBrowserAsker.h"
#include "Harmovexia/library/HVXBrowserPlayer.h"
#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/HVXDataSong+TagsWriting.h"
#include "Harmovexia/tageditor/copying/FileCopyingManager.h"
#include "Harmovexia/tageditor/copying/SafeFileCopy.h"
#include "SongPathTableCellView.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongCollection.h"
#include "tags/HVXTag.h"

namespace {

using Command = HVXSongTableCommands::Command;

HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

// The settings are read at the moment of the call, and one that is on is enough.
bool anySettingOn(std::initializer_list<QString> keys) {
    for (const QString& key : keys)
        if (defaults().boolForKey(key)) return true;
    return false;
}

bool fileExists(const QString& path) { return HVXFilePath::isRegularFile(path); }

bool fileIsTaggable(const QString& path) {
    return HVXTag::canInitWithPath(path) && fileExists(path);
}

// An empty list gives false, which disables the commands tested this way. The search stops at the
// first match, and each pointer is dereferenced, so the list must hold no null songs.
template <class Test>
bool anySong(const HVXSongList& songs, Test test) {
    return std::any_of(songs.begin(), songs.end(),
                       [&](const std::shared_ptr<HVXDataSong>& song) { return test(*song); });
}

// Returns an empty string when the user cancels, which exportSingleSong takes as a silent stop.
// The default suffix is added by Qt when the typed name has none, so a copy of an mp3 saved as
// "demo" becomes "demo.mp3".
QString chooseExportFileWithDialog(QWidget* window, const QString& path, const QString& extension) {
    QFileDialog dialog(window);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("*.") + extension);
    dialog.setDefaultSuffix(extension);
    dialog.selectFile(path);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

// The order of the entries is the order of the context menu, and makeContextMenu places its
// separators after SplitSegment and RemoveCuePoints, so moving an entry can move it into another
// group. Titles without the translation mark belong to commands whose text validate rewrites from
// the number of songs.
const struct {
    Command command;
    const char* title;
} kActionTitles[] = {
    {Command::PlayFile, QT_TRANSLATE_NOOP("HVXSongTableCommands", "Play")},
    {Command::ShowFileInfo, QT_TRANSLATE_NOOP("HVXSongTableCommands", "Song Information...")},
    {Command::LocateFile, QT_TRANSLATE_NOOP("HVXSongTableCommands", "Locate File...")},
    {Command::RevealFile, QT_TRANSLATE_NOOP("HVXSongTableCommands", "Show in File Manager")},
    {Command::OpenFile, QT_TRANSLATE_NOOP("HVXSongTableCommands", "Open File")},
    {Command::SplitSegment, QT_TRANSLATE_NOOP("HVXSongTableCommands", "Split Segment")},
    {Command::CleanFileNames, "Remove Key from File Name"},
    {Command::CleanTags, QT_TRANSLATE_NOOP("HVXSongTableCommands", "Clean Tags")},
    {Command::RetagFiles, "Re-tag Song"},
    {Command::ReprocessFiles, "Re-analyze Song"},
    {Command::ReExportCuePoints, QT_TRANSLATE_NOOP("HVXSongTableCommands", "Re-export Cue Points")},
    {Command::RemoveCuePoints, QT_TRANSLATE_NOOP("HVXSongTableCommands", "Remove Cue Points")},
    {Command::ExportFiles, "Export File..."},
    {Command::RemoveFiles, "Remove Song from Library..."},
    {Command::PlayNextFile, QT_TRANSLATE_NOOP("HVXSongTableCommands", "Play Next Song")},
    {Command::PlayPreviousFile, QT_TRANSLATE_NOOP("HVXSongTableCommands", "Play Previous Song")},
};

}  // namespace

HVXSongTableCommands::Services HVXSongTableCommands::defaultServices() {
    Services services;
    // Does nothing by default, so playItemAtRow can call it without testing whether a player is
    // attached.
    services.loadSong = [](const HVXSongTableItem&) {};
    services.revealFile = [](const QString& path) {
        return SongPathTableCellView::revealFile(QUrl::fromLocalFile(path));
    };
    services.runFileNotFoundWindow = [](const QString& message) {
        return HVXFileNotFoundWindow().runModal(message);
    };
    services.chooseExportFile = chooseExportFileWithDialog;
    // The copying manager takes raw pointers; they are borrowed from the shared pointers in songs,
    // which remain the owners.
    services.copySongs = [](const HVXSongList& songs, const QUrl& folder) {
        QList<HVXDataSong*> copied;
        for (const auto& song : songs) copied.append(song.get());
        FileCopyingManager::sharedManager().copySongs(copied, folder);
    };
    services.reloadTraktorDB = HVXTag::reloadTraktorDBWithCompletionBlock;
    services.startTagger = [](HVXTagger& tagger, const HVXSongList& songs, bool removing) {
        if (removing)
            tagger.removeCuePoints(songs);
        else
            tagger.retag(songs);
    };
    services.showError = [](QWidget* window, const QString& message) {
        QMessageBox::warning(window, tr("Export File"), message);
    };
    return services;
}

// The table, controller, editor and asker are kept as references, so they must outlive this
// object. An action is created for each title entry before any is connected, because bind looks
// them up in m_actions.
HVXSongTableCommands::HVXSongTableCommands(HVXSongTableCommandsTable& table,
                                           HVXSongsArrayController& songs,
                                           HVXSongEditor& songEditor, HVXBrowserAsker& asker,
                                           QObject* parent)
    : QObject(parent),
      m_table(table),
      m_songs(songs),
      m_songEditor(songEditor),
      m_asker(asker),
      m_services(defaultServices()) {
    for (const auto& entry : kActionTitles) {
        auto* action = new QAction(tr(entry.title), this);
        m_actions.insert(entry.command, action);
    }
    const auto bind = [this](Command command, void (HVXSongTableCommands::*slot)()) {
        connect(m_actions[command], &QAction::triggered, this, slot);
    };
    // playFile needs to know who asked, so it is connected through a lambda instead of bind, which
    // takes slots without arguments.
    connect(m_actions[Command::PlayFile], &QAction::triggered, this,
            [this] { playFile(PlaySender::Menu); });
    bind(Command::PlayNextFile, &HVXSongTableCommands::playNextFile);
    bind(Command::PlayPreviousFile, &HVXSongTableCommands::playPreviousFile);
    bind(Command::RevealFile, &HVXSongTableCommands::revealFile);
    bind(Command::ShowFileInfo, &HVXSongTableCommands::showFileInfo);
    bind(Command::LocateFile, &HVXSongTableCommands::locateFile);
    bind(Command::RemoveFiles, &HVXSongTableCommands::removeFiles);
    bind(Command::CleanFileNames, &HVXSongTableCommands::cleanFileNames);
    bind(Command::CleanTags, &HVXSongTableCommands::cleanTags);
    bind(Command::RetagFiles, &HVXSongTableCommands::retagFiles);
    bind(Command::ReprocessFiles, &HVXSongTableCommands::reprocessFiles);
    bind(Command::ReExportCuePoints, &HVXSongTableCommands::reExportCuePoints);
    bind(Command::RemoveCuePoints, &HVXSongTableCommands::removeCuePoints);
    bind(Command::ExportFiles, &HVXSongTableCommands::exportFiles);
}

HVXSongTableCommands::~HVXSongTableCommands() = default;

void HVXSongTableCommands::setApplicationDelegate(
    std::shared_ptr<HVXAnalysisApplicationDelegate> delegate) {
    m_applicationDelegate = std::move(delegate);
}

// A null pointer is allowed: the accessors below then fall back to the shared tagger at their next
// use and keep it.
void HVXSongTableCommands::setTaggers(HVXTagger* tagger, HVXTagger* cuePointTagger) {
    m_tagger = tagger;
    m_cuePointTagger = cuePointTagger;
}

HVXTagger& HVXSongTableCommands::tagger() {
    if (!m_tagger) m_tagger = &HVXTagger::sharedTagger();
    return *m_tagger;
}

HVXTagger& HVXSongTableCommands::cuePointTagger() {
    if (!m_cuePointTagger) m_cuePointTagger = &HVXTagger::sharedCuePointTagger();
    return *m_cuePointTagger;
}

// Gives null for a command that has no action.
QAction* HVXSongTableCommands::action(Command command) const { return m_actions.value(command); }

// Play Next and Play Previous have actions but are left out of the menu, so 14 of the 16 entries
// are returned, in table order.
QList<QAction*> HVXSongTableCommands::contextMenuActions() const {
    QList<QAction*> actions;
    for (const auto& entry : kActionTitles) {
        if (entry.command == Command::PlayNextFile || entry.command == Command::PlayPreviousFile)
            continue;
        actions.append(m_actions[entry.command]);
    }
    return actions;
}

// The actions belong to this object and the menu to its parent, so deleting a menu leaves the
// actions usable and several menus can share them. Validation is tied to aboutToShow because the
// clicked row and the files on disk can change between two openings.
QMenu* HVXSongTableCommands::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (QAction* action : contextMenuActions()) {
        menu->addAction(action);
        // Groups: playing and showing, the file and tag work, then export and removal.
        if (action == m_actions[Command::SplitSegment] ||
            action == m_actions[Command::RemoveCuePoints])
            menu->addSeparator();
    }
    connect(menu, &QMenu::aboutToShow, this, &HVXSongTableCommands::validate);
    return menu;
}

HVXSongList HVXSongTableCommands::targetSongs() const {
    return HVXTargetSongs(m_table.targetItems());
}

// Two lists are in play: clicked holds table rows, while songs holds what the target items yield
// as songs, and the two can differ in size. Playing, revealing, exporting and removing are judged
// by the clicked rows, the rest by the songs. Play Next and Play Previous are not touched here.
void HVXSongTableCommands::validate() {
    const bool tableEnabled = m_table.isTableEnabled();
    const QList<HVXSongTableItem> clicked = m_table.clickedItems();
    const HVXSongList songs = targetSongs();
    // None or one song gives the singular: one song reads "Export File...", three read "Export
    // Files...".
    const QString plural = songs.size() >= 2 ? QStringLiteral("s") : QString();
    // The test runs only when the table is enabled, so a disabled table costs no file lookups
    // inside the tests.
    const auto enable = [&](Command command, const std::function<bool()>& test) {
        m_actions[command]->setEnabled(tableEnabled && test());
    };
    // Looked up once and shared by the four commands below, so the disk is asked a single time for
    // them.
    const bool oneClickedFile = clicked.size() == 1 && fileExists(HVXPathOfItem(clicked.first()));
    for (Command command :
         {Command::RevealFile, Command::OpenFile, Command::PlayFile, Command::SplitSegment})
        enable(command, [&] { return oneClickedFile; });
    enable(Command::ShowFileInfo, [&] { return songs.size() == 1; });
    // Locating is offered just for a song whose file is missing; for a file still in place the
    // location can be changed from the song information panel.
    enable(Command::LocateFile,
           [&] { return songs.size() == 1 && !fileExists(songs.first()->path()); });
    m_actions[Command::ExportFiles]->setText(QStringLiteral("Export File%1...").arg(plural));
    enable(Command::ExportFiles, [&] { return !clicked.isEmpty(); });
    validateRemoveTitle(*m_actions[Command::RemoveFiles], plural);
    enable(Command::RemoveFiles, [&] { return !clicked.isEmpty(); });
    m_actions[Command::CleanFileNames]->setText(
        QStringLiteral("Remove Key from File Name%1").arg(plural));
    enable(Command::CleanFileNames,
           [&] { return anySong(songs, [](HVXDataSong& s) { return fileExists(s.path()); }); });
    enable(Command::CleanTags,
           [&] { return anySong(songs, [](HVXDataSong& s) { return fileIsTaggable(s.path()); }); });
    m_actions[Command::RetagFiles]->setText(QStringLiteral("Re-tag Song%1").arg(plural));
    // The tests go from cheap to costly: the tagger's state, then the settings, then the files on
    // disk. With every listed setting off there would be nothing to write, so the command stays
    // disabled.
    enable(Command::RetagFiles, [&] {
        return !tagger().isRunning() &&
               anySettingOn({HVXWritesID3TagKey, HVXWritesID3KeyFieldKey, HVXWritesID3TempoFieldKey,
                             HVXWritesEnergyGroupingFieldKey}) &&
               anySong(songs, [](HVXDataSong& s) { return fileIsTaggable(s.path()); });
    });
    m_actions[Command::ReprocessFiles]->setText(QStringLiteral("Re-analyze Song%1").arg(plural));
    // Without an application delegate, analysis counts as enabled.
    enable(Command::ReprocessFiles, [&] {
        return !(m_applicationDelegate && m_applicationDelegate->analysisIsDisabled()) &&
               !songs.isEmpty();
    });
    // Both cue point commands share these conditions: an idle cue point tagger, at least one
    // export target switched on, and a song that has cue points and a taggable file.
    const auto cueCommandsEnabled = [&] {
        return !cuePointTagger().isRunning() &&
               anySettingOn({HVXExportCuePointsToSeratoKey, HVXExportCuePointsToTraktorKey,
                             HVXExportCuePointsToRekordboxKey}) &&
               anySong(songs, [](HVXDataSong& s) {
                   return !s.cuePoints().isEmpty() && fileIsTaggable(s.path());
               });
    };
    enable(Command::ReExportCuePoints, cueCommandsEnabled);
    enable(Command::RemoveCuePoints, cueCommandsEnabled);
}

// The title tells whether removal affects the library or one collection. No collections
// controller, no selection, the library or a smart folder all give the library wording; otherwise
// the last selected collection is named, so two songs in a collection called Warmup read "Remove
// Songs from Warmup".
void HVXSongTableCommands::validateRemoveTitle(QAction& action, const QString& plural) {
    const QString songs = QStringLiteral("Song") + plural;
    const HVXCollectionsArrayController* collections = m_songs.collectionsArrayController();
    const QList<HVXArrayController::Object> selected =
        collections ? collections->selectedObjects() : QList<HVXArrayController::Object>();
    if (!collections || selected.isEmpty() || collections->isLibrarySelected() ||
        collections->isSmartFolderSelected()) {
        action.setText(QStringLiteral("Remove %1 from Library...").arg(songs));
        return;
    }
    // Items that are not stored (the analysis queue) name themselves.
    const auto* collection = dynamic_cast<const HVXDataSongCollection*>(selected.last().get());
    const QString name =
        collection ? collection->name()
                   : collections->value(*selected.last(), QStringLiteral("name")).toString();
    action.setText(QStringLiteral("Remove %1 from %2").arg(songs, name));
}

// The row is an index into the arranged objects; one out of range, or an object that is not a song
// table item, is ignored, so callers may pass -1. A missing file opens the file-not-found window,
// and only its locate answer leads on to the song panel.
void HVXSongTableCommands::playItemAtRow(int row) {
    static const QString message =
        tr("'%1' was not found at its specified location.\nPlease locate the missing file.");
    const QList<HVXArrayController::Object>& rows = m_songs.arrangedObjects();
    if (row < 0 || row >= rows.size() || !HVXIsSongTableItem(rows[row])) return;
    // Held by value rather than as a reference into the list, because the modal window below runs
    // an event loop during which the list may change.
    const HVXSongTableItem item = rows[row];
    if (fileExists(HVXPathOfItem(item))) {
        m_services.loadSong(item);
        HVXAnalyticsClient::sharedClient().logEditorAction(
            QStringLiteral("Load Song In Audio Player"));
        return;
    }
    if (m_services.runFileNotFoundWindow(message.arg(HVXNameOfItem(item))) !=
        HVXFileNotFoundWindow::kLocateAnswer) {
        return;
    }
    // The selection is set before showFileInfo, which asks the table for its target items and goes
    // on only when they come to one song.
    m_songs.setSelectedObjects({item});
    showFileInfo();
}

// A request from the application plays the selected row if exactly one is selected, and otherwise
// falls through to the clicked items. A request from the table without a clicked row, such as a
// double-click on empty space, ends silently; the remaining cases beep unless exactly one item is
// clicked.
void HVXSongTableCommands::playFile(PlaySender sender) {
    if (sender == PlaySender::Application && m_songs.selectionIndexes().size() == 1) {
        playItemAtRow(m_songs.selectionIndexes().first());
        return;
    }
    if (sender == PlaySender::Table && !m_table.hasClickedRow()) return;
    const QList<HVXSongTableItem> clicked = m_table.clickedItems();
    if (clicked.size() != 1) {
        m_asker.beep();
        return;
    }
    // indexOf gives -1 for an item no longer in the list, and playItemAtRow ignores that row.
    playItemAtRow(int(m_songs.arrangedObjects().indexOf(clicked.first())));
}

void HVXSongTableCommands::playNextFile() { playNeighbour(1); }

void HVXSongTableCommands::playPreviousFile() { playNeighbour(-1); }

// With no song playing, or one that is not in the list, row 0 is chosen whatever the step.
// Otherwise the step is added to the song's row: from row 4 a step of -1 gives 3, while from row 0
// it gives -1 and nothing happens, so there is no wrapping at either end.
void HVXSongTableCommands::playNeighbour(int step) {
    const QList<HVXArrayController::Object>& rows = m_songs.arrangedObjects();
    if (rows.isEmpty()) return;
    const std::shared_ptr<HVXDataSong> playing = m_player ? m_player->song() : nullptr;
    int row = 0;
    if (playing) {
        // The song object itself is looked for first; failing that, a row with the same path is
        // accepted, since a row need not be the song object. The cast is needed because the list
        // holds QObject pointers.
        qsizetype found = rows.indexOf(std::static_pointer_cast<QObject>(playing));
        if (found < 0) {
            const QString path = playing->path();
            const auto samePath = [&](const HVXArrayController::Object& item) {
                // Without the test for an empty path, a song lacking one would match the first row
                // that lacks one too.
                return !path.isEmpty() && HVXPathOfItem(item) == path;
            };
            found = std::find_if(rows.begin(), rows.end(), samePath) - rows.begin();
            if (found == rows.size()) found = -1;
        }
        if (found >= 0) row = int(found) + step;
    }
    if (row < 0 || row >= rows.size()) return;
    // Read before the new song is loaded, because loading can change the player's state. Playback
    // is then resumed only if it was running and has not already started again, as toggling a
    // running player would pause it. A true value also proves that m_player is not null.
    const bool wasPlaying = m_player && m_player->isPlaying();
    playItemAtRow(row);
    m_table.selectAndShowRow(row);
    if (wasPlaying && !m_player->isPlaying()) m_player->togglePlayback();
}

void HVXSongTableCommands::revealFile() {
    const QList<HVXSongTableItem> clicked = m_table.clickedItems();
    if (clicked.size() == 1) m_services.revealFile(HVXPathOfItem(clicked.first()));
}

void HVXSongTableCommands::removeFiles() { m_songs.removeObjects(m_table.clickedItems()); }

// Exactly one target item is required, and it must yield a song; a row without one opens nothing.
// The selection has to be set before startEditing, because the editor takes its song from the
// controller's selection. startEditing is modal and returns when the panel closes.
void HVXSongTableCommands::showFileInfo() {
    const QList<HVXSongTableItem> items = m_table.targetItems();
    if (items.size() != 1 || HVXTargetSongs(items).size() != 1) return;
    m_songs.setSelectedObjects(items);
    m_songEditor.startEditing();
}

// showFileInfo blocks while the panel is open, so changePath is queued beforehand and runs from
// the panel's own event loop. If the panel did not open, the timer fires later, finds the editor
// not editing and does nothing. Using the editor as context cancels the call if it is destroyed
// first.
void HVXSongTableCommands::locateFile() {
    QTimer::singleShot(0, &m_songEditor, [editor = &m_songEditor] {
        if (editor->isEditing()) editor->changePath();
    });
    showFileInfo();
}

// Files that are missing or whose name has nothing to remove are skipped. The song list is built
// once before the loop, so rows that move because of a rename do not affect it. The base name runs
// to the last dot: "a.b.mp3" gives "a.b", and the suffix "mp3" is put back after cleaning.
void HVXSongTableCommands::cleanFileNames() {
    for (const std::shared_ptr<HVXDataSong>& song : targetSongs()) {
        const QFileInfo file(song->path());
        if (!fileExists(file.filePath())) continue;
        const QString name = file.completeBaseName();
        const QString cleaned = HVXStringByRemovingFileNameKeyTempo(name);
        if (cleaned == name) continue;
        HVXDataSongTags::renameFileTo(*song, cleaned + QLatin1Char('.') + file.suffix());
    }
}

void HVXSongTableCommands::cleanTags() {
    for (const std::shared_ptr<HVXDataSong>& song : targetSongs())
        HVXDataSongTags::cleanFileTagIfNeeded(*song);
}

// The running test is repeated here because a tagging run may have begun since the menu was
// validated.
void HVXSongTableCommands::retagFiles() {
    if (tagger().isRunning()) return;
    runTagger(tagger(), targetSongs(), false, "retagFiles");
}

void HVXSongTableCommands::reExportCuePoints() {
    if (cuePointTagger().isRunning()) return;
    runTagger(cuePointTagger(), targetSongs(), false, "reExportCuePoints");
}

void HVXSongTableCommands::removeCuePoints() {
    if (cuePointTagger().isRunning()) return;
    runTagger(cuePointTagger(), targetSongs(), true, "removeCuePoints");
}

// With Traktor export on, the Traktor database is reloaded first and the tagger starts only if
// that succeeds; a failure beeps and is logged under the given method name. With it off, the
// tagger starts at once. This holds for plain re-tagging too. The songs are captured by value and
// so stay alive through the reload, but the tagger is captured by reference and must outlive it.
void HVXSongTableCommands::runTagger(HVXTagger& tagger, const HVXSongList& songs, bool removing,
                                     const char* method) {
    if (!defaults().boolForKey(HVXExportCuePointsToTraktorKey)) {
        m_services.startTagger(tagger, songs, removing);
        return;
    }
    QPointer<HVXSongTableCommands> self(this);
    const QString name = QString::fromLatin1(method);
    m_services.reloadTraktorDB([self, &tagger, songs, removing, name](bool success,
                                                                      const HVXError& error) {
        // The collection queue calls back on its own thread; songs and taggers live on the main.
        QMetaObject::invokeMethod(QCoreApplication::instance(),
                                  [self, &tagger, songs, removing, name, success, error] {
                                      // Tested on the main thread, just before use, because the
                                      // commands object may have been destroyed while the reload
                                      // was running.
                                      if (!self) return;
                                      if (success) {
                                          self->m_services.startTagger(tagger, songs, removing);
                                          return;
                                      }
                                      self->m_asker.beep();
                                      HVXLog(QStringLiteral("%1 Could not reload traktor db: %2")
                                                 .arg(name, error.localizedDescription()));
                                  });
    });
}

void HVXSongTableCommands::reprocessFiles() {
    if (HVXAnalysisController* analysis = m_songs.analysisController())
        analysis->reanalyzeSongs(targetSongs());
}

// Any count other than one, zero included, takes the folder route.
void HVXSongTableCommands::exportFiles() {
    const HVXSongList songs = targetSongs();
    if (songs.size() == 1)
        exportSingleSong(songs.first());
    else
        exportMultipleSongs(songs);
}

// A null song and a song without a file URL both give an empty source, which beeps before any
// dialog opens. An empty answer from the file dialog means the user cancelled and ends the export
// without a message.
void HVXSongTableCommands::exportSingleSong(const std::shared_ptr<HVXDataSong>& song) {
    const QString source = song ? QDir::cleanPath(song->fileURL().toLocalFile()) : QString();
    const QFileInfo file(source);
    if (source.isEmpty() || file.fileName().isEmpty()) {
        m_asker.beep();
        return;
    }
    QWidget* window = m_table.tableWindow();
    const QString target = m_services.chooseExportFile(window, source, file.suffix());
    if (target.isEmpty()) return;
    // This has to come before the copy: if the target were the source itself, replacing it would
    // send the song's own file to the trash.
    if (SafeFileCopy::isSameFile(source, target)) {
        HVXLog(QStringLiteral("Unable to save file to %1: it is the song's own file").arg(target));
        m_services.showError(window, tr("\"%1\" is the song's own file; choose another place or "
                                        "name for the copy.")
                                         .arg(QFileInfo(target).fileName()));
        return;
    }
    // Whatever is at the target goes to the trash only once the copy is complete.
    const SafeFileCopy::RemoveExisting trashTarget = [&](QString* error) {
        // Qt trashes into the working folder when the data folder is missing.
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        QFile existing(target);
        if (existing.moveToTrash()) return true;
        *error = existing.errorString();
        HVXLog(QStringLiteral("Unable to trash item at %1: %2").arg(target, *error));
        return false;
    };
    // The trash step is handed over only when something exists at the target; for a new name there
    // is nothing to remove and null is passed.
    const SafeFileCopy::Result result = SafeFileCopy::copyFile(
        source, target, [] { return false; }, QFileInfo::exists(target) ? trashTarget : nullptr);
    // Every outcome other than Copied is logged and shown to the user with the reason from the
    // result.
    if (result.outcome == SafeFileCopy::Outcome::Copied) return;
    HVXLog(QStringLiteral("Unable to save file to %1: %2").arg(target, result.error));
    m_services.showError(window,
                         tr("The file could not be saved to \"%1\": %2").arg(target, result.error));
}

// An empty folder means none was chosen, and nothing is copied.
void HVXSongTableCommands::exportMultipleSongs(const HVXSongList& songs) {
    const QString folder = m_asker.chooseExportFolder();
    if (!folder.isEmpty()) m_services.copySongs(songs, QUrl::fromLocalFile(folder));
}
