#pragma once
/*
 * HVXController: the application's hub. Start-up (settings, folders, licence, store, main window,
 * crash report, network monitor, saved queue, launch count, opened files), files handed to the
 * program, the quit decision with its sheets, the last work before the process ends, and the
 * reaction to network changes. Main thread.
 *
 * Subsystems not built into the shell yet are reached through HVXControllerHooks; an absent hook
 * answers "nothing running" and does nothing.
 */
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

#include "platform/foundation/HVXNotificationCenter.h"

class HVXDatabase;
class HVXDataSong;

struct HVXControllerHooks {
    // The analysis queue (HVXAnalysisController).
    std::function<bool()> isAnalyzing;
    std::function<void()> cancelAnalysis;
    std::function<void()> saveQueueState;
    std::function<void()> loadPreviouslyQueuedFiles;
    std::function<void(const QList<QUrl>&)> addFileURLs;
    std::function<void()> reanalyzeAllSongs;
    // File copying and tag edits of the tag editor.
    std::function<bool()> isCopying;
    std::function<void()> cancelCopying;
    std::function<void()> bringCopyingWindowToFront;
    std::function<bool()> hasTagChanges;
    std::function<void()> saveAllTagChanges;
    std::function<void()> discardAllTagChanges;
    // Reactions to an available network.
    std::function<void()> updateAlgorithmVersions;
    std::function<void()> checkForUpdates;
    // The licence agreement; absent: the toolkit's.
    std::function<bool()> showEULA;
    std::function<bool()> shouldShowEULA;
};

class HVXMainWindow : public QMainWindow {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;
    std::function<void()> closeRequested;

protected:
    void closeEvent(QCloseEvent* event) override;
};

class HVXController : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { Now, Later };
    enum class QuitSheet {
        None,
        ProcessingAndUnsaved,
        ProcessingAndCopying,
        ProcessingOrCopying,
        UnsavedEdits
    };

    // Registers and migrates the settings; call once before anything reads them.
    static void initialize();

    explicit HVXController(HVXControllerHooks hooks = {}, QObject* parent = nullptr);
    ~HVXController() override;

    static void createFiles();
    // The launch; false when the licence was refused (the application should end).
    bool applicationDidFinishLaunching();
    // Paths handed to the program; false (with a beep) when none is supported.
    bool openFiles(const QStringList& paths);

    // Quitting: the Quit action, closing the window and signals all come here.
    void requestQuit();
    TerminateReply applicationShouldTerminate();
    void saveTagsAndQuit();
    void quitApplication();
    void cancelQuit();
    void applicationWillTerminate();

    void networkChanged(const HVXNotification& notification);

    HVXMainWindow* window() { return m_window.get(); }
    QDialog* quitSheet() const { return m_sheet; }
    QuitSheet quitSheetKind() const { return m_sheetKind; }
    const QList<QUrl>& openedFiles() const { return m_openedFiles; }
    bool appLaunched() const { return m_appLaunched; }
    bool isNetworkAvailable() const { return m_networkAvailable; }
    bool analysisIsDisabled() const { return m_analysisIsDisabled; }
    void reloadSongList();
    // Called once the application may end; defaults to QCoreApplication::exit(0), as quit() would
    // first ask the windows to close, which the main window answers with a quit request.
    void setTerminator(std::function<void()> terminator) { m_terminator = std::move(terminator); }

private:
    void buildWindow();
    void showQuitSheet(QuitSheet kind, const QString& title, const QString& message);
    void endSheet();
    void terminate();
    void migrationBegan();
    void migrationProgressed(double progress);
    void migrationFinished();
    void offerReanalysisIfNeeded();

    HVXControllerHooks m_hooks;
    std::unique_ptr<HVXMainWindow> m_window;
    QPointer<QLabel> m_statusLine;
    QPointer<QListWidget> m_songList;
    QPointer<QPushButton> m_analyzeButton;
    QPointer<QDialog> m_sheet;
    QuitSheet m_sheetKind = QuitSheet::None;
    std::unique_ptr<QDialog> m_progressWindow;
    std::shared_ptr<HVXDatabase> m_database;
    QList<QUrl> m_openedFiles;
    bool m_appLaunched = false;
    bool m_analysisIsDisabled = false;
    bool m_networkAvailable = false;
    bool m_terminating = false;
    std::function<void()> m_terminator;
    std::vector<HVXNotificationObserver> m_observers;
};
