#pragma once
/*
 * HVXController: the application's hub. Start-up (settings, folders, crash reporting, licence,
 * store, main window, crash report, network monitor, saved queue, launch count, opened files),
 * files handed to the program (also by a later start, through a hand-over message), the quit
 * decision with its sheets, the last work before the process ends, and the reaction to network
 * changes (algorithm versions, queued feedback, analytics and crash report, update check).
 * Main thread.
 *
 * The main window (HVXControllerWindow.cpp) holds the start page, the menus and the panels
 * "browse", "tagedit" and "preferences" in a stacked widget; the browse panel holds the song
 * editor's area, the browse pane and the audio-quality panel. Its actions (panels, links, drops,
 * look, editor height, capture, undo) are in HVXControllerActions.cpp; the player, editor and
 * piano hooks are HVXPlayerHooks'.
 *
 * The information panels along the window's bottom, the feedback form, the tutorial popover and
 * the preferences page are made in HVXControllerInformation.cpp.
 *
 * Subsystems are reached through HVXControllerHooks where tests replace them; an absent hook
 * answers "nothing running" and does nothing, and an absent panel maker makes the real panel.
 */
#include <QAction>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStackedWidget>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

#include "HVXAudioMessageView.h"
#include "HVXPlayerHooks.h"
#include "HVXRefusedFilesMessage.h"
#include "Harmovexia/editor/piano/HVXAppMIDIController.h"
#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/HVXDatabaseController.h"
#include "Harmovexia/library/views/HVXBrowsePaneView.h"
#include "Harmovexia/theme/HVXApplicationDelegate.h"
#include "Harmovexia/theme/HVXCellButton.h"
#include "Harmovexia/theme/HVXThemeWebView.h"
#include "Harmovexia/theme/HVXThemeWindow.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUndoManager.h"

class BetaFeedbackViewController;
class HVXAnalysisController;
class HVXInformationPanels;
class HVXPreferencesViewController;
class QBoxLayout;
class SoftwareViewController;
class TutorialViewController;
class HVXAudioPlayer;
class HVXApplicationPalette;
class HVXArrayController;
class HVXBrowsePaneBindingsHelper;
class HVXDataSongEditorViewController;
class TagCleanupViewController;
class HVXMainContentView;
class HVXThemeManager;
class Observe;
class HVXDataSong;

struct HVXControllerHooks {
    // The analysis queue (HVXAnalysisController).
    std::function<bool()> isAnalyzing;
    std::function<void()> cancelAnalysis;
    std::function<void()> saveQueueState;
    std::function<void()> loadPreviouslyQueuedFiles;
    // Files and folders to queue; folders are searched for files.
    std::function<void(const QList<QUrl>&)> addFileURLs;
    std::function<void()> reanalyzeAllSongs;
    // File copying and tag edits of the tag editor.
    std::function<bool()> isCopying;
    std::function<void()> cancelCopying;
    std::function<void()> bringCopyingWindowToFront;
    std::function<bool()> hasTagChanges;
    std::function<void()> saveAllTagChanges;
    std::function<void()> discardAllTagChanges;
    // Cue points waiting for the DJ collections: whether any wait, and their export now, whose
    // callback gets why each collection that did not take them did not (empty: all delivered).
    std::function<bool()> hasWaitingCueExports;
    std::function<void(std::function<void(const QStringList&)>)> exportWaitingCuePoints;
    // Reactions to an available network; absent: the tag library's request and the update
    // manager's background check.
    std::function<void()> updateAlgorithmVersions;
    std::function<void()> checkForUpdates;
    // Absent: the crash-reporting client's fatal-signal hook.
    std::function<void()> startCrashReporting;
    // The licence agreement; absent: the toolkit's.
    std::function<bool()> showEULA;
    std::function<bool()> shouldShowEULA;
    // The panels' contents, each made once: a stand-in for the browse pane (HVXBrowsePaneView by
    // default) when the window is built, the tag editor and the preferences on first use.
    std::function<QWidget*()> makeBrowsePane;
    std::function<QWidget*()> makeTagCleanupView;
    std::function<QWidget*()> makePreferencesView;
};

// The panels of the main window.
inline const QString HVXBrowsePanel = QStringLiteral("browse");
inline const QString HVXTagEditPanel = QStringLiteral("tagedit");
inline const QString HVXPreferencesPanel = QStringLiteral("preferences");

class HVXController : public QObject, public HVXApplicationDelegate {
    Q_OBJECT
public:
    enum class TerminateReply { Now, Later };
    // The quit table's questions, and two of the question left open: the quit waits for the work
    // under way (WaitingToQuit), or nothing holds it back any more (Finished); and, once nothing
    // else holds it back, the cue points that DJ collections did not take (CueExportsFailed).
    enum class QuitSheet {
        None,
        ProcessingAndUnsaved,
        ProcessingAndCopying,
        ProcessingOrCopying,
        UnsavedEdits,
        WaitingToQuit,
        Finished,
        CueExportsFailed
    };

    // Registers and migrates the settings and gives the tag library its way to the analysis
    // service; call once before anything reads them.
    static void initialize();
    // The tag library's algorithm-version requests through the analysis-service transport.
    static void installAlgorithmVersionsTransport();

    explicit HVXController(HVXControllerHooks hooks = {}, QObject* parent = nullptr);
    ~HVXController() override;

    static void createFiles();
    // The launch; false when the licence was refused (the application should end).
    bool applicationDidFinishLaunching();
    // Paths handed to the program; false (with a beep) when none is supported. The refused
    // ones are named in a message once the main window shows.
    bool openFiles(const QStringList& paths);
    // A later start's hand-over message: each absolute path's bytes followed by a NUL byte (no
    // path holds one). Anything longer than kMaxHandOverBytes is not a message of ours and gives
    // no path; neither does a piece that is not an absolute path.
    static constexpr qint64 kMaxHandOverBytes = 1 << 20;
    struct HandOver {
        QStringList paths;
        qint64 refusedBytes = 0;
    };
    static HandOver pathsFromHandOver(const QByteArray& message);
    // Opens the message's paths, logging a summary of it (never the bytes themselves).
    void openHandOver(const QByteArray& message);

    // Quitting (HVXControllerQuitting.cpp): the Quit action and closing the window come here.
    // The question asked while work runs leaves the window usable and follows the work: its texts
    // change with it, and once nothing holds the quit back it says so. Quit When Done quits as
    // soon as the processing and copying under way are done.
    void requestQuit();
    // A termination signal: no one is there to answer a sheet, so the run ends at once with the
    // queue saved for the next start, whatever sheet was open; unsaved tag edits are not saved.
    void quitOnSignal();
    TerminateReply applicationShouldTerminate();
    void saveTagsAndQuit();
    void quitApplication();
    void quitWhenDone();
    void cancelQuit();
    void applicationWillTerminate();
    // Before a panel switch: with unsaved tag edits, a modal sheet asks to save or undo them,
    // or to cancel the switch (false).
    bool checkForUnsavedTagChanges();

    // Connects the analysis queue: the analysis hooks not given reach it, the analyse button
    // starts and pauses it, and the status line follows it. It must outlive the controller.
    void setAnalysisController(HVXAnalysisController* analysis);

    void networkChanged(const HVXNotification& notification);
    // Tells every themed view that the look changed (HVXThemeChangedNotification, userInfo
    // {"darkModeEnabled": dark}); the window's own images follow with the main window actions.
    void updateAppearance(bool dark);
    HVXThemeManager& themeManager();
    // The update check: a background one when due (the network monitor), or at once when the
    // user asked for it.
    void checkForUpdates(bool requestedByUser = false);

    // Information panels, feedback and preferences (HVXControllerInformation.cpp).
    HVXInformationPanels& informationPanels() { return *m_informationPanels; }
    void composeFeedback();
    QDialog* feedbackForm() const { return m_feedbackForm; }
    // The popover of the maker's other titles, made on first use.
    void showSoftwarePanel();
    QWidget* softwarePopover() const { return m_softwarePopover; }
    HVXPreferencesViewController& preferences();
    // The alert about a DJ program holding its collection; YES to try again.
    bool alertUserOfFailureDueToExternalAppRunningDuringCuePointsExport(const HVXError& error);

    // The browse pane's controllers, given by whoever makes the pane; each may be null.
    void setCollectionsController(HVXCollectionsArrayController* collections);
    void setSongsController(HVXArrayController* songs, HVXBrowsePaneBindingsHelper* counters);
    HVXCollectionsArrayController* collectionsController() const { return m_collections; }
    HVXPlayerHooks& playerHooks() { return *m_playerHooks; }
    // The browse pane, unless a stand-in was made in its place.
    HVXBrowsePaneView* browsePane() const { return m_browsePane; }

    // Song editor heights: without and with the key lane; the energy lane adds its own.
    static constexpr double kSongEditorHeight = 186.0;
    static constexpr double kSongEditorHeightWithKeyLane = 208.0;
    static constexpr double kEnergyLaneHeight = 22.0;
    static constexpr QSize kDefaultWindowSize{1100, 720};

    // Main window actions (HVXControllerActions.cpp).
    void validateMenuItem(QAction& item);
    void setViewOption(int tag);
    void setTempoPrecision(int tag);
    void showCollectionsPanel();
    void showTagCleanupPanel();
    void showPreferencesPanel();
    void updateThemeTabSelection();
    QString selectedPanel() const;
    bool browsePanelIsVisible() const { return selectedPanel() == HVXBrowsePanel; }
    bool tagPanelIsVisible() const { return selectedPanel() == HVXTagEditPanel; }
    void goToAnalysisQueue();
    void goToLibrary();
    void focusSearchField();
    void toggleAnalysis();
    void addFiles();
    void showAddFilesDialog();
    void importFromiTunes();
    void showTutorialPanel();
    void showTutorialPage(int topic);
    void showSoftwareTitles();
    void visitWebsite();
    void visitCommunityWebsite();
    void visitDownloadWebsite();
    void startPageLoaded();
    // A link clicked on the start page: "hvx:" links run their panel action; a file inside the
    // theme folder loads in place, any other file is refused; other URLs open in the browser.
    void startPageLinkClicked(const QUrl& url);
    // Drags over the main window; the answers are drop actions (Qt::IgnoreAction refuses).
    Qt::DropAction draggingEntered(const QMimeData& data);
    bool performDragOperation(const QMimeData& data);
    void draggingExited();
    void updateSongEditorHeight();
    int songEditorHeight() const;
    QString toggleFullScreenMenuTitle() const;
    void toggleFullScreen();
    // Writes the window's content as a PDF, atomically, to "hvx-capture.pdf" on the desktop;
    // the file's path, or empty (logged) when it could not be written.
    QString captureScreen();
    // The song editor's undo manager in the browse panel, else an empty one.
    HVXUndoManager& windowWillReturnUndoManager();
    static QString appName();
    static QString appVersion();
    QString importMenuItemTitle() const;
    QAction* action(const QString& name) const { return m_actions.value(name); }
    HVXThemeWebView* topWebView() const { return m_topWebView; }
    QStackedWidget* tabView() const { return m_tabView; }
    HVXAudioMessageView* audioMessageView() const { return m_audioMessageView; }
    QWidget* tutorialPopover() const { return m_tutorialPopover; }

    HVXMainWindow* window() { return m_window.get(); }
    // The store's keeper, made with the controller: it opens, autosaves and backs up the store.
    HVXDatabaseController& databaseController() { return *m_databaseController; }
    // The one song player, made with the controller; the analysis queue and the editor share it.
    const std::shared_ptr<HVXAudioPlayer>& audioPlayer() const { return m_audioPlayer; }
    // The MIDI keyboards' connections, made with the controller.
    HVXAppMIDIController& midiController() { return *m_midiController; }
    QDialog* quitSheet() const { return m_sheet; }
    QuitSheet quitSheetKind() const { return m_sheetKind; }
    const QList<QUrl>& openedFiles() const { return m_openedFiles; }
    bool appLaunched() const { return m_appLaunched; }
    // Once the quit path has run (the store saved); the process may end.
    bool isTerminating() const { return m_terminating; }
    bool isNetworkAvailable() const override { return m_networkAvailable; }
    // The update manager's answer: new files wait for an update.
    bool isApplicationUpdateRequired() const override;
    // While the update manager requires an update, no file is queued.
    bool analysisIsDisabled() const { return isApplicationUpdateRequired(); }
    void reloadSongList();
    // The window's frame and columns as the last run left them.
    void restoreWindowState();
    // The status line alone, without re-reading the library.
    void updateStatusLine();
    // Called once the application may end; defaults to QCoreApplication::exit(0), as quit() would
    // first ask the windows to close, which the main window answers with a quit request.
    void setTerminator(std::function<void()> terminator) { m_terminator = std::move(terminator); }

private:
    void showRefusedFiles();
    // Indexes the library's files for look-ups by path once the list has its songs: a start's
    // first rows do not share the processor with it. A look-up that comes first indexes them.
    void preparePathLookUpsOnceSongsShown();
    // The window (HVXControllerWindow.cpp).
    void buildWindow();
    void buildMenus();
    QWidget* buildBrowsePanel();
    void buildInformationPanels(QBoxLayout& layout);
    QWidget* buildTutorialPopover();
    QWidget* makePreferencesView();
    void preferencesWillShow();
    QAction* addAction(QMenu& menu, const QString& name, const QString& title,
                       std::function<void()> run, const QKeySequence& shortcut = {});
    void selectPanel(const QString& identifier);
    QWidget* panel(const QString& identifier) const;
    void selectStartPageTab(const QString& identifier);
    // The song editor in its container, with the player and the song list (HVXControllerEditor).
    void installSongEditor();
    // The tag editor screen's view (or the maker's stand-in), made once.
    QWidget* makeTagCleanupView();
    bool eventFilter(QObject* watched, QEvent* event) override;

    // What holds a quit back, read at the moment of asking.
    struct QuitFacts {
        bool analysing = false;
        bool copying = false;
        bool edits = false;
        bool any() const { return analysing || copying || edits; }
    };
    QuitFacts quitFacts() const;
    // The question by the first row of the quit table that matches the facts.
    void askAboutQuitting(const QuitFacts& facts);
    void refreshQuitSheet();
    // Shows the question, or changes the one shown; empty texts are the kind's own.
    void showQuitSheet(QuitSheet kind, const QString& title, const QString& message);
    void endSheet();
    // Exports the cue points waiting for DJ collections before terminating; a collection that does
    // not take them is named in a question instead.
    void terminateAfterCueExports();
    void terminate();
    void migrationBegan();
    void migrationProgressed(double progress);
    void migrationFinished();
    void offerReanalysisIfNeeded();

    HVXControllerHooks m_hooks;
    std::unique_ptr<HVXMainWindow> m_window;
    QPointer<QLabel> m_statusLine;
    qsizetype m_librarySongCount = 0;
    QPointer<HVXBrowsePaneBindingsHelper> m_songCounters;
    QPointer<HVXBrowsePaneView> m_browsePane;
    HVXMainContentView* m_contents = nullptr;
    QPointer<HVXThemeWebView> m_topWebView;
    QPointer<QStackedWidget> m_tabView;
    QPointer<QWidget> m_songEditorContainer;
    QPointer<HVXAudioMessageView> m_audioMessageView;
    QPointer<QWidget> m_tutorialPopover;
    std::unique_ptr<TutorialViewController> m_tutorialLinks;
    QPointer<QWidget> m_softwarePopover;
    std::unique_ptr<SoftwareViewController> m_softwareTitles;
    std::unique_ptr<HVXInformationPanels> m_informationPanels;
    std::unique_ptr<HVXPreferencesViewController> m_preferences;
    std::unique_ptr<BetaFeedbackViewController> m_betaFeedback;
    QPointer<QDialog> m_feedbackForm;
    HVXNotificationObserver m_feedbackSentObserver;
    QHash<QString, QAction*> m_actions;
    QPointer<HVXCollectionsArrayController> m_collections;
    std::unique_ptr<HVXPlayerHooks> m_playerHooks;
    std::unique_ptr<HVXHookPianoWindow> m_pianoWindow;
    std::unique_ptr<HVXDataSongEditorViewController> m_songEditor;
    std::unique_ptr<HVXHookSongEditor> m_editorHook;
    std::shared_ptr<HVXHookPlayer> m_playerHook;
    std::unique_ptr<HVXHookSongTable> m_songTableHook;
    std::unique_ptr<TagCleanupViewController> m_tagCleanupViewController;
    std::unique_ptr<HVXUndoManager> m_emptyUndoManager;
    bool m_undoManagerRecursionFlag = false;
    QPointer<HVXCellButton> m_analyzeButton;
    QPointer<HVXAnalysisController> m_analysis;
    QPointer<QDialog> m_sheet;
    QuitSheet m_sheetKind = QuitSheet::None;
    bool m_quitWhenDone = false;
    bool m_exportingBeforeQuit = false;
    std::unique_ptr<QDialog> m_progressWindow;
    std::unique_ptr<HVXDatabaseController> m_databaseController;
    std::shared_ptr<HVXAudioPlayer> m_audioPlayer;
    HVXAppMIDIController* m_midiController = nullptr;
    QList<QUrl> m_openedFiles;
    // Files handed in but not queued, not yet shown to the user.
    HVXRefusedFiles m_refusedFiles;
    bool m_appLaunched = false;
    bool m_networkAvailable = false;
    bool m_terminating = false;
    std::function<void()> m_terminator;
    std::vector<HVXNotificationObserver> m_observers;
    std::unique_ptr<Observe> m_darkModeObservation;
    std::vector<std::unique_ptr<Observe>> m_laneObservations;
    // The standard controls' palette, following the look from before the first notification.
    std::unique_ptr<HVXApplicationPalette> m_applicationPalette;
};
