#pragma once
/*
 * HVXSongTableCommands: the commands of the song table, as QActions for its context menu and for
 * the main menu: play, play next and previous, reveal, information, remove, clean names and tags,
 * re-tag, re-analyse, re-export and remove cue points, export files.
 *
 * - validate() enables each action for the items the table names (clicked items for a row that
 *   was right-clicked, else the selection; their songs as target songs) and sets the titles that
 *   count songs ("Re-tag Song" / "Re-tag Songs"). The context menu runs it as it opens; the main
 *   menu calls it before showing. With the table disabled, every action is disabled. Tests of
 *   existence stop at the first song that passes.
 * - Playing a row loads it into the song editor; a row without its file asks through the
 *   file-not-found window, whose answer 1 opens the information panel on it. "Locate File..."
 *   is offered for one song whose file is missing. Re-analyse takes songs whose files are
 *   missing too: the analysis controller lists those in its missing-files window.
 * - Re-tag and the cue-point commands reload the Traktor collection first while exporting to it;
 *   its completion, on whatever thread it arrives, starts the tagger on the main thread, or beeps
 *   and logs when the reload failed.
 * - Exporting one file refuses the song's own file as the target and copies through
 *   SafeFileCopy: whatever is at the target goes to the trash only once the copy is complete, and
 *   stays when it cannot; failures are shown. Several files go to a chosen folder through the
 *   file copier.
 * Everything outside the table and its models goes through Services, which tests replace.
 * Main thread only.
 */
#include <QAction>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

#include "Harmovexia/library/HVXSongTableItems.h"
#include "tags/HVXDJCollections.h"

class HVXAnalysisApplicationDelegate;
class HVXBrowserAsker;
class HVXBrowserPlayer;
class HVXSongEditor;
class HVXSongsArrayController;
class HVXTagger;
class QMenu;
class QWidget;

// What the commands ask of the song table.
class HVXSongTableCommandsTable {
public:
    virtual ~HVXSongTableCommandsTable() = default;
    // The items of the row that was right-clicked (the selection when that row is selected);
    // empty without such a row.
    virtual QList<HVXSongTableItem> clickedItems() const = 0;
    // The clicked items, else the selected ones.
    virtual QList<HVXSongTableItem> targetItems() const = 0;
    // Whether the last click or double-click hit a row.
    virtual bool hasClickedRow() const = 0;
    virtual bool isTableEnabled() const = 0;
    // Selects only the row and scrolls it into view.
    virtual void selectAndShowRow(int row) = 0;
    // The window that sheets and panels belong to.
    virtual QWidget* tableWindow() const = 0;
};

class HVXSongTableCommands : public QObject {
    Q_OBJECT
public:
    enum class Command {
        RevealFile,
        OpenFile,
        PlayFile,
        SplitSegment,
        ShowFileInfo,
        LocateFile,
        ExportFiles,
        RemoveFiles,
        CleanFileNames,
        CleanTags,
        RetagFiles,
        ReprocessFiles,
        ReExportCuePoints,
        RemoveCuePoints,
        PlayNextFile,
        PlayPreviousFile,
    };
    // Who asked to play: the application's play command, the table (double-click, Return) or a
    // menu.
    enum class PlaySender { Application, Table, Menu };

    struct Services {
        // Shows the row's song in the song editor.
        std::function<void(const HVXSongTableItem& item)> loadSong;
        std::function<bool(const QString& path)> revealFile;
        // Runs the file-not-found window with the message; its answer.
        std::function<int(const QString& message)> runFileNotFoundWindow;
        // Asks where to export a file, preset to its name, allowing only its extension; empty
        // when cancelled.
        std::function<QString(QWidget* window, const QString& path, const QString& extension)>
            chooseExportFile;
        std::function<void(const HVXSongList& songs, const QUrl& folder)> copySongs;
        std::function<void(HVXDJCollectionCompletion completion)> reloadTraktorDB;
        // Starts a tagger run: re-tag or cue-point export, or with removing the cue-point removal.
        std::function<void(HVXTagger& tagger, const HVXSongList& songs, bool removing)> startTagger;
        std::function<void(QWidget* window, const QString& message)> showError;
    };
    static Services defaultServices();

    HVXSongTableCommands(HVXSongTableCommandsTable& table, HVXSongsArrayController& songs,
                         HVXSongEditor& songEditor, HVXBrowserAsker& asker,
                         QObject* parent = nullptr);
    ~HVXSongTableCommands() override;

    void setServices(Services services) { m_services = std::move(services); }
    void setPlayer(std::shared_ptr<HVXBrowserPlayer> player) { m_player = std::move(player); }
    void setApplicationDelegate(std::shared_ptr<HVXAnalysisApplicationDelegate> delegate);
    // The taggers; the shared ones are taken on first use otherwise.
    void setTaggers(HVXTagger* tagger, HVXTagger* cuePointTagger);

    QAction* action(Command command) const;
    // The context menu's actions in menu order; splitting and opening are left to their owners.
    QList<QAction*> contextMenuActions() const;
    // A context menu of the actions, validated as it opens.
    QMenu* makeContextMenu(QWidget* parent);
    void validate();

    void playItemAtRow(int row);
    void playFile(PlaySender sender);
    void playNextFile();
    void playPreviousFile();
    void revealFile();
    void showFileInfo();
    // Opens the information panel of the one target song and, over it, the file chooser.
    void locateFile();
    void removeFiles();
    void cleanFileNames();
    void cleanTags();
    void retagFiles();
    void reprocessFiles();
    void reExportCuePoints();
    void removeCuePoints();
    void exportFiles();
    void exportSingleSong(const std::shared_ptr<HVXDataSong>& song);
    void exportMultipleSongs(const HVXSongList& songs);

private:
    HVXSongList targetSongs() const;
    HVXTagger& tagger();
    HVXTagger& cuePointTagger();
    void playNeighbour(int step);
    // Starts the run, after reloading the Traktor collection when exporting to it.
    void runTagger(HVXTagger& tagger, const HVXSongList& songs, bool removing, const char* method);
    void validateRemoveTitle(QAction& action, const QString& plural);

    HVXSongTableCommandsTable& m_table;
    HVXSongsArrayController& m_songs;
    HVXSongEditor& m_songEditor;
    HVXBrowserAsker& m_asker;
    Services m_services;
    std::shared_ptr<HVXBrowserPlayer> m_player;
    std::shared_ptr<HVXAnalysisApplicationDelegate> m_applicationDelegate;
    HVXTagger* m_tagger = nullptr;
    HVXTagger* m_cuePointTagger = nullptr;
    QHash<Command, QAction*> m_actions;
};
