#pragma once
/*
 * HVXPlayerHooks: how the song player, the song editor, the song table and the piano keyboard
 * window reach each other through the application controller. It is the piano window's host
 * (the player's song's key, next and previous, play) and carries the play command, the editor's
 * next, previous and close requests, the segment jumps and the piano toggle.
 *
 * The parts are reached through the small interfaces below; a part not set (not built yet, or
 * absent in a test) makes the hooks that need it do nothing. Songs are changed on the main
 * thread only.
 */
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "Harmovexia/editor/piano/HVXPianoKeyboardHost.h"

class HVXDataSong;
class HVXUndoManager;
class QWidget;

// The song player: its current song (a stored song or a queue row's scratch song).
class HVXHookPlayer {
public:
    virtual ~HVXHookPlayer() = default;
    virtual std::shared_ptr<HVXDataSong> song() const = 0;
};

// The song editor.
class HVXHookSongEditor {
public:
    virtual ~HVXHookSongEditor() = default;
    virtual std::shared_ptr<HVXDataSong> dataSong() const = 0;
    virtual void togglePlayback() = 0;
    // YES with a song of at least n cue-point segments.
    virtual bool canJumpToSegment(int n) const = 0;
    virtual void jumpToSegment(int n) = 0;
    // None until the editor's view is loaded.
    virtual HVXUndoManager* undoManager() = 0;
    // The editor's view, faded in and out; null when it has none.
    virtual QWidget* view() const = 0;
};

// The song table's play commands and its redraw.
class HVXHookSongTable {
public:
    virtual ~HVXHookSongTable() = default;
    // Plays the selected song.
    virtual void playFile() = 0;
    virtual void playNextFile() = 0;
    virtual void playPreviousFile() = 0;
    virtual void reloadData() = 0;
};

// The piano keyboard window.
class HVXHookPianoWindow {
public:
    virtual ~HVXHookPianoWindow() = default;
    virtual void setHost(HVXPianoKeyboardHost* host) = 0;
    virtual bool isVisible() const = 0;
    virtual void showWindow() = 0;
    virtual void close() = 0;
};

class HVXPlayerHooks : public HVXPianoKeyboardHost {
    Q_OBJECT
public:
    explicit HVXPlayerHooks(QObject* parent = nullptr);
    ~HVXPlayerHooks() override;

    // The parts are not owned; each must outlive the hooks or be replaced by null first.
    void setPlayer(HVXHookPlayer* player) { m_player = player; }
    void setSongEditor(HVXHookSongEditor* editor) { m_editor = editor; }
    void setSongTable(HVXHookSongTable* table) { m_table = table; }
    void setPianoWindow(HVXHookPianoWindow* piano) { m_piano = piano; }
    HVXHookSongEditor* songEditor() const { return m_editor; }
    // Whether the "browse" panel is shown (the piano's keys act only there).
    void setBrowsePanelIsVisible(std::function<bool()> visible) {
        m_browsePanelIsVisible = std::move(visible);
    }

    // The piano window's host.
    QString itemKey() const override;
    // With a song in the player and a key: the song's key (and a lone key segment's) becomes
    // key, its second key empty; the file is updated as the settings ask and the table reloaded.
    void setItemKey(const QString& key) override;
    QString secondItemKey() const override;
    void setSecondItemKey(const QString& key);
    bool canUpdateItemKey() const override;
    void loadNext() override;
    void loadPrevious() override;
    // The piano's space key: the play command, only in the "browse" panel.
    void togglePlayback() override;
    // The player's song or its key changed.
    void playerSongChanged() { emit itemKeyChanged(); }

    // The play command: the editor's song, or else the table's selected song (started by its
    // loading when "autoplay option" is 0).
    void togglePlaybackCommand();
    void loadNextSong();
    void loadPreviousSong();
    // The editor fades out and then, with its area, hides; or shows and fades in.
    void closeSongEditor();
    void showAudioPlayer();
    void jumpToPlayerSection(int segment);
    bool canJumpToPlayerSection(int segment) const;
    void togglePianoKeyboard();
    void reloadSongTable() {
        if (m_table) m_table->reloadData();
    }

private:
    void fadeEditor(qreal opacity);
    bool browsePanelIsVisible() const { return m_browsePanelIsVisible && m_browsePanelIsVisible(); }

    HVXHookPlayer* m_player = nullptr;
    HVXHookSongEditor* m_editor = nullptr;
    HVXHookSongTable* m_table = nullptr;
    HVXHookPianoWindow* m_piano = nullptr;
    std::function<bool()> m_browsePanelIsVisible;
};
