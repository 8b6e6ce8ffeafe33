// The song editor, the player, the song table and the tag editor screen, joined to the hooks.
#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

#include "HVXController.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/editor/HVXAudioPlayer.h"
// The editor controller's header reads its scroll view's type without including it.
#include "Harmovexia/editor/HVXDataSongEditorScrollView.h"
#include "Harmovexia/editor/HVXDataSongEditorViewController.h"
#include "Harmovexia/library/HVXBrowserPlayer.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/library/views/HVXSongTableCommands.h"
#include "Harmovexia/library/views/HVXSongsTableViewCommands.h"
#include "Harmovexia/tageditor/screen/TagCleanupViewController.h"
#include "store/HVXDataSong.h"

namespace {

// Serves the hooks as their player and the browse pane as its player with one object. Reads go
// straight to the audio player, while a toggle goes through the hooks' command instead of touching
// the player. It holds plain references, so the player and the hooks must outlive it.
class PlayerHook : public HVXHookPlayer, public HVXBrowserPlayer {
public:
    PlayerHook(HVXAudioPlayer& player, HVXPlayerHooks& hooks) : m_player(player), m_hooks(hooks) {}
    std::shared_ptr<HVXDataSong> song() const override { return m_player.song(); }
    bool isPlaying() const override { return m_player.isPlaying(); }
    void togglePlayback() override { m_hooks.togglePlaybackCommand(); }

private:
    HVXAudioPlayer& m_player;
    HVXPlayerHooks& m_hooks;
};

// Joins the editor and the hooks in both directions: playback, segment jumps, undo and the view
// are forwarded to the editor, while closing, changing the song and the piano keyboard are passed
// on to the hooks. Like PlayerHook it owns neither side.
class SongEditorHook : public HVXHookSongEditor, public HVXDataSongEditorDelegate {
public:
    SongEditorHook(HVXDataSongEditorViewController& editor, HVXPlayerHooks& hooks)
        : m_editor(editor), m_hooks(hooks) {}
    std::shared_ptr<HVXDataSong> dataSong() const override { return m_editor.dataSong(); }
    void togglePlayback() override { m_editor.togglePlayback(); }
    bool canJumpToSegment(int n) const override { return m_editor.canJumpToSegment(n); }
    void jumpToSegment(int n) override { m_editor.jumpToSegment(n); }
    HVXUndoManager* undoManager() override { return m_editor.undoManager(); }
    QWidget* view() const override { return m_editor.view(); }
    void closeSongEditor() override { m_hooks.closeSongEditor(); }
    void loadPreviousSong() override { m_hooks.loadPreviousSong(); }
    void loadNextSong() override { m_hooks.loadNextSong(); }
    void togglePianoKeyboard() override { m_hooks.togglePianoKeyboard(); }

private:
    HVXDataSongEditorViewController& m_editor;
    HVXPlayerHooks& m_hooks;
};

// Loads a row of the song list into the editor (a queue row with its scratch song) and fades the
// editor in; false for a row that holds neither.
bool loadIntoEditor(const HVXArrayController::Object& item, HVXDataSongEditorViewController& editor,
                    HVXPlayerHooks& hooks) {
    // The queue row is tried first and loaded as the row itself; what is not one is asked for its
    // song.
    if (auto row = std::dynamic_pointer_cast<HVXAnalysisFile>(item))
        editor.loadSong(row);
    else if (auto song = HVXSongsArrayController::songOf(item))
        editor.loadSong(song);
    else
        return false;
    // Reached after a load, so a row that holds no song leaves the player area as it was.
    hooks.showAudioPlayer();
    return true;
}

// The song list's play commands: its selected row goes into the editor.
class SongTableHook : public HVXHookSongTable {
public:
    SongTableHook(HVXSongsArrayController& songs, HVXDataSongEditorViewController& editor,
                  HVXPlayerHooks& hooks)
        : m_songs(songs), m_editor(editor), m_hooks(hooks) {}
    void playFile() override {
        // value(0) gives an empty object when nothing is selected, where indexing would fail. Of
        // several selected rows the first counts.
        loadIntoEditor(m_songs.selectedObjects().value(0), m_editor, m_hooks);
    }
    void playNextFile() override { playAt(1); }
    void playPreviousFile() override { playAt(-1); }
    void reloadData() override { m_songs.rearrangeObjects(); }

private:
    void playAt(int step) {
        const int count = int(m_songs.arrangedObjects().size());
        // Without a selection the start lies just outside the list, so a step lands on its edge.
        // With 5 rows, step 1 goes from -1 to row 0 and step -1 goes from 5 to row 4. An empty
        // list gives 0 or -1, and both are turned away below.
        const int current = m_songs.selectionIndexes().value(0, step > 0 ? -1 : count);
        const int next = current + step;
        // The list does not wrap: from the last of 5 rows a step forward gives 5, and both
        // selection and editor stay as they are.
        if (next < 0 || next >= count) return;
        // The selection has to move first, because playFile() reads its row from it.
        m_songs.setSelectionIndexes({next});
        playFile();
    }

    HVXSongsArrayController& m_songs;
    HVXDataSongEditorViewController& m_editor;
    HVXPlayerHooks& m_hooks;
};

}  // namespace

// Needs the audio player, the player hooks and the editor's container with its layout to exist
// already. The browse pane may be absent; then the song table gets no hook and no load command.
void HVXController::installSongEditor() {
    // Without an audio device the player says so once, on the status line, and stays paused.
    m_audioPlayer->setOutputFactory(HVXAudioPlayer::deviceOutputs());
    connect(m_audioPlayer.get(), &HVXAudioPlayer::audioOutputUnavailable, this,
            [this](const QString& message) {
                // Without a status line the message is dropped.
                if (m_statusLine) m_statusLine->setText(message);
            });
    m_songEditor = std::make_unique<HVXDataSongEditorViewController>(m_audioPlayer);
    // The editor and the hooks keep raw pointers to this object. Moving the unique_ptr into
    // m_editorHook changes the owner and not the address, so the pointers stay valid as long as
    // that member holds it.
    auto editorHook = std::make_unique<SongEditorHook>(*m_songEditor, *m_playerHooks);
    m_songEditor->setDelegate(editorHook.get());
    m_playerHooks->setSongEditor(editorHook.get());
    m_editorHook = std::move(editorHook);
    // Shared because the browse pane receives it too. The hooks get a raw pointer, so m_playerHook
    // keeps the object alive even when there is no browse pane.
    auto playerHook = std::make_shared<PlayerHook>(*m_audioPlayer, *m_playerHooks);
    m_playerHooks->setPlayer(playerHook.get());
    m_playerHook = playerHook;
    connect(m_audioPlayer.get(), &HVXAudioPlayer::songChanged, m_playerHooks.get(),
            &HVXPlayerHooks::playerSongChanged);
    // A key change ends in the same slot as a change of song, so the hooks handle both alike.
    connect(m_audioPlayer.get(), &HVXAudioPlayer::songKeyChanged, m_playerHooks.get(),
            &HVXPlayerHooks::playerSongChanged);
    connect(m_songEditor.get(), &HVXDataSongEditorViewController::dataSongChanged, this,
            &HVXController::updateSongEditorHeight);

    // The editor starts hidden and transparent in its hidden area; playing a song fades it in.
    QWidget* view = m_songEditor->view();
    auto* transparent = new QGraphicsOpacityEffect(view);
    transparent->setOpacity(0.0);
    view->setGraphicsEffect(transparent);
    view->hide();
    m_songEditorContainer->layout()->addWidget(view);
    // The height is fixed on the container because a hidden widget takes no room in a layout; the
    // area keeps its size while the editor is hidden.
    m_songEditorContainer->setFixedHeight(int(kSongEditorHeight));
    if (m_browsePane) {
        m_browsePane->setPlayer(playerHook);
        m_songTableHook = std::make_unique<SongTableHook>(m_browsePane->songsController(),
                                                          *m_songEditor, *m_playerHooks);
        m_playerHooks->setSongTable(m_songTableHook.get());
        // Starts from the default services and replaces loadSong alone, so the other commands keep
        // their default behaviour.
        HVXSongTableCommands::Services services = HVXSongTableCommands::defaultServices();
        services.loadSong = [this](const HVXSongTableItem& item) {
            loadIntoEditor(item, *m_songEditor, *m_playerHooks);
        };
        m_browsePane->songCommands().commands().setServices(std::move(services));
    }
}

QWidget* HVXController::makeTagCleanupView() {
    // A view from the hook replaces the built-in one entirely: no view controller is made and no
    // song list is followed.
    if (m_hooks.makeTagCleanupView) return m_hooks.makeTagCleanupView();
    m_tagCleanupViewController = std::make_unique<TagCleanupViewController>();
    m_tagCleanupViewController->setCollectionsController(m_collections);
    if (m_browsePane) {
        // The tag editor lists the songs of the sidebar's selection, as the song list does.
        HVXSongsArrayController& songs = m_browsePane->songsController();
        // Copies from content() and not from the arranged rows, so a search does not shorten the
        // tag editor's list. Rows without a song are left out.
        const auto followSelection = [this, &songs] {
            QList<std::shared_ptr<QObject>> content;
            for (const HVXArrayController::Object& item : songs.content()) {
                if (auto song = HVXSongsArrayController::songOf(item)) content.append(song);
            }
            // Searching the song list re-arranges it without changing its songs.
            TagEditingDataSongsController& tagSongs = m_tagCleanupViewController->songsController();
            // The comparison covers the order too: the same songs in another order count as new
            // content.
            if (tagSongs.content() != content) tagSongs.setContent(content);
        };
        // Fills the list once by hand, since the signals below report later changes only.
        followSelection();
        connect(&songs, &HVXArrayController::arrangedObjectsChanged,
                m_tagCleanupViewController.get(), followSelection);
        // An inserted row has a signal of its own, so both must be followed for the tag editor to
        // keep up.
        connect(&songs, &HVXArrayController::arrangedObjectInserted,
                m_tagCleanupViewController.get(), followSelection);
    }
    return m_tagCleanupViewController->view();
}
