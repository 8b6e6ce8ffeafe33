/*
 * Drives the program's main window with clicks, keys, drops and menu actions, and checks what the
 * window, the stored settings, the song store and the analysis queue hold afterwards. One group of
 * tests uses a fixture that builds an analysis controller and a window controller over the shared
 * store; the restart tests build them by hand, so that they can launch, quit and launch again.
 * Settings and store live as long as the test program, so what one test leaves there the next one
 * finds. Results that come in a later turn of the event loop are waited for, and a Gate put first
 * into a queue that runs one operation at a time holds the analysis still while a test looks at
 * it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <functional>
#include <memory>

#include "HVXProgramHome.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/analysisqueue/HVXSavedQueue.h"
#include "Harmovexia/analysisqueue/SongTableObject.h"
#include "Harmovexia/analysisqueue/tests/HVXAnalysisControllerTestSupport.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/editor/HVXEditorControls.h"
#include "Harmovexia/editor/HVXKeywheelControl.h"
#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/library/HVXSongsTableModel.h"
#include "Harmovexia/library/import/HVXiTunesPlaylistWindowController.h"
#include "Harmovexia/library/views/HVXBrowsePaneView.h"
#include "Harmovexia/library/views/HVXCollectionThemeCell.h"
#include "Harmovexia/library/views/HVXCollectionsTableView.h"
#include "Harmovexia/library/views/HVXMissingWindowController.h"
#include "Harmovexia/library/views/HVXSongTableCommands.h"
#include "Harmovexia/library/views/HVXSongsTableOverlays.h"
#include "Harmovexia/library/views/HVXSongsTableView.h"
#include "Harmovexia/library/views/HVXSongsTableViewCommands.h"
#include "Harmovexia/library/views/RoundedView.h"
#include "Harmovexia/pasteboard/HVXPasteboardTypes.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/shell/HVXAudioMessageView.h"
#include "Harmovexia/shell/HVXController.h"
#include "Harmovexia/shell/HVXMainWindowState.h"
#include "Harmovexia/shell/HVXSettings.h"
#include "Harmovexia/shell/info/HVXInformationPanels.h"
#include "Harmovexia/shell/preferences/HVXPreferencesViewController.h"
#include "Harmovexia/shell/preferences/tests/HVXPreferencesTestSupport.h"
#include "Harmovexia/songtags/TagItem.h"
#include "Harmovexia/tageditor/table/RegionSelectableTableView.h"
#include "Harmovexia/theme/BorderedTextField.h"
#include "Harmovexia/theme/HVXAudioControlsView.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFocusRing.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXGradientButtonCell.h"
#include "Harmovexia/theme/HVXKeywheelView.h"
#include "Harmovexia/theme/HVXSwitchButton.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/HVXThemeWebView.h"
#include "Harmovexia/theme/HVXVolumeButton.h"
#include "Harmovexia/theme/HVXWebPage.h"
#include "Harmovexia/theme/hvx8/HVX8ColoredButton.h"
#include "Harmovexia/theme/tables/HVXThemeTableView.h"
#include "Harmovexia/theme/tests/HVXBothLooks.h"
#include "platform/foundation/HVXApplicationSupport.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/musiclibrary/ITLibrary.h"
#include "platform/toolkit/HVXBeep.h"
#include "platform/toolkit/HVXGoogleAnalyticsClient.h"
#include "platform/toolkit/HVXToolkitSending.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSmartCollection.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongCollection.h"
#include "store/HVXDataSongEnergySegment.h"
#include "store/HVXDataSongKeySegment.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXCannedAnswerServer.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTestSupport.h"
#include "update/HVXUpdateManager.h"
#include "update/framework/HVXAppcast.h"

using namespace hvxqueue;

namespace {

HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

// URLs handed to the desktop's browser, caught per scheme.
class OpenedURLs : public QObject {
    Q_OBJECT
public:
    OpenedURLs() {
        // The desktop services call the slot by its name, "open", through the meta object; that is
        // why this class carries Q_OBJECT and declares open as a slot.
        for (const char* scheme : {"https", "http", "file"})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~OpenedURLs() override {
        // Handlers are registered for the whole process, so they are taken out again before this
        // object goes.
        for (const char* scheme : {"https", "http", "file"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// A song editor that records what the controller asks of it.
class FakeEditor : public HVXHookSongEditor {
public:
    std::shared_ptr<HVXDataSong> song;
    int toggles = 0;
    // The number of segments the fake claims to have; with 2, a jump to segment 2 is possible and
    // one to segment 3 is not.
    int segments = 0;
    QList<int> jumps;
    // Handed out by undoManager(), so a test can register an action here and see whether the
    // window's undo reaches it.
    HVXUndoManager undo;
    QWidget view_;
    std::shared_ptr<HVXDataSong> dataSong() const override { return song; }
    void togglePlayback() override { ++toggles; }
    bool canJumpToSegment(int n) const override { return song && n <= segments; }
    void jumpToSegment(int n) override { jumps << n; }
    HVXUndoManager* undoManager() override { return &undo; }
    // The interface asks for a changeable widget from a const method, hence the cast; the widget
    // stays a member of the fake and is not given away.
    QWidget* view() const override { return const_cast<QWidget*>(&view_); }
};

// A player whose song the test sets directly; while song_ is null it stands for a player with
// nothing loaded.
class FakePlayer : public HVXHookPlayer {
public:
    std::shared_ptr<HVXDataSong> song_;
    std::shared_ptr<HVXDataSong> song() const override { return song_; }
};

class FakeTable : public HVXHookSongTable {
public:
    // The calls in the order they came, so one comparison checks both which were made and their
    // sequence.
    QStringList calls;
    void playFile() override { calls << "play"; }
    void playNextFile() override { calls << "next"; }
    void playPreviousFile() override { calls << "previous"; }
    void reloadData() override { calls << "reload"; }
};

class MainWindow : public HVXTemporaryFolderTest {
protected:
    // The program's own fonts, as the program registers them at start.
    static void SetUpTestSuite() { HVXFonts::shared().registerFolder(HVX_FONTS_FOLDER); }
    // Settings are initialised before the controllers are built, since those read them. The locale
    // is fixed because messages are compared word for word, and 1234 must be written "1,234".
    // Dismissals of the audio message outlive a controller, so one made in an earlier test is
    // cleared here.
    void SetUp() override {
        HVXSettings::initialize();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_FALSE(HVXApplicationSupport::createFolder().isEmpty());
        HVXAudioMessageView::resetDismissed();
        m_database = HVXDatabase::sharedDatabase();
        // The window's controller is given a bare pointer to the analysis controller, so the
        // analysis is built first and must outlive it.
        m_analysis = std::make_unique<HVXAnalysisController>(m_database);
        m_controller = std::make_unique<HVXController>();
        m_controller->setAnalysisController(m_analysis.get());
        m_controller->window()->resize(1100, 720);
        m_controller->window()->show();
    }
    void TearDown() override {
        // The window's controller goes before the analysis controller whose bare pointer it holds.
        m_controller.reset();
        m_analysis.reset();
        QLocale::setDefault(QLocale::c());
        // The look is a stored setting and would otherwise carry over into the next test.
        defaults().setBool(HVXDarkModeEnabledKey, false);
    }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    // Makes the parent folders too, so a name such as "folder/c.wav" works. The default content is
    // 64 letters and no real audio: enough where a file only has to exist, while tests that read
    // or write tags make a playable file with writeSong.
    QString write(const QString& name, const QByteArray& bytes = QByteArray(64, 'x')) {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path(name);
    }
    // The audio-improvement application: a script that writes its arguments beside itself.
    QString installImprover() {
        // The script stores its first argument in a file named after itself plus ".got", the path
        // returned below. A test therefore learns which file the improver was started with by
        // reading that file.
        const QString script = write(QStringLiteral("improver/fix.sh"),
                                     "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.got\"\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString applications =
            QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("applications"));
        QDir().mkpath(applications);
        // The entry goes into the user's applications folder under the name the program looks for,
        // and its %f stands for the file to open. Its MimeType line lists MP3 and FLAC.
        QFile entry(QDir(applications).filePath(HVXAudioImprovementDesktopEntry));
        EXPECT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Lustrafy\nExec=" + script.toUtf8() +
                    " %f\nMimeType=audio/mpeg;audio/flac;\n");
        return script + QStringLiteral(".got");
    }
    // A song that deserves a warning on two counts: at -20 it is too quiet, and it has 1234
    // clipped peaks. It only points at a file; a test that needs the file on disk writes it as
    // well.
    std::shared_ptr<HVXDataSong> quietClippedSong(const QString& file) {
        auto song = m_database->newLibrarySong();
        song->setFileURL(url(file));
        song->setName(QStringLiteral("Quiet Storm"));
        song->setAnalysisDate(QDateTime::currentDateTimeUtc());
        song->setVolume(-20.0f);
        song->setPitch(440.0f);
        song->setClippedPeakCount(1234);
        return song;
    }

    // Members are destroyed in reverse order, so the window's controller would go first here as
    // well, then the analysis, then the store.
    std::shared_ptr<HVXDatabase> m_database;
    std::unique_ptr<HVXAnalysisController> m_analysis;
    std::unique_ptr<HVXController> m_controller;
};

// Runs its block as each paint of the watched widget begins.
class PaintWatcher : public QObject {
public:
    PaintWatcher(QWidget& widget, std::function<void()> onPaint) : m_onPaint(std::move(onPaint)) {
        widget.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) m_onPaint();
        // False lets the event go on to the widget, so it still paints itself after the block has
        // run.
        return false;
    }

private:
    std::function<void()> m_onPaint;
};

QString readWhenWritten(const QString& path) {
    QString text;
    // The shell creates the output file before printf fills it, so an empty file counts as not
    // written yet. If nothing arrives in time, the text returned is empty and the caller's
    // comparison fails.
    waitFor([&] {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.readAll());
        return !text.isEmpty();
    });
    return text;
}

}  // namespace

// The DJ's road: files dropped on "Improve Tracks" go to the queue; a quiet, clipped song warns
// and Fix hands its file to the improver.
TEST_F(MainWindow, DropsGoToTheQueueAndAWarnedSongGoesToTheImprover) {
    // The improver is installed before the window is built anew, so the controller under test
    // starts with it present; the one from SetUp was made without it.
    const QString received = installImprover();
    const QString song = write(QStringLiteral("quiet.mp3"));
    m_controller.reset();
    m_controller = std::make_unique<HVXController>();
    m_controller->setAnalysisController(m_analysis.get());
    m_controller->window()->resize(1100, 720);
    m_controller->window()->show();

    HVXBrowsePaneView& pane = *m_controller->browsePane();
    const auto stored = quietClippedSong(QStringLiteral("quiet.mp3"));
    // Loud enough and without clipped peaks. It gives the library a second row, needed further
    // down where two rows are selected together.
    const auto fine = m_database->newLibrarySong();
    fine->setVolume(-12.0f);
    fine->setPitch(440.0f);
    pane.setDatabase(m_database);
    HVXCollectionsArrayController& collections = pane.collectionsController();
    HVXSongsArrayController& songs = pane.songsController();
    collections.fileWasAnalyzed();
    collections.setSelectedObjects({collections.improveCollection()});
    ASSERT_TRUE(collections.isImproveCollectionSelected());
    HVXAudioMessageView& panel = *m_controller->audioMessageView();
    // The panel has two heights in this test: 84 while it shows the summary or a warning, and 0
    // while it is closed.
    EXPECT_EQ(panel.height(), 84);
    EXPECT_TRUE(panel.improveView().isVisible());
    QTest::qWait(300);
    HVXSaveScreenshot(*m_controller->window(), QStringLiteral("improve-light"));

    // With one operation at a time and the gate in front, the dropped files stay waiting, so the
    // queue cannot run empty while the button is checked.
    m_analysis->analysisQueue().setMaxConcurrentOperationCount(1);
    Gate gate;
    m_analysis->analysisQueue().addOperation(gate.operation());
    write(QStringLiteral("a.mp3"));
    write(QStringLiteral("b.flac"));
    write(QStringLiteral("folder/c.wav"));
    // The drag type of the program's own song list marks this drag as one from inside. It is
    // turned down although it also carries the address of a file that exists.
    QMimeData own;
    own.setData(HVXSongDragType, QByteArray());
    own.setUrls({url("a.mp3")});
    EXPECT_EQ(m_controller->draggingEntered(own), Qt::IgnoreAction);
    QMimeData drop;
    drop.setUrls({url("a.mp3"), url("b.flac"), url("folder")});
    // The queue and the browse panel are selected as soon as the drag enters, before anything is
    // dropped.
    EXPECT_EQ(m_controller->draggingEntered(drop), Qt::CopyAction);
    EXPECT_TRUE(collections.isAnalysisFolderSelected());
    EXPECT_EQ(m_controller->selectedPanel(), HVXBrowsePanel);
    EXPECT_TRUE(m_controller->performDragOperation(drop));
    // The drop is accepted at once, but its files arrive in a later turn of the event loop. Three
    // are expected: the two named directly and c.wav, found inside the folder.
    EXPECT_TRUE(m_analysis->files().isEmpty());
    ASSERT_TRUE(waitFor([&] { return m_analysis->files().size() == 3; }));
    auto* analyze = m_controller->window()->findChild<HVXCellButton*>("analyzeButton");
    ASSERT_NE(analyze, nullptr);
    const auto analyzeTitle = [analyze] { return analyze->cellAs<GradientButtonCell>().title(); };
    EXPECT_EQ(analyzeTitle(), "Pause");
    // Paused while the gate still holds the queue, so the run cannot end before the click.
    QTest::mouseClick(analyze, Qt::LeftButton);
    EXPECT_TRUE(m_analysis->isCancelled());
    // With the run cancelled, letting the gate go allows the queue to finish, and the button goes
    // back to its resting title.
    gate.release();
    ASSERT_TRUE(waitUntilIdle(*m_analysis));
    EXPECT_TRUE(waitFor([&] { return analyzeTitle() == "Analyze"; }));

    collections.setSelectedObjects({m_database->libraryCollection()});
    // A single selected song brings its own warning in place of the collection's summary.
    songs.setSelectedObjects({stored});
    EXPECT_EQ(panel.height(), 84);
    EXPECT_TRUE(panel.isShowingWarning());
    EXPECT_EQ(panel.messageField().text().toStdString(),
              "Lustrafy can improve this file. It currently is too quiet, and has 1,234 clipped "
              "peaks.");
    QTest::qWait(300);
    HVXSaveScreenshot(*m_controller->window(), QStringLiteral("warning-light"));
    // Storing the setting is enough to change the look of the open window; the short wait lets it
    // repaint before the screenshot.
    defaults().setBool(HVXDarkModeEnabledKey, true);
    QTest::qWait(50);
    HVXSaveScreenshot(*m_controller->window(), QStringLiteral("warning-dark"));
    QTest::mouseClick(&panel.fixButton(), Qt::LeftButton);
    // The script received the path of the selected song's file, so Fix started the improver with
    // the right argument.
    EXPECT_EQ(readWhenWritten(received), song);

    // Two rows selected: no warning.
    songs.setSelectionIndexes({0, 1});
    EXPECT_EQ(panel.height(), 0);

    // A dismissed summary stays away.
    collections.setSelectedObjects({collections.improveCollection()});
    EXPECT_EQ(panel.height(), 84);
    QTest::mouseClick(&panel.improveView().dismissButton(), Qt::LeftButton);
    EXPECT_EQ(panel.height(), 0);
    collections.setSelectedObjects({m_database->libraryCollection()});
    // Leaving the collection and coming back would show the summary again if the dismissal were
    // not remembered.
    collections.setSelectedObjects({collections.improveCollection()});
    EXPECT_EQ(panel.height(), 0);
}

TEST_F(MainWindow, PanelsAndTheStartPage) {
    OpenedURLs browser;
    // The shipped theme, whatever an earlier test opened.
    HVXThemeManager::sharedManager().readThemes();
    HVXThemeWebView& page = *m_controller->topWebView();
    ASSERT_TRUE(HVXThemeManager::sharedManager().currentTheme());
    EXPECT_TRUE(page.isVisible());
    EXPECT_TRUE(page.toPlainText().contains("ANALYZE & BROWSE"));
    HVXSaveScreenshot(*m_controller->window(), QStringLiteral("start-light"));

    // Links of the page reach the panels, by mouse and by keyboard.
    m_controller->startPageLinkClicked(QUrl("hvx://tab/tagedit"));
    EXPECT_EQ(m_controller->selectedPanel(), HVXTagEditPanel);
    // The key goes to the window and not to a widget, so it takes the route of a real shortcut.
    QTest::keyClick(m_controller->window()->windowHandle(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(m_controller->selectedPanel(), HVXBrowsePanel);
    m_controller->startPageLinkClicked(QUrl("hvx:personalize"));
    EXPECT_EQ(m_controller->selectedPanel(), HVXPreferencesPanel);
    EXPECT_TRUE(m_controller->tabView()->currentWidget()->findChild<HVXPreferencesTableView*>());
    EXPECT_NE(m_controller->preferences().categories().last(), "Debug");
    // Opened with Alt held, the preferences add their support section.
    QTest::keyPress(m_controller->window()->windowHandle(), Qt::Key_Alt, Qt::AltModifier);
    // Alt is pressed before the link and released after it, because the section is decided while
    // the preferences open. The earlier opening without Alt showed no such section.
    m_controller->startPageLinkClicked(QUrl("hvx:personalize"));
    QTest::keyRelease(m_controller->window()->windowHandle(), Qt::Key_Alt);
    EXPECT_EQ(m_controller->preferences().categories().last(), "Debug");
    // An unknown tab name leaves the panel as it was.
    m_controller->startPageLinkClicked(QUrl("hvx://tab/unknown"));
    EXPECT_EQ(m_controller->selectedPanel(), HVXPreferencesPanel);
    m_controller->startPageLinkClicked(QUrl("hvx://tab/browse"));
    EXPECT_EQ(m_controller->selectedPanel(), HVXBrowsePanel);
    // The host part is "x" here, not "tab", and the tutorial opens all the same. It is hidden
    // again so that it does not lie over the page for the clicks below.
    m_controller->startPageLinkClicked(QUrl("hvx://x/tutorial"));
    EXPECT_TRUE(m_controller->tutorialPopover()->isVisible());
    m_controller->tutorialPopover()->hide();

    // "selectTab": the selected panel's link is marked, the others not.
    auto linkIsBold = [&](const QString& href) {
        for (QTextBlock block = page.document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().anchorHref() == href)
                    return it.fragment().charFormat().fontWeight() == QFont::Bold;
        return false;
    };
    EXPECT_TRUE(linkIsBold("hvx://tab/browse"));
    EXPECT_FALSE(linkIsBold("hvx://tab/tagedit"));
    // A click on PERSONALIZE marks that link, though its panel is called "preferences".
    const QString personalize = QStringLiteral("hvx://tab/personalize");
    // The cursor is put one character into the link, so that its rectangle lies on the link's own
    // text and not on the edge before it. The click goes to the viewport, the widget that
    // cursorRect measures in.
    QTextCursor link(page.document());
    for (QTextBlock block = page.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorHref() == personalize)
                link.setPosition(it.fragment().position() + 1);
    QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, page.cursorRect(link).center());
    EXPECT_EQ(m_controller->selectedPanel(), HVXPreferencesPanel);
    EXPECT_TRUE(linkIsBold(personalize));
    EXPECT_FALSE(linkIsBold("hvx://tab/browse"));

    // Files load only from inside the theme; web addresses go to the browser.
    const QString before = page.toPlainText();
    // A real file that could be loaded, but one outside the theme's folder: the page must still
    // show its former text.
    const QString outside = write("secret.html", "<p>private</p>");
    m_controller->startPageLinkClicked(QUrl::fromLocalFile(outside));
    EXPECT_EQ(page.toPlainText(), before);
    m_controller->startPageLinkClicked(QUrl("https://example.com/x"));
    EXPECT_EQ(browser.urls, QList<QUrl>{QUrl("https://example.com/x")});
    // A bare file name is resolved inside the theme, so this page is allowed and becomes the
    // source.
    m_controller->startPageLinkClicked(QUrl("top-dark.html"));
    EXPECT_TRUE(page.source().toLocalFile().endsWith("top-dark.html"));

    defaults().setBool(HVXDarkModeEnabledKey, true);
    QTest::qWait(50);
    HVXSaveScreenshot(*m_controller->window(), QStringLiteral("start-dark"));
}

TEST_F(MainWindow, MenusEditorHeightsCaptureAndUndo) {
    // Update checking in progress.
    QAction& updates = *m_controller->action("checkForUpdates");
    // The item's text and state are brought up to date by this call, which the test makes itself
    // because no menu is opened.
    m_controller->validateMenuItem(updates);
    EXPECT_EQ(updates.text(), "Check for Updates");
    EXPECT_TRUE(updates.isEnabled());

    // Only the notations that survive a restart are offered.
    defaults().setInteger(HVXKeyViewOptionKey, 4);
    for (int tag = 0; tag < 5; ++tag) {
        SCOPED_TRACE(tag);
        QAction* item = m_controller->action(QStringLiteral("setViewOption%1").arg(tag));
        // Tags 0, 3 and 4 have a menu item, 1 and 2 have none. Of those offered, the one matching
        // the stored value 4 is ticked.
        ASSERT_EQ(item != nullptr, tag == 0 || tag >= 3);
        if (!item) continue;
        m_controller->validateMenuItem(*item);
        EXPECT_EQ(item->isChecked(), tag == 4);
    }

    // Editor heights, by the two lanes.
    FakeEditor editor;
    // The hooks keep a bare pointer to this local object, so it is taken out again near the end of
    // the test, before the object goes out of scope.
    m_controller->playerHooks().setSongEditor(&editor);
    editor.song = m_database->newLibrarySong();
    // Not a real loop: the segment is set to null after the first pass, so the body runs once and
    // the name stays inside it. The energy segment below is made the same way.
    for (auto segment = m_database->newKeySegment(); segment; segment = nullptr)
        segment->setSong(editor.song);
    for (auto segment = m_database->newEnergySegment(); segment; segment = nullptr)
        segment->setSong(editor.song);
    // The editor is 186 high without lanes and each lane adds 22: 186 + 22 = 208 for either one,
    // 186 + 44 = 230 for both. The song has one segment of each kind, so here the settings alone
    // decide.
    const struct {
        bool key, energy;
        int height;
    } rows[] = {{false, false, 186}, {true, false, 208}, {false, true, 208}, {true, true, 230}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.height);
        defaults().setBool(HVXShowKeySegmentsKey, row.key);
        defaults().setBool(HVXShowEnergySegmentsKey, row.energy);
        m_controller->updateSongEditorHeight();
        EXPECT_EQ(m_controller->songEditorHeight(), row.height);
    }
    // A song without segments gets no lane although the key setting is on, so the height falls
    // back to 186.
    editor.song = m_database->newLibrarySong();
    defaults().setBool(HVXShowKeySegmentsKey, true);
    defaults().setBool(HVXShowEnergySegmentsKey, false);
    m_controller->updateSongEditorHeight();
    EXPECT_EQ(m_controller->songEditorHeight(), 186);

    // Jumps show only for segments the editor has, and act only in the browse panel.
    editor.segments = 2;
    QAction& second = *m_controller->action("jumpToPlayerSection2");
    QAction& third = *m_controller->action("jumpToPlayerSection3");
    m_controller->validateMenuItem(second);
    m_controller->validateMenuItem(third);
    EXPECT_TRUE(second.isVisible() && second.isEnabled());
    EXPECT_FALSE(third.isVisible());

    // Undo reaches the editor only in the browse panel.
    int undone = 0;
    // The action is registered with the fake editor's own undo manager. With the tag cleanup panel
    // shown, the window hands out some other manager, so the count stays 0; back in the browse
    // panel it reaches this one.
    editor.undo.registerUndo([&] { ++undone; });
    m_controller->showTagCleanupPanel();
    m_controller->windowWillReturnUndoManager().undo();
    EXPECT_EQ(undone, 0);
    m_controller->showCollectionsPanel();
    m_controller->windowWillReturnUndoManager().undo();
    EXPECT_EQ(undone, 1);
    m_controller->playerHooks().setSongEditor(nullptr);

    const QString capture = m_controller->captureScreen();
    EXPECT_EQ(QFileInfo(capture).fileName(), "hvx-capture.pdf");
    QFile pdf(capture);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // The first four bytes tell that a PDF was really written, and not merely a file with that
    // name.
    EXPECT_TRUE(pdf.read(4) == "%PDF");
}

// A check asked from the menu takes the channel keys from the settings, and the menu item says
// a check is running until it ends.
TEST_F(MainWindow, TheUpdateCheckReadsItsKeysAndTheMenuFollowsIt) {
    HVXCannedAnswerServer server;
    // The server answers that the feed does not exist, so the check runs its course and ends
    // without an update.
    server.setAnswer({404, "", "text/plain", 1500});
    defaults().setObject(HVXUpdateServerKey, server.address());
    defaults().setObject(HVXUpdateKeyReleaseKey, QStringLiteral(" release-key "));
    defaults().setObject(HVXUpdateKeyDeveloperKey, QString());
    HVXUpdateManager& manager = HVXUpdateManager::sharedManager();
    // The refused check ends in an error, which no alert shows here.
    HVXUpdateManager::setErrorPresenter([](const HVXError&) {});

    m_controller->checkForUpdates(true);
    // Spaces around a key are cut off, and a channel whose key is empty is left out: " release-key
    // " becomes "release-key" and the developer channel is missing from the map.
    EXPECT_EQ(manager.channelKeys(), (QMap<QString, QString>{{"release", "release-key"}}));
    QAction& updates = *m_controller->action("checkForUpdates");
    // Validated while the request is still open, hence the other title and the greyed item.
    m_controller->validateMenuItem(updates);
    EXPECT_EQ(updates.text(), "Update Checking in Progress");
    EXPECT_FALSE(updates.isEnabled());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.isUpdateInProgress(); }, 30000));
    m_controller->validateMenuItem(updates);
    EXPECT_EQ(updates.text(), "Check for Updates");
    EXPECT_TRUE(updates.isEnabled());
    // The channel's name is part of the path and its trimmed key goes into the query.
    EXPECT_EQ(server.requests().first().path, "/appcasts/43/release?key=release-key");
    // The update manager and the settings are shared by the whole test program, so the presenter
    // and the three keys are put back for later tests.
    HVXUpdateManager::setErrorPresenter(nullptr);
    for (const QString& key :
         {HVXUpdateServerKey, HVXUpdateKeyReleaseKey, HVXUpdateKeyDeveloperKey})
        defaults().removeObjectForKey(key);
}

// Without an update server or a web browser every action says why it cannot act, and sent
// feedback says where it went.
TEST_F(MainWindow, ActionsThatCannotActSayWhy) {
    QMainWindow& window = *m_controller->window();
    // An opener that answers false stands for a desktop without a browser. The previous one is
    // returned by this call and set again at the end.
    const HVXWebPage::Opener desktop = HVXWebPage::setOpener([](const QUrl&) { return false; });
    // Waits for the message to appear, closes it and returns its text, or returns an empty string
    // if none came. Closing it matters because each page below is answered by a message of the
    // same name, and only a visible one is accepted.
    const auto messageOver = [&]() -> QString {
        QMessageBox* box = nullptr;
        waitFor([&] {
            box = window.findChild<QMessageBox*>(QStringLiteral("noWebBrowserMessage"));
            return box && box->isVisible();
        });
        if (!box) return {};
        const QString text = box->text();
        box->close();
        QCoreApplication::processEvents();
        return text;
    };

    // Help > Check for Updates.
    m_controller->action("checkForUpdates")->trigger();
    QMessageBox* sheet = m_controller->informationPanels().noUpdatesDialog();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->text(),
              "Harmovexia cannot check for updates: no update server is configured.");
    HVXSaveScreenshot(window, QStringLiteral("no-update-server-light"));
    sheet->close();

    HVXInformationPanels& panels = m_controller->informationPanels();
    // Each row is a different way to a web address. The functions run one after another on the
    // same window, so each must leave no panel of its own open over the next.
    const struct {
        const char* name;
        std::function<void()> act;
    } pages[] = {
        {"the start page's SOFTWARE tab",
         [&] { m_controller->startPageLinkClicked(QUrl(QStringLiteral("hvx:software"))); }},
        {"a tutorial topic",
         [&] {
             m_controller->showTutorialPanel();
             QWidget* popover = m_controller->tutorialPopover();
             ASSERT_TRUE(popover && popover->isVisible());
             auto* topics = popover->findChild<QWidget*>(QStringLiteral("TutorialView"));
             ASSERT_TRUE(topics);
             // The second button of the topics is clicked; value(1) gives null and not a crash
             // here if there were fewer than two.
             QTest::mouseClick(topics->findChildren<QPushButton*>().value(1), Qt::LeftButton);
         }},
        {"the improvement offer's Privacy Policy",
         [&] {
             panels.showElitePanel();
             // The button is found by its label, as it is looked up among the buttons of the whole
             // panel.
             for (QPushButton* button : panels.elitePanel()->findChildren<QPushButton*>())
                 if (button->text() == "Privacy Policy") QTest::mouseClick(button, Qt::LeftButton);
             panels.dismissElitePanel();
         }},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        page.act();
        const QString said = messageOver();
        // The text is cut at "http", so addresses of both http and https match.
        EXPECT_TRUE(said.startsWith("No web browser was found to open http")) << said.toStdString();
    }

    // Feedback sent while offline waits in its queue, and says so.
    defaults().setObject(HVXFeedbackServerKey, QStringLiteral("https://feedback.example.com"));
    // With the network reported as away, sending must queue the text, which is what the dialog
    // below tells the user.
    HVXToolkitSending::setNetworkAvailable(false);
    m_controller->composeFeedback();
    auto* form = window.findChild<QDialog*>(QStringLiteral("feedbackForm"));
    ASSERT_TRUE(form && form->isVisible());
    QTest::keyClicks(form->findChild<QPlainTextEdit*>(QStringLiteral("feedbackTextField")),
                     QStringLiteral("The wheel is great"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("sendButton")), Qt::LeftButton);
    QMessageBox* sent = panels.feedbackSentDialog();
    ASSERT_TRUE(sent && sent->isVisible());
    EXPECT_EQ(sent->text(),
              "Thank you! Your feedback is queued and will be sent when this computer is online.");
    HVXSaveScreenshot(window, QStringLiteral("feedback-queued-light"));
    sent->close();
    defaults().removeObjectForKey(HVXFeedbackServerKey);
    HVXWebPage::setOpener(desktop);
}

// A required update shows its panel and stops new files from reaching the queue.
TEST_F(MainWindow, ARequiredUpdateRefusesDroppedFiles) {
    HVXUpdateManager& manager = HVXUpdateManager::sharedManager();
    // A feed with one item, marked as required and carrying a version number far above an ordinary
    // one.
    const auto feed = HVXAppcast::parse(
        "<rss version=\"2.0\" xmlns:hvx=\"urn:harmovexia:update\"><channel><item>"
        "<title>Version 999.0</title><hvx:version>999.0</hvx:version>"
        "<hvx:required>true</hvx:required><enclosure url=\"https://example.com/u.tgz\" "
        "length=\"10\" hvx:signature=\"c2lnbmVk\"/></item></channel></rss>",
        nullptr);
    ASSERT_TRUE(feed && !feed->items().isEmpty());
    // The manager is told by hand what the updater would report, first the loaded feed and then
    // the update found in it, so no network is involved.
    manager.didFinishLoadingAppcast(manager.updater(), *feed);
    manager.didFindValidUpdate(manager.updater(), feed->items().first());
    HVXInformationPanels& panels = m_controller->informationPanels();
    EXPECT_TRUE(panels.isPanelShown(panels.updatePanel()));
    EXPECT_TRUE(m_controller->analysisIsDisabled());

    int beeps = 0;
    // Installing a handler returns the one before it. The refused drop must beep exactly once, and
    // the earlier handler is set again afterwards.
    const auto previous = HVXSetBeepHandler([&] { ++beeps; });
    write(QStringLiteral("late.mp3"));
    QMimeData drop;
    drop.setUrls({url("late.mp3")});
    EXPECT_FALSE(m_controller->performDragOperation(drop));
    EXPECT_EQ(beeps, 1);
    // Accepted files would reach the queue in a later turn, so an immediate look would find it
    // empty either way; the wait gives them time to show up.
    QTest::qWait(150);
    EXPECT_TRUE(m_analysis->files().isEmpty());
    HVXSetBeepHandler(previous);

    // Later tests of this program run without the update.
    manager.updaterDidNotFindUpdate(manager.updater());
    panels.dismissNoUpdatesDialog();
    EXPECT_FALSE(m_controller->analysisIsDisabled());
}

TEST_F(MainWindow, PlayerEditorAndPianoHooks) {
    HVXPlayerHooks& hooks = m_controller->playerHooks();
    FakePlayer player;
    FakeTable table;
    FakeEditor editor;
    // All three fakes are locals held by bare pointer in the hooks, so they are unset at the end
    // of the test.
    hooks.setPlayer(&player);
    hooks.setSongTable(&table);
    hooks.setSongEditor(&editor);
    // No tags are written in this test: the file holds no real audio, and only its renaming is of
    // interest.
    defaults().setBool(HVXWritesID3TagKey, false);

    // Without a loaded song a new key has nowhere to go, and the table is not even reloaded.
    hooks.setItemKey("5A");
    EXPECT_TRUE(table.calls.isEmpty());
    auto song = m_database->newLibrarySong();
    write(QStringLiteral("Track.mp3"));
    song->setFileURL(url(QStringLiteral("Track.mp3")));
    song->setKey("8A");
    song->setSecondKey("9A");
    // One segment with the same key as its song: the plain case, in which a new key must reach
    // both.
    auto segment = m_database->newKeySegment();
    segment->setKey("8A");
    segment->setSong(song);
    player.song_ = song;
    // An empty key is ignored, so the song's key cannot be wiped this way.
    hooks.setItemKey("");
    EXPECT_EQ(song->key(), "8A");

    // The new key reaches the file (renamed by key here) and the analytics.
    defaults().setBool(HVXAutomaticallyRenameFilesKey, true);
    // Together with the key notation set below, this format puts the key in front of the name:
    // "Track.mp3" becomes "5A - Track.mp3".
    defaults().setInteger(HVXFileRenamingFormatKey, 2);
    defaults().setInteger(HVXKeyViewOptionKey, 0);
    defaults().setBool(HVXEliteKey, true);
    HVXAnalyticsClient::sharedClient().logPage(QStringLiteral("Analyze and Browse"));
    // Logging the page may have queued hits of its own; they are thrown away so that the search
    // below sees what the key change adds.
    HVXGoogleAnalyticsClient::discardQueuedHits();
    hooks.setItemKey("5A");
    EXPECT_EQ(song->key(), "5A");
    // The change goes through everything that showed the old key: the song, its single segment,
    // the second key, which is cleared, the table, reloaded once, and the file's name.
    EXPECT_EQ(segment->key(), "5A");
    EXPECT_TRUE(song->secondKey().isEmpty());
    EXPECT_EQ(table.calls, QStringList{"reload"});
    EXPECT_EQ(hooks.itemKey(), "5A");
    EXPECT_EQ(QFileInfo(song->path()).fileName(), "5A - Track.mp3");
    const QList<QByteArray> hits = HVXGoogleAnalyticsClient::queuedHits();
    EXPECT_TRUE(std::any_of(hits.begin(), hits.end(), [](const QByteArray& hit) {
        // The hit is percent-encoded, so "8A-%3E5A" reads 8A->5A: the old key and the new one.
        return hit.contains("Key%20Changed") && hit.contains("8A-%3E5A");
    }));
    HVXGoogleAnalyticsClient::discardQueuedHits();
    defaults().setBool(HVXAutomaticallyRenameFilesKey, false);
    defaults().setBool(HVXEliteKey, false);

    // Several segments describe a song that changes key, so one new key must not overwrite them:
    // the middle one keeps "2A" and all three remain.
    auto many = m_database->newLibrarySong();
    QList<std::shared_ptr<HVXDataSongKeySegment>> segments;
    for (const char* key : {"1A", "2A", "3A"}) {
        segments << m_database->newKeySegment();
        segments.last()->setKey(key);
        segments.last()->setSong(many);
    }
    player.song_ = many;
    hooks.setItemKey("7B");
    EXPECT_EQ(segments[1]->key(), "2A");
    EXPECT_EQ(many->keySegments().size(), 3);

    // The play command: the editor's song, else the table's selection and, by autoplay, play.
    table.calls.clear();
    // The editor has no song yet, so the table loads its selection in both passes; playback is
    // toggled once with autoplay at 1 and not with 0. That makes two "play" calls in all.
    for (const int autoplay : {1, 0}) {
        SCOPED_TRACE(autoplay);
        defaults().setInteger(HVXAutoplayOptionKey, autoplay);
        editor.toggles = 0;
        hooks.togglePlaybackCommand();
        EXPECT_EQ(editor.toggles, autoplay);
    }
    EXPECT_EQ(table.calls, (QStringList{"play", "play"}));
    editor.song = song;
    // With a song in the editor the command toggles it directly. Autoplay is still 0 from the last
    // pass, so it has no say in this case.
    hooks.togglePlaybackCommand();
    EXPECT_EQ(editor.toggles, 1);

    // The piano's keys act only in the browse panel.
    table.calls.clear();
    m_controller->showTagCleanupPanel();
    // Asked for while another panel is shown, this leaves no trace: the recorded calls below begin
    // with the next one.
    hooks.loadNext();
    m_controller->showCollectionsPanel();
    hooks.loadNext();
    hooks.loadPrevious();
    EXPECT_EQ(table.calls, (QStringList{"next", "previous"}));
    hooks.setPlayer(nullptr);
    hooks.setSongTable(nullptr);
    hooks.setSongEditor(nullptr);
}

// The song list's play command brings the song editor in over the list; the editor's close
// request takes it away again.
TEST_F(MainWindow, PlayingASongShowsTheEditor) {
    // The area exists from the start and is merely hidden, so it can be looked up before anything
    // plays.
    QWidget& area = *m_controller->window()->findChild<QWidget*>("songEditorContainer");
    EXPECT_FALSE(area.isVisible());
    const auto song = quietClippedSong(QStringLiteral("quiet.mp3"));
    write(QStringLiteral("quiet.mp3"));
    HVXBrowsePaneView& pane = *m_controller->browsePane();
    pane.setDatabase(m_database);
    pane.collectionsController().setSelectedObjects({m_database->libraryCollection()});
    pane.songsController().setSelectedObjects({song});
    defaults().setInteger(HVXAutoplayOptionKey, 1);
    m_controller->playerHooks().togglePlaybackCommand();
    EXPECT_TRUE(area.isVisible());
    // The song has no segments, hence the plain height without lanes.
    EXPECT_EQ(m_controller->songEditorHeight(), 186);
    // Gives the editor time to come in fully, for the sake of the screenshot.
    QTest::qWait(400);
    HVXSaveScreenshot(*m_controller->window(), QStringLiteral("editor-light"));
    m_controller->playerHooks().closeSongEditor();
    // Closing takes more than this turn, so the hidden state is waited for.
    EXPECT_TRUE(waitFor([&] { return !area.isVisible(); }));
}

TEST_F(MainWindow, ReanalysingSongsWhoseFilesAreGoneShowsTheMissingFilesWindow) {
    QList<std::shared_ptr<HVXDataSong>> songs;
    for (const QString& name :
         {QStringLiteral("Gone Away.mp3"), QStringLiteral("Lost Track.flac")}) {
        // The file is there while the song is stored and is deleted afterwards, so the store holds
        // a song whose path leads nowhere.
        songs.append(storedSong(*m_database, write(name)));
        ASSERT_TRUE(QFile::remove(path(name)));
    }
    m_analysis->reanalyzeSongs(songs);
    // One missing-files window is shared by the program. It is hidden at the end, so that a later
    // test waiting for it does not find it still open.
    const auto window = HVXMissingWindowController::sharedController();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->files(), songs);
    EXPECT_EQ(window->filesTable().model()->rowCount(), 2);
    // Two songs are missing, so the message must use the plural.
    EXPECT_TRUE(window->messageText().contains("files"));
    EXPECT_TRUE(window->removeButton().isVisible());
    HVXSaveScreenshotsInBothLooks(*window, QStringLiteral("missing-files-of-reanalysed-songs"));
    window->hide();
}

// A song whose file was deleted is marked in its library row, Re-analyze stays offered for it,
// and re-analysing it lists it in the missing-files window.
TEST_F(MainWindow, ASongWhoseFileIsGoneIsMarkedAndReanalysingItListsItAsMissing) {
    const auto song = storedSong(*m_database, write(QStringLiteral("Gone Away.mp3")));
    HVXBrowsePaneView& pane = *m_controller->browsePane();
    pane.setDatabase(m_database);
    pane.collectionsController().setSelectedObjects({m_database->libraryCollection()});
    // The song is already in the shown list when its file goes; the mark has to come from the
    // file's absence now, not from when the row was made.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("Gone Away.mp3"))));
    HVXSongsTableView& table = pane.songsTableView();
    // The table's rows follow the controller's arranged objects, so the index there is the row
    // here.
    const int row = int(pane.songsController().arrangedObjects().indexOf(song));
    ASSERT_GE(row, 0);
    const QModelIndex title =
        table.model()->index(row, HVXSongsTableModel::columnOf(QStringLiteral("name")));
    // The row is scrolled into view first, because its rectangle must lie inside the viewport for
    // the click to land on it.
    table.scrollTo(title);
    EXPECT_TRUE(title.data(SongTableFileMissingRole).toBool());
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(title).center());
    ASSERT_EQ(pane.songsController().selectedObjects(), QList<HVXArrayController::Object>{song});

    HVXSongTableCommands& commands = pane.songCommands().commands();
    // The commands' state is refreshed by this call; without it the check below would read the
    // state from before the row was selected.
    commands.validate();
    QAction& reanalyse = *commands.action(HVXSongTableCommands::Command::ReprocessFiles);
    EXPECT_TRUE(reanalyse.isEnabled()) << "not greyed out for a missing file";
    reanalyse.trigger();
    const auto window = HVXMissingWindowController::sharedController();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->files(), (QList<std::shared_ptr<HVXDataSong>>{song}));
    // The second column of the window holds the path, which is still shown although nothing is
    // there.
    EXPECT_EQ(window->filesTable().model()->index(0, 1).data().toString(),
              path(QStringLiteral("Gone Away.mp3")));
    window->hide();
    pane.collectionsController().setSelectedObjects({m_database->libraryCollection()});
    table.scrollTo(title);
    HVXSaveScreenshotsInBothLooks(*m_controller->window(),
                                  QStringLiteral("main-window-missing-file"));
}

// A queue row whose file is gone keeps its name and path, its menu names the queue, and playing
// it names the file.
TEST_F(MainWindow, AQueueRowWhoseFileIsGoneKeepsItsNameAndPath) {
    write(QStringLiteral("Lost Track.flac"));
    // The row is put into the queue directly, without a run. The file exists at that moment and is
    // deleted right after, so name and path must come from what the row has kept.
    m_analysis->setFiles(
        {HVXAnalysisFile::fileWithFileURL(url(QStringLiteral("Lost Track.flac")))});
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("Lost Track.flac"))));
    HVXBrowsePaneView& pane = *m_controller->browsePane();
    pane.setDatabase(m_database);
    pane.collectionsController().selectAnalysisFolder();
    ASSERT_TRUE(waitFor([&] { return pane.songsController().arrangedObjects().size() == 1; }));
    const QAbstractItemModel& model = *pane.songsTableView().model();
    EXPECT_EQ(
        model.index(0, HVXSongsTableModel::columnOf(QStringLiteral("name"))).data().toString(),
        QStringLiteral("Lost Track"));
    EXPECT_EQ(
        model.index(0, HVXSongsTableModel::columnOf(QStringLiteral("path"))).data().toString(),
        path(QStringLiteral("Lost Track.flac")));
    EXPECT_TRUE(model.index(0, HVXSongsTableModel::columnOf(QStringLiteral("name")))
                    .data(SongTableFileMissingRole)
                    .toBool());
    QString asked;
    HVXSongTableCommands& commands = pane.songCommands().commands();
    // The default services are kept except for the one that asks about a missing file: it now
    // records the message and answers 0, so no window waits for a user.
    HVXSongTableCommands::Services services = HVXSongTableCommands::defaultServices();
    services.runFileNotFoundWindow = [&](const QString& message) {
        asked = message;
        return 0;
    };
    commands.setServices(services);
    // With the queue selected, validation gives the remove command the queue's wording.
    commands.validate();
    EXPECT_EQ(commands.action(HVXSongTableCommands::Command::RemoveFiles)->text(),
              "Remove Song from Analysis Queue");
    commands.playItemAtRow(0);
    // The name may stand with or without its extension; both are accepted.
    EXPECT_TRUE(asked.startsWith(QStringLiteral("'Lost Track.flac' was not found")) ||
                asked.startsWith(QStringLiteral("'Lost Track' was not found")))
        << asked.toStdString();
}

// A queue saved at quit comes back at launch showing its files' tags, not their names, in the
// table's paint once the tags are read: paused, and running with its rows held behind a file.
TEST_F(MainWindow, ARestoredQueueShowsItsFilesTags) {
    HVXBrowsePaneView& pane = *m_controller->browsePane();
    pane.setDatabase(m_database);
    pane.collectionsController().selectAnalysisFolder();
    HVXSongsTableView& table = pane.songsTableView();
    const QAbstractItemModel& model = *table.model();
    QStringList painted;
    const PaintWatcher watcher(*table.viewport(), [&] {
        // Collects "artist / name" of each row at the moment a paint begins. A model that held the
        // tags but never asked for a repaint would leave the old text here, so this checks what
        // the user sees and not just the data. The rows are sorted because their order is not the
        // subject.
        painted.clear();
        for (int row = 0; row < model.rowCount(); ++row) {
            painted << model.index(row, HVXSongsTableModel::columnOf(QStringLiteral("artist")))
                               .data()
                               .toString() +
                           QStringLiteral(" / ") +
                           model.index(row, HVXSongsTableModel::columnOf(QStringLiteral("name")))
                               .data()
                               .toString();
        }
        painted.sort();
    });
    for (const bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        QStringList tagged;
        QList<QByteArray> bookmarks;
        for (int track = 1; track <= 8; ++track) {
            const QString file = write(
                QStringLiteral("%1/Track %2.flac").arg(paused ? "paused" : "running").arg(track));
            // The placeholder written first makes the folder; this puts real audio in its place,
            // as a tag needs a file that can hold one.
            ASSERT_TRUE(writeSong(file, 1.0));
            const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
            ASSERT_TRUE(tag);
            tag->setArtist(QStringLiteral("Artist %1").arg(track));
            tag->setTitle(QStringLiteral("Title %1").arg(track));
            ASSERT_TRUE(tag->save(nullptr));
            tagged << QStringLiteral("Artist %1 / Title %1").arg(track);
            bookmarks << HVXFileBookmark::bookmarkData(file);
        }
        tagged.sort();
        Gate gate;
        // In the running pass the gate occupies the queue's only slot. Waiting until it has
        // started makes sure the restored rows line up behind it and not before it.
        if (!paused) {
            m_analysis->analysisQueue().setMaxConcurrentOperationCount(1);
            m_analysis->analysisQueue().addOperation(gate.operation());
            ASSERT_TRUE(waitFor([&] { return *gate.started > 0; }));
        }
        HVXSavedQueueState saved;
        // The saved state is written by hand to the file the controller reads at launch: one
        // bookmark for each file, and whether the queue was paused.
        saved.setBookmarks(bookmarks);
        saved.setPaused(paused);
        ASSERT_TRUE(saved.write(HVXAnalysisController::queueStateFilePath()));

        m_analysis->loadPreviouslyQueuedFiles();
        ASSERT_TRUE(waitFor([&] {
            // Rows first appear under their file names, so their number is not enough; each must
            // also have its tag read.
            return m_analysis->files().size() == bookmarks.size() &&
                   std::all_of(m_analysis->files().begin(), m_analysis->files().end(),
                               [](const auto& row) { return row->hasTagItem(); });
        }));
        EXPECT_TRUE(waitFor([&] { return painted == tagged; })) << painted.join(", ").toStdString();

        // Cancelled before the gate opens, so the rows held behind it are not analysed. The queue
        // is then emptied for the second pass.
        m_analysis->cancelAnalysis();
        gate.release();
        ASSERT_TRUE(waitUntilIdle(*m_analysis));
        m_analysis->setFiles({});
    }
}

// A music-library playlist whose songs are in the Analysis Queue, chosen in the import window,
// makes its collection with them, and the import says what it did. The window opens wholly on
// the screen.
TEST_F(MainWindow, ImportingAPlaylistOfQueuedSongsMakesItsCollection) {
    QList<std::shared_ptr<HVXDataSong>> songs;
    // The library file is put together from two pieces filled in the same loop, because a playlist
    // names its tracks by the id under which they are listed. The address is written
    // percent-encoded, with "Queued 1.mp3" as "Queued%201.mp3".
    QByteArray tracks;
    QByteArray items;
    for (int id : {1, 2}) {
        const QString file = write(QStringLiteral("Queued %1.mp3").arg(id));
        songs.append(storedSong(*m_database, file));
        tracks += "<key>" + QByteArray::number(id) + "</key><dict><key>Track ID</key><integer>" +
                  QByteArray::number(id) + "</integer><key>Location</key><string>" +
                  QUrl::fromLocalFile(file).toEncoded() + "</string></dict>";
        items +=
            "<dict><key>Track ID</key><integer>" + QByteArray::number(id) + "</integer></dict>";
    }
    write(QStringLiteral("Library.xml"),
          "<plist version=\"1.0\"><dict><key>Tracks</key><dict>" + tracks +
              "</dict><key>Playlists</key><array><dict><key>Name</key><string>Opening Set</string>"
              "<key>Playlist Items</key><array>" +
              items + "</array></dict></array></dict></plist>");
    // Points the import at this test's library file; the key is removed at the end.
    defaults().setObject(ITLibraryFileKey, path(QStringLiteral("Library.xml")));
    HVXBrowsePaneView& pane = *m_controller->browsePane();
    pane.setDatabase(m_database);
    m_analysis->addFilesToAnalyze(
        {url(QStringLiteral("Queued 1.mp3")), url(QStringLiteral("Queued 2.mp3"))});
    // Waits not just for two rows but until each is tied to its stored song, since the new
    // collection is to hold those songs.
    ASSERT_TRUE(waitFor([&] {
        return !m_analysis->isQueueingFiles() && m_analysis->files().size() == 2 &&
               m_analysis->files()[0]->song() && m_analysis->files()[1]->song();
    }));

    QMainWindow& main = *m_controller->window();
    m_analysis->importFromiTunes(&main);
    HVXiTunesPlaylistWindowController* window = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // The import window is a window of its own and is found among the program's top-level
        // widgets by its class.
        for (QWidget* each : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<HVXiTunesPlaylistWindowController*>(each);
                found && found->isVisible())
                window = found;
        return window != nullptr;
    }));
    // The frame's rectangle is compared, so the title bar and borders must fit the screen too.
    EXPECT_TRUE(
        QGuiApplication::primaryScreen()->availableGeometry().contains(window->frameGeometry()));
    HVXSaveScreenshotsInBothLooks(*window, QStringLiteral("playlist-import-window"));
    // Half a row down from the top is the middle of the first row, the one playlist in the file.
    QTest::mouseClick(window->tableView().viewport(), Qt::LeftButton, {},
                      QPoint(40, HVXITunesTableView::kRowHeight / 2));
    QTest::mouseClick(&window->importButton(), Qt::LeftButton);

    const auto collections = m_database->collectionsWithName(QStringLiteral("Opening Set"));
    ASSERT_EQ(collections.size(), 1);
    const QList<std::shared_ptr<HVXDataSong>> collected = collections[0]->songs();
    // Compared as sets, since the order within the collection is not what is tested.
    EXPECT_EQ(QSet(collected.begin(), collected.end()), QSet(songs.begin(), songs.end()));
    auto* report = main.findChild<QMessageBox*>(QStringLiteral("playlistImportReport"));
    ASSERT_TRUE(report && report->isVisible());
    EXPECT_TRUE(report->text().contains(QStringLiteral("2 songs from the Analysis Queue")))
        << report->text().toStdString();
    HVXSaveScreenshotsInBothLooks(*report, QStringLiteral("playlist-import-report"));
    report->close();
    defaults().removeObjectForKey(ITLibraryFileKey);
}

// Of two queued files, one deleted before its turn and one whose tag cannot be written: the
// window names the deleted one in a message with why, the queue keeps only the analysed one and
// its row says its tags were not written (its tool tip why), and no song without a title is
// stored.
TEST_F(MainWindow, TheQueueTellsOfAVanishedFileAndOfATagNotWritten) {
    const QString gone = path(QStringLiteral("Artist - Gone.flac"));
    const QString readOnly = path(QStringLiteral("Artist - Kept.flac"));
    // Both files hold real audio, so what becomes of them is due to the deletion and the tag, not
    // to a file that cannot be read.
    ASSERT_TRUE(writeSong(gone, 3.0) && writeSong(readOnly, 3.0));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // Root writes read-only files: the tag opens read-only, as such a file's would.
    TagItem::setTagOpener([readOnly](const QString& file, bool readOnlyOpen) {
        return HVXTag::tagAtPath(file, readOnlyOpen || file == readOnly);
    });
    // Writing the key is switched on, as otherwise no tag would be written and nothing could fail.
    defaults().setBool(HVXWritesID3KeyFieldKey, true);
    installService();
    HVXBrowsePaneView& pane = *m_controller->browsePane();
    pane.setDatabase(m_database);
    // The gate keeps both files waiting, so that one can be deleted after it was queued and before
    // its turn.
    Gate gate;
    m_analysis->analysisQueue().setMaxConcurrentOperationCount(1);
    m_analysis->analysisQueue().addOperation(gate.operation());
    m_analysis->addFilesToAnalyze({QUrl::fromLocalFile(gone), QUrl::fromLocalFile(readOnly)});
    ASSERT_TRUE(waitFor([&] { return !m_analysis->isQueueingFiles(); }));
    ASSERT_EQ(m_analysis->files().size(), 2);
    ASSERT_TRUE(QFile::remove(gone));
    gate.release();
    // The outcome is kept and checked one step later, so that the program-wide tag opener is put
    // back even if the queue never came to rest.
    const bool idle = waitUntilIdle(*m_analysis);
    TagItem::setTagOpener(nullptr);
    ASSERT_TRUE(idle);

    QMessageBox* message = nullptr;
    // The message is looked up on each try because it is made in a later turn; being found is not
    // enough, it must also be visible.
    ASSERT_TRUE(waitFor([&] {
        message = m_controller->window()->findChild<QMessageBox*>("refusedFilesMessage");
        return message && message->isVisible();
    }));
    EXPECT_EQ(message->text(), "This file was taken out of the analysis queue:");
    EXPECT_EQ(message->informativeText(),
              "Artist - Gone.flac: it was moved or deleted before its analysis");
    HVXSaveScreenshotsInBothLooks(*message, QStringLiteral("queue-file-vanished-message"));
    QTest::keyClick(message, Qt::Key_Return);
    // The answered message must also disappear from the window's children, not just be hidden.
    EXPECT_TRUE(waitFor(
        [&] { return !m_controller->window()->findChild<QMessageBox*>("refusedFilesMessage"); }));

    ASSERT_EQ(m_analysis->files().size(), 1);
    EXPECT_EQ(m_analysis->files().first()->path(), readOnly);
    // The queue is selected so that the song table shows it, and the table follows in its own
    // time, hence the wait for one row.
    pane.collectionsController().setSelectedObjects(
        {pane.collectionsController().analysisFolder()});
    HVXSongsTableView& table = pane.songsTableView();
    const int statusColumn = HVXSongsTableModel::columnOf(QStringLiteral("status"));
    ASSERT_TRUE(waitFor([&] { return table.model()->rowCount() == 1; }));
    const QModelIndex status = table.model()->index(0, statusColumn);
    EXPECT_EQ(status.data().toString(), "Tags not written");
    // The tool tip names the file in curly quotes, written as escapes here, and gives the reason
    // in words.
    EXPECT_EQ(status.data(Qt::ToolTipRole).toString(),
              "The tag of \u201cArtist - Kept.flac\u201d was not saved: the file cannot be "
              "written (it is read-only).");
    table.scrollTo(status);
    HVXSaveScreenshotsInBothLooks(*m_controller->window(),
                                  QStringLiteral("queue-tags-not-written"));
    // The store is shared by the tests of this program: only this test's files are looked at.
    for (const auto& song : m_database->libraryCollection()->songs()) {
        if (!song->path().startsWith(folder())) continue;
        EXPECT_NE(song->path(), gone);
        EXPECT_FALSE(song->name().isEmpty()) << song->path().toStdString();
    }
}

// The status line counts the list shown, not the queue beside it.
TEST_F(MainWindow, TheStatusLineCountsTheShownList) {
    // One file waits in the queue and at least three songs are in the library, so the two counts
    // cannot be mistaken for each other.
    write(QStringLiteral("Waiting.mp3"));
    m_analysis->setFiles({HVXAnalysisFile::fileWithFileURL(url(QStringLiteral("Waiting.mp3")))});
    HVXBrowsePaneView& pane = *m_controller->browsePane();
    pane.setDatabase(m_database);
    for (int i = 0; i < 3; ++i) storedSong(*m_database, write(QStringLiteral("%1.mp3").arg(i)));
    pane.collectionsController().setSelectedObjects({m_database->libraryCollection()});
    auto* status = m_controller->window()->findChild<QLabel*>(QStringLiteral("statusLine"));
    ASSERT_TRUE(status);
    // Earlier tests may have left songs in the shared store, so the number is read from the list
    // and not fixed at three. The wording comes from the same function the program uses.
    const qsizetype shown = pane.songsController().arrangedObjects().size();
    ASSERT_GE(shown, 3);
    EXPECT_TRUE(waitFor([&] { return status->text() == HVXAnalysisController::songCount(shown); }))
        << status->text().toStdString();
}

// A folder chosen in the add-files panel shows in the status line from Open on, while it is
// searched and its rows are made; the analysis's own status follows.
TEST_F(MainWindow, AFolderBeingAddedShowsInTheStatusLine) {
    // Thirty files spread over three subfolders by i % 3. The picture beside them is no music
    // file, so 30 rows are expected and not 31.
    for (int i = 0; i < 30; ++i) write(QStringLiteral("Added/Set %1/%2.mp3").arg(i % 3).arg(i));
    write(QStringLiteral("Added/cover.jpg"));
    auto* status = m_controller->window()->findChild<QLabel*>(QStringLiteral("statusLine"));
    ASSERT_TRUE(status);
    QStringList shownWhileQueueing;
    // Notes the line's text at each change while files are being queued. The phase is short, and a
    // wait that looked later could miss it.
    QObject::connect(m_analysis.get(), &HVXAnalysisController::queueingFilesChanged,
                     m_controller.get(), [&] {
                         if (m_analysis->isQueueingFiles()) shownWhileQueueing << status->text();
                     });

    m_analysis->addFiles(m_controller->window());
    auto* panel = m_controller->window()->findChild<QFileDialog*>(QStringLiteral("addFilesPanel"));
    ASSERT_TRUE(panel);
    panel->setDirectory(path(QString()));
    // The file dialog lists its folder in the background, so a selection made too early does not
    // stick; it is repeated until the dialog reports it.
    ASSERT_TRUE(waitFor([&] {
        panel->selectFile(path(QStringLiteral("Added")));
        return panel->selectedFiles() == QStringList{path(QStringLiteral("Added"))};
    }));
    QPushButton* open = panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(waitFor(
        [&] { return m_analysis->files().size() == 30 && !m_analysis->isQueueingFiles(); }));
    ASSERT_FALSE(shownWhileQueueing.isEmpty());
    EXPECT_TRUE(shownWhileQueueing.first().contains(QStringLiteral("Adding files")))
        << shownWhileQueueing.first().toStdString();
    // The text of the adding phase must give way once the rows are made.
    EXPECT_TRUE(waitFor([&] { return !status->text().contains(QStringLiteral("Adding")); }))
        << status->text().toStdString();
}

// With the editor open in a window of 1100 by 720, the Keywheel leaves the sidebar room for at
// least eight collections; the wheel is reached by scrolling the column.
// At the default window size, with eight collections of the user's, the wheel stays wholly in
// sight under the collections, without scrolling the column: alone, with the editor open, and
// with the editor and the audio-quality banner. The sidebar shows at least three rows and scrolls
// the others itself; a new collection is selected and scrolled into view.
TEST_F(MainWindow, TheKeywheelStaysInSightUnderTheCollections) {
    HVXBrowsePaneView& pane = *m_controller->browsePane();
    pane.setDatabase(m_database);
    const auto song = quietClippedSong(QStringLiteral("quiet.mp3"));
    write(QStringLiteral("quiet.mp3"));
    // With the sidebar's own items these eight make at least ten rows, more than the sidebar has
    // to show at once.
    for (int i = 1; i <= 8; ++i) {
        const auto collection = m_database->newCollection();
        collection->setName(QStringLiteral("Set %1").arg(i));
    }
    HVXCollectionsArrayController& collections = pane.collectionsController();
    collections.setSelectedObjects({m_database->libraryCollection()});
    HVXCollectionsTableView& sidebar = pane.collectionsTableView();
    // The scroll area around the whole left column. The sidebar has a scroll bar of its own, and
    // the checks below keep the two apart.
    auto* scroller = pane.findChild<QScrollArea*>(QStringLiteral("sidebarScroller"));
    ASSERT_TRUE(scroller);
    QWidget& editor = *m_controller->window()->findChild<QWidget*>("songEditorContainer");
    HVXAudioMessageView& banner = *m_controller->audioMessageView();
    // Sets the size again before each look, in case opening an area changed it. Events are handled
    // twice, since the layout done in the first turn can post more for the next.
    const auto settle = [&] {
        m_controller->window()->resize(1100, 720);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    // A rectangle of widget wholly inside the scroller's viewport and, for a row, the sidebar's.
    const auto inSight = [&](QWidget& widget, const QRect& rect) {
        // The rectangle is moved into the coordinates of the column's viewport, where the test is
        // simply whether it lies inside whole.
        const QRect inScroller(widget.mapTo(scroller->viewport(), rect.topLeft()), rect.size());
        return scroller->viewport()->rect().contains(inScroller);
    };
    // A row counts when it is whole both in the sidebar's own viewport and in the column's; one
    // that is cut off at an edge does not.
    const auto rowsShown = [&] {
        int shown = 0;
        for (int row = 0; row < sidebar.model()->rowCount(); ++row) {
            const QRect rect = sidebar.visualRect(sidebar.model()->index(row, 0));
            shown +=
                sidebar.viewport()->rect().contains(rect) && inSight(*sidebar.viewport(), rect);
        }
        return shown;
    };
    const auto expectWheelAndRows = [&](const QString& screenshot) {
        settle();
        // A maximum of 0 means there is nothing to scroll.
        EXPECT_EQ(scroller->verticalScrollBar()->maximum(), 0) << "the column does not scroll";
        HVXKeywheelControl& wheel = pane.keywheelControl();
        EXPECT_TRUE(inSight(wheel, wheel.rect()))
            << "pane " << pane.height() << ", sidebar " << sidebar.height() << ", wheel "
            << wheel.height();
        EXPECT_GE(rowsShown(), 3);
        const int rows = sidebar.model()->rowCount();
        // Rows that are not shown are fine as long as the sidebar can scroll to them; with every
        // row in sight it need not scroll.
        EXPECT_TRUE(rowsShown() == rows || sidebar.verticalScrollBar()->maximum() > 0)
            << "the other rows are reached by scrolling the sidebar";
        HVXSaveScreenshotsInBothLooks(*m_controller->window(), screenshot);
    };
    ASSERT_TRUE(waitFor([&] { return sidebar.model()->rowCount() >= 10; }));

    expectWheelAndRows(QStringLiteral("main-window-sidebar-and-wheel"));

    pane.songsController().setSelectedObjects({song});
    defaults().setInteger(HVXAutoplayOptionKey, 1);
    // The editor opens above the list and stays open for the next step as well, so the banner
    // comes on top of it and leaves the least room.
    m_controller->playerHooks().togglePlaybackCommand();
    ASSERT_TRUE(waitFor([&] { return editor.isVisible(); }));
    expectWheelAndRows(QStringLiteral("main-window-sidebar-and-wheel-with-editor"));

    collections.fileWasAnalyzed();
    collections.setSelectedObjects({collections.improveCollection()});
    ASSERT_TRUE(waitFor([&] { return banner.height() > 0; }));
    expectWheelAndRows(QStringLiteral("main-window-sidebar-and-wheel-under-banner"));

    // A new collection, made with the add button and named in its sheet, goes at the end of the
    // rows, out of sight until it is scrolled to.
    QTimer::singleShot(0, [] {
        auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(sheet);
        sheet->findChild<QLineEdit*>()->setText(QStringLiteral("Warm-up"));
        sheet->accept();
    });
    // Scrolled to the top, the end of the list is out of sight, so the new row can become visible
    // only by being scrolled to.
    sidebar.scrollToTop();
    QTest::mouseClick(&sidebar.addCollectionButton(), Qt::LeftButton);
    ASSERT_EQ(collections.selectionIndexes().size(), 1);
    // The selected index of the collections is also the sidebar's row.
    const QModelIndex index = sidebar.model()->index(collections.selectionIndexes().first(), 0);
    EXPECT_EQ(index.row(), sidebar.model()->rowCount() - 1) << "the new collection is selected";
    ASSERT_TRUE(waitFor([&] {
        const QRect rect = sidebar.visualRect(index);
        return sidebar.viewport()->rect().contains(rect) && inSight(*sidebar.viewport(), rect);
    }));
    EXPECT_TRUE(inSight(pane.keywheelControl(), pane.keywheelControl().rect()));
    m_controller->playerHooks().closeSongEditor();
}

TEST(HVXMainWindowState, AFrameIsKeptOnAPresentScreenOrDropped) {
    // Two screens side by side: the first ends at x = 1920, where the second, lower one begins and
    // runs to 3200.
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    // An empty rectangle as the result means the frame is dropped. Worked out: 2800 + 900 reaches
    // 3700, past 3200, so the frame moves left to 3200 - 900 = 2300. The 3000 by 3000 frame
    // shrinks to its screen's 1280 by 1024. The one at -790 shows just 10 of its 800 pixels and is
    // dropped, as are those at x = 5000 and above the screens.
    const struct {
        const char* name;
        QRect stored, shown;
    } rows[] = {
        {"on the first screen", QRect(100, 80, 1100, 720), QRect(100, 80, 1100, 720)},
        {"on the second screen", QRect(2000, 100, 800, 600), QRect(2000, 100, 800, 600)},
        {"half off the right edge", QRect(2800, 100, 900, 600), QRect(2300, 100, 900, 600)},
        {"larger than its screen", QRect(1950, 0, 3000, 3000), QRect(1920, 0, 1280, 1024)},
        {"a screen that is gone", QRect(5000, 100, 800, 600), QRect()},
        {"above every screen", QRect(100, -900, 800, 600), QRect()},
        {"a sliver on screen", QRect(-790, 100, 800, 600), QRect()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HVXMainWindowState::frameOnScreens(row.stored, screens), row.shown);
    }
}

TEST_F(MainWindow, FrameColumnsAndSelectionComeBackAndBrokenStateFallsBack) {
    HVXBrowsePaneView& pane = *m_controller->browsePane();
    pane.setDatabase(m_database);
    HVXSongsTableView& table = pane.songsTableView();
    HVXCollectionsArrayController& collections = pane.collectionsController();
    QWidget& window = *m_controller->window();
    QHeaderView& header = *table.horizontalHeader();
    // These are the model's column numbers. They stay the same when a column is moved; only the
    // header's visual index changes.
    const int key = HVXSongsTableModel::columnOf(QStringLiteral("key"));
    const int title = HVXSongsTableModel::columnOf(QStringLiteral("name"));

    // Sizes above the window's least size, which the audio controls bar sets.
    window.setGeometry(QRect(20, 30, 760, 590));
    // Four things are arranged to be told apart later: a hidden column, a moved one, a width of
    // 233 and the library as the selection.
    table.setColumnWithIdentifier(QStringLiteral("comment"), false);
    header.moveSection(header.visualIndex(key), 0);
    header.resizeSection(title, 233);
    m_controller->goToLibrary();
    HVXMainWindowState::save(defaults(), window, &table, &collections);

    // Everything changed again, then put back.
    window.setGeometry(QRect(0, 0, 680, 570));
    table.setColumnWithIdentifier(QStringLiteral("comment"), true);
    header.moveSection(header.visualIndex(key), 3);
    header.resizeSection(title, 90);
    m_controller->goToAnalysisQueue();
    // The result lists what could not be restored, so empty means everything was taken. The size
    // given last is the one used when no stored frame will do.
    EXPECT_TRUE(
        HVXMainWindowState::restoreWindow(defaults(), window, &table, QSize(720, 580)).isEmpty());
    HVXMainWindowState::restoreSelection(defaults(), collections);
    EXPECT_EQ(window.geometry().size(), QSize(760, 590));
    EXPECT_TRUE(table.isColumnHidden(QStringLiteral("comment")));
    EXPECT_EQ(header.visualIndex(key), 0);
    EXPECT_EQ(header.sectionSize(title), 233);
    EXPECT_TRUE(collections.isLibrarySelected());

    // A frame on no screen, unknown and malformed columns: defaults for those, the rest kept.
    defaults().setObject(HVXMainWindowState::kFrameKey, "9000 9000 600 400");
    // An entry reads identifier, width, hidden. The first names no column and the second has a
    // width that is no number, while "key:120:1" is sound and hides the key column.
    defaults().setObject(HVXMainWindowState::kColumnsKey,
                         QStringList{"no such column:100:0", "name:wide:0", "key:120:1"});
    const QStringList dropped =
        HVXMainWindowState::restoreWindow(defaults(), window, &table, QSize(720, 580));
    // Three things are dropped: the frame at 9000 and the two bad entries. The name column keeps
    // its 233, since its broken entry is passed over and not applied in part.
    EXPECT_EQ(dropped.size(), 3) << dropped.join(", ").toStdString();
    // Without a usable frame the window takes the default size and is placed within the screen.
    EXPECT_EQ(window.geometry().size(), QSize(720, 580));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(window.geometry()));
    EXPECT_TRUE(table.isColumnHidden(QStringLiteral("key")));
    EXPECT_EQ(header.sectionSize(title), 233);
    for (const QString& key : {HVXMainWindowState::kFrameKey, HVXMainWindowState::kColumnsKey,
                               HVXMainWindowState::kSelectedCollectionKey})
        defaults().removeObjectForKey(key);
}

namespace {

// What the user arranged, as the launched controller shows it: the window's normal frame and
// maximised state, the song table's columns in their order (shown ones with their widths), the
// sidebar's selection, the sort and every control of the preferences.
QStringList arrangement(HVXController& controller) {
    QStringList shown;
    const QWidget& window = *controller.window();
    // The normal geometry is the frame the window would return to, so it can be compared even
    // while the window is maximised.
    const QRect frame = window.normalGeometry();
    shown << QStringLiteral("frame %1 %2 %3 %4")
                 .arg(frame.x())
                 .arg(frame.y())
                 .arg(frame.width())
                 .arg(frame.height())
          << (window.isMaximized() ? QStringLiteral("maximised") : QStringLiteral("normal"));
    const HVXBrowsePaneView& pane = *controller.browsePane();
    const QHeaderView& header = *pane.songsTableView().horizontalHeader();
    for (int position = 0; position < header.count(); ++position) {
        // Runs over the positions from left to right and asks which column stands there, so the
        // order of the lines records the order of the columns.
        const int column = header.logicalIndex(position);
        shown << QStringLiteral("column %1 %2")
                     .arg(HVXSongsTableModel::columnIdentifiers().value(column),
                          header.isSectionHidden(column)
                              ? QStringLiteral("hidden")
                              : QString::number(header.sectionSize(column)));
    }
    for (const auto& selected : pane.collectionsController().selectedObjects())
        if (const auto* collection = dynamic_cast<const HVXDataSongCollection*>(selected.get()))
            shown << QStringLiteral("selected %1").arg(collection->name());
    for (const HVXSortDescriptor& sort : pane.songsController().sortDescriptors())
        shown << QStringLiteral("sorted by %1 %2").arg(sort.key).arg(sort.ascending);
    // The header's chevron: its first order.
    for (const HVXSortDescriptor& sort : pane.songsTableView().sortDescriptors().mid(0, 1))
        shown << QStringLiteral("header sorted by %1 %2").arg(sort.key).arg(sort.ascending);
    // The controls are read with the preferences shown. Afterwards the browse panel is selected,
    // whichever panel was shown before the call.
    controller.showPreferencesPanel();
    shown += HVXPreferenceControlStates(controller.preferences());
    controller.showCollectionsPanel();
    return shown;
}

// A setting as comparable text, lists and dictionaries spelled out.
QString settingText(const QVariant& value) {
    // Works through nested values by calling itself: a list of a and b becomes "[a,b]" and a
    // dictionary with k = 1 becomes "{k=1}". A variant map is ordered by key, so equal
    // dictionaries give equal text.
    QStringList parts;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto entry = map.begin(); entry != map.end(); ++entry)
            parts << entry.key() + '=' + settingText(entry.value());
        return '{' + parts.join(',') + '}';
    }
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        for (const QVariant& entry : value.toList()) parts << settingText(entry);
        return '[' + parts.join(',') + ']';
    }
    return value.toString();
}

// Replaces three steps of a launch: no licence window is due, no crash reporting starts, and no
// saved queue is loaded, so that a test's launch does not depend on them.
HVXControllerHooks launchHooks() {
    HVXControllerHooks hooks;
    hooks.shouldShowEULA = [] { return false; };
    hooks.startCrashReporting = [] {};
    hooks.loadPreviouslyQueuedFiles = [] {};
    return hooks;
}

}  // namespace

// A DJ sets every preference, sizes and maximises the window, hides and shows columns, picks a
// collection and a sort, quits and starts again: all of it is as it was.
TEST(HVXMainWindowRestart, WhatTheUserArrangedComesBackAtTheNextStart) {
    HVXFonts::shared().registerFolder(HVX_FONTS_FOLDER);
    HVXSettings::initialize();
    // Gathers the key of each setting that changes from here on. The list later tells what to hand
    // to the built program and what to remove at the end.
    QSet<QString> written;
    const auto recording = QObject::connect(&defaults(), &HVXUserDefaults::valueForKeyChanged,
                                            [&](const QString& key) { written.insert(key); });
    const std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
    // A collection and three songs with artists, so that there is something to select in the
    // sidebar and something to sort in the table.
    const auto warmUp = database->newCollection();
    warmUp->setName(QStringLiteral("Warm Up"));
    warmUp->setIndex(1);
    QList<std::shared_ptr<HVXDataSong>> songs;
    for (const char* name : {"Night Drive", "Afterglow", "Low Tide"}) {
        auto song = database->newLibrarySong();
        song->setName(QString::fromLatin1(name));
        song->setArtist(QStringLiteral("Artist of %1").arg(QString::fromLatin1(name)));
        song->setKey(QStringLiteral("8A"));
        song->setTempo(124.0f);
        songs.append(song);
    }
    database->addSongs(songs, warmUp);
    ASSERT_TRUE(database->save());
    // Stands outside the blocks below, as both controllers use it one after the other.
    HVXAnalysisController analysis(database);

    QStringList before;
    {
        // The first start. Its controller is destroyed at the end of the block, so the later start
        // can know the arrangement from what was stored alone.
        HVXController controller(launchHooks());
        controller.setAnalysisController(&analysis);
        ASSERT_TRUE(controller.applicationDidFinishLaunching());
        controller.showPreferencesPanel();
        HVXChangeEveryPreference(controller.preferences());
        controller.showCollectionsPanel();

        QWidget& window = *controller.window();
        // A frame that fits the screen, as a frame larger than it is shrunk onto it.
        window.setGeometry(
            QGuiApplication::primaryScreen()->availableGeometry().adjusted(30, 20, -10, -10));
        // Maximised after the frame was set, so that there are two things to keep: the state and
        // the frame to return to.
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());

        HVXBrowsePaneView& pane = *controller.browsePane();
        HVXCollectionsTableView& sidebar = pane.collectionsTableView();
        const int warmUpRow = int(pane.collectionsController().arrangedObjects().indexOf(warmUp));
        ASSERT_GE(warmUpRow, 0);
        QTest::mouseClick(sidebar.viewport(), Qt::LeftButton, {},
                          sidebar.visualRect(sidebar.model()->index(warmUpRow, 0)).center());

        HVXSongsTableView& table = pane.songsTableView();
        QTest::mouseClick(&table.songsCornerView(), Qt::LeftButton);
        QMenu& menu = table.displayedColumnsMenu();
        ASSERT_TRUE(menu.isVisible());
        // Two passes over the menu: the first triggers a ticked column, the second one without a
        // tick. The actions are looked up afresh each time, since the first pass changes the
        // ticks.
        for (const bool shownBefore : {true, false}) {
            const QList<QAction*> items = menu.actions();
            const auto item = std::find_if(items.begin(), items.end(), [&](QAction* action) {
                return action->isCheckable() && action->isChecked() == shownBefore;
            });
            ASSERT_NE(item, items.end());
            (*item)->trigger();
        }
        menu.hide();

        QHeaderView& header = *table.horizontalHeader();
        const int artist = HVXSongsTableModel::columnOf(QStringLiteral("artist"));
        ASSERT_FALSE(header.isSectionHidden(artist));
        // The click lands 12 pixels inside the column's left edge, clear of the border where a
        // press would start a resize.
        for (int click = 0; click < 2; ++click)
            QTest::mouseClick(
                header.viewport(), Qt::LeftButton, {},
                QPoint(header.sectionViewportPosition(artist) + 12, header.height() / 2));
        ASSERT_FALSE(pane.songsController().sortDescriptors().isEmpty());
        // The sort must be the user's own and not one by analysis date, or its return after the
        // restart would prove little.
        EXPECT_NE(pane.songsController().sortDescriptors().first().key, "analysisDate");

        // Taken as the last thing before quitting, so it describes the state the quit has to
        // store.
        before = arrangement(controller);
        // Quitting would end the test program itself; with an empty terminator the controller does
        // its closing work and the test goes on.
        controller.setTerminator([] {});
        controller.requestQuit();
        ASSERT_TRUE(controller.isTerminating());
    }
    // Makes sure the settings have reached their file before anything else is started on them.
    ASSERT_TRUE(defaults().synchronize());
    {
        SCOPED_TRACE("the built program");
        // The built program, started twice on what was written, keeps it; the selection names a
        // collection of this store only, and every start counts itself and hides key segments.
        QMap<QString, QString> kept;
        // Values are compared as text, because a value read back from a settings file may come as
        // a string where a number was stored.
        for (const QString& key : written)
            kept.insert(key, settingText(defaults().valueForKey(key)));
        for (const QString& key :
             {HVXMainWindowState::kSelectedCollectionKey, HVXLaunchCountKey, HVXShowKeySegmentsKey})
            kept.remove(key);
        hvxprogram::ProgramHome home;
        {
            // The inner block lets go of the settings object before the program starts, so that
            // its values are written out by then.
            const auto file = home.settingsFile();
            for (const QString& key : kept.keys()) file->setValue(key, defaults().valueForKey(key));
        }
        // The second run starts on what the first one stored at its end, so a value that changes a
        // little with each start and quit would show.
        for (int run = 1; run <= 2; ++run) {
            auto program = home.start({});
            ASSERT_TRUE(program->waitForStarted());
            ASSERT_TRUE(home.waitUntilListening());
            hvxprogram::quitWithSigterm(*program);
        }
        const auto file = home.settingsFile();
        for (auto entry = kept.begin(); entry != kept.end(); ++entry) {
            SCOPED_TRACE(entry.key().toStdString());
            EXPECT_EQ(settingText(file->value(entry.key())), entry.value());
        }
        // These must be among the compared keys; without this check the loop above would pass just
        // as well if a setting had never been stored.
        for (const QString& key :
             {HVXMainWindowState::kFrameKey, HVXMainWindowState::kMaximizedKey,
              HVXMainWindowState::kColumnsKey, HVXSongTableSortDescriptorsKey, HVXKeyViewOptionKey,
              HVXTempoMinimumKey, HVXAutomaticallyRenameFilesKey})
            EXPECT_TRUE(kept.contains(key)) << key.toStdString();
    }
    {
        // The second start within this process, over the same store, whose arrangement is compared
        // line by line with the first.
        HVXController controller(launchHooks());
        controller.setAnalysisController(&analysis);
        ASSERT_TRUE(controller.applicationDidFinishLaunching());
        QTRY_VERIFY(controller.window()->isMaximized());
        // Every start hides the editor's key segment lane again; the rest is as it was left.
        EXPECT_FALSE(defaults().boolForKey(HVXShowKeySegmentsKey));
        // Takes the lines about key segments out of both sides, as that setting is meant to differ
        // after a start.
        const auto withoutKeySegments = [](QStringList shown) {
            shown.removeIf([](const QString& line) { return line.contains("key segments"); });
            return shown.join('\n').toStdString();
        };
        EXPECT_EQ(withoutKeySegments(arrangement(controller)), withoutKeySegments(before));
        HVXSaveScreenshotsInBothLooks(*controller.window(), "main-window-restarted");
        controller.setTerminator([] {});
        controller.requestQuit();
    }

    // Disconnected before the keys are removed: a removal changes a setting too, and would add to
    // the set while the loop runs over it. The recording also refers to a local, so it must end
    // with this test.
    QObject::disconnect(recording);
    for (const QString& key : written) defaults().removeObjectForKey(key);
    database->removeCollection(warmUp);
    database->removeSongs(songs, database->libraryCollection());
    ASSERT_TRUE(database->save());
}

// A user who left the library selected starts the program: the launch shows the library's rows
// and counts nothing; the sidebar's counts, of "Improve Tracks" and "Recently Added" too, follow
// in later turns, a badge empty until its count is known and then right.
TEST(HVXMainWindowRestart, TheLibrarysRowsShowFirstAndTheSidebarsCountsFollow) {
    HVXSettings::initialize();
    const std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
    const auto set = database->newCollection();
    set->setName(QStringLiteral("Start Set"));
    set->setIndex(1);
    QList<std::shared_ptr<HVXDataSong>> songs;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Seven songs: numbers 0 to 2 are quiet, 0 to 4 were analysed now and 5 and 6 three days ago.
    // That makes three to improve and five recent ones.
    for (int i = 0; i < 7; ++i) {
        auto song = database->newLibrarySong();
        song->setName(QStringLiteral("Opener %1").arg(i));
        song->setVolume(i < 3 ? -20.0f : -12.0f);  // the first three too quiet
        song->setAnalysisDate(i < 5 ? now : now.addDays(-3));
        songs.append(song);
    }
    // The first four songs, which is where the badge "4" comes from.
    database->addSongs(songs.mid(0, 4), set);
    ASSERT_TRUE(database->save());
    // Written as the last session would have left it, so the launch goes straight to the library.
    defaults().setObject(HVXMainWindowState::kSelectedCollectionKey,
                         database->libraryCollection()->name());
    HVXAnalysisController analysis(database);
    HVXController controller(launchHooks());
    controller.setAnalysisController(&analysis);
    ASSERT_TRUE(controller.applicationDidFinishLaunching());

    HVXBrowsePaneView& pane = *controller.browsePane();
    HVXCollectionsArrayController& collections = pane.collectionsController();
    HVXCollectionsTableView& sidebar = pane.collectionsTableView();
    const auto improve = collections.improveCollection();
    const auto recents = collections.recentlyAddedCollection();
    // Looks the row up each time, because it moves when the two counted collections join the
    // sidebar.
    const auto setBadge = [&] {
        return sidebar.cellForRow(int(collections.arrangedObjects().indexOf(set))).countString();
    };
    EXPECT_TRUE(collections.isLibrarySelected());
    EXPECT_EQ(pane.songsController().arrangedObjects().size(),
              database->libraryCollection()->songCount());
    EXPECT_EQ(setBadge(), "");
    // No value means not counted yet, which is different from a count of 0. An item not counted
    // yet is also not listed, as the last check shows.
    EXPECT_EQ(collections.songCount(*set), std::nullopt);
    EXPECT_EQ(collections.songCount(*improve), std::nullopt);
    EXPECT_EQ(collections.songCount(*recents), std::nullopt);
    EXPECT_FALSE(collections.arrangedObjects().contains(improve));

    // Counting goes on while the event loop runs. The badge and both listings are awaited
    // together, as nothing here fixes which comes first.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return setBadge() == "4" && collections.arrangedObjects().contains(improve) &&
               collections.arrangedObjects().contains(recents);
    }));
    EXPECT_EQ(collections.songCount(*improve), improve->songs().size());
    EXPECT_EQ(collections.songCount(*recents), recents->songs().size());
    // Lower bounds, since songs of earlier tests may still be in the shared store and count as
    // well.
    EXPECT_GE(improve->songs().size(), 3);
    EXPECT_GE(recents->songs().size(), 5);

    controller.setTerminator([] {});
    controller.requestQuit();
    database->removeCollection(set);
    database->removeSongs(songs, database->libraryCollection());
    ASSERT_TRUE(database->save());
}

namespace {

void clickSidebarRow(HVXCollectionsTableView& sidebar, int row) {
    // An item that is not listed has the index -1. The assertion ends this helper alone, so a
    // caller still checks the selection itself.
    ASSERT_GE(row, 0);
    QTest::mouseClick(sidebar.viewport(), Qt::LeftButton, {},
                      sidebar.visualRect(sidebar.model()->index(row, 0)).center());
}

}  // namespace

// A DJ quits with "Recently Added" or a collection of their own selected: the next start, whose
// sidebar lists "Recently Added" only once counted, selects it again and shows its rows, unless
// the DJ clicks another item first.
TEST(HVXMainWindowRestart, TheSelectedCollectionComesBackOnceListedUnlessTheUserPicksFirst) {
    HVXSettings::initialize();
    const std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
    // The counts below are of this test's songs alone: earlier tests of the process share the
    // store.
    database->removeSongs(database->allSongs(), database->libraryCollection());
    const auto warmUp = database->newCollection();
    warmUp->setName(QStringLiteral("Warm Up"));
    warmUp->setIndex(1);
    QList<std::shared_ptr<HVXDataSong>> songs;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Songs 0 to 2 are recent and 3 and 4 are three days old; the last two go into the collection.
    // The rows expected below are therefore 3 and 2. None is too quiet.
    for (int i = 0; i < 5; ++i) {
        auto song = database->newLibrarySong();
        song->setName(QStringLiteral("Closer %1").arg(i));
        song->setVolume(-12.0f);
        song->setAnalysisDate(i < 3 ? now : now.addDays(-3));
        songs.append(song);
    }
    database->addSongs(songs.mid(3), warmUp);
    ASSERT_TRUE(database->save());
    HVXAnalysisController analysis(database);
    // The sidebar's items selected from the launch on, each as it was selected.
    QList<HVXArrayController::Object> selections;
    // One start of the program. The listener is connected before the launch, so the very first
    // selection is recorded, and it is tied to the controller, so it ends with it. An emptied
    // selection is noted as null.
    const auto launch = [&] {
        auto controller = std::make_unique<HVXController>(launchHooks());
        controller->setAnalysisController(&analysis);
        controller->setTerminator([] {});
        HVXCollectionsArrayController& collections =
            controller->browsePane()->collectionsController();
        selections.clear();
        QObject::connect(&collections, &HVXArrayController::selectionChanged, controller.get(),
                         [&] { selections.append(collections.selectedObjects().value(0)); });
        EXPECT_TRUE(controller->applicationDidFinishLaunching());
        return controller;
    };

    // A collection of the user's is the first item the start shows: the sidebar's first item,
    // the library, is not read for nothing. "Recently Added" is listed only once counted.
    struct Case {
        const char* name;
        // A function and not an object, because each start has its own controller to ask for the
        // item.
        std::function<HVXArrayController::Object(HVXCollectionsArrayController&)> item;
        qsizetype rows;
        bool shownFirst;
    };
    const Case cases[] = {
        {"Recently Added", [](auto& c) { return c.recentlyAddedCollection(); }, 3, false},
        {"a collection of the user's", [&](auto&) { return warmUp; }, 2, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        {
            const auto controller = launch();
            HVXBrowsePaneView& pane = *controller->browsePane();
            HVXCollectionsArrayController& collections = pane.collectionsController();
            const auto item = row.item(collections);
            // The first start: the item is clicked as soon as it is listed, then the program quits
            // and the block destroys its controller.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return collections.arrangedObjects().contains(item); }));
            clickSidebarRow(pane.collectionsTableView(),
                            int(collections.arrangedObjects().indexOf(item)));
            ASSERT_EQ(collections.selectedObjects(), QList{item});
            controller->requestQuit();
        }
        const auto controller = launch();
        HVXBrowsePaneView& pane = *controller->browsePane();
        HVXCollectionsArrayController& collections = pane.collectionsController();
        const auto item = row.item(collections);
        // The second start: selection and rows are awaited together, since the selection can be
        // right a moment before the table has the rows.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return collections.selectedObjects() == QList{item} &&
                   pane.songsController().arrangedObjects().size() == row.rows;
        })) << pane.songsController().arrangedObjects().size();
        ASSERT_FALSE(selections.isEmpty());
        // A collection of the user's is listed from the start, so nothing else may be selected
        // before it. "Recently Added" is exempt, as something must be selected until it is listed.
        if (row.shownFirst) EXPECT_EQ(selections.first(), item);
        controller->requestQuit();
    }

    // The setting is written directly for the case of a user who is quicker than the count.
    defaults().setObject(HVXMainWindowState::kSelectedCollectionKey,
                         QStringLiteral("Recently Added"));
    {
        const auto controller = launch();
        HVXBrowsePaneView& pane = *controller->browsePane();
        HVXCollectionsArrayController& collections = pane.collectionsController();
        const auto recents = collections.recentlyAddedCollection();
        ASSERT_FALSE(collections.arrangedObjects().contains(recents));
        clickSidebarRow(pane.collectionsTableView(),
                        int(collections.arrangedObjects().indexOf(warmUp)));
        // The remembered item is listed now, but the click came first and wins: the two songs of
        // the user's collection stay on show.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return collections.arrangedObjects().contains(recents); }));
        EXPECT_EQ(collections.selectedObjects(), QList<HVXArrayController::Object>{warmUp});
        EXPECT_EQ(pane.songsController().arrangedObjects().size(), 2);
        controller->requestQuit();
    }

    // No song needs improving: "Improve Tracks" stays hidden and the start's selection stays.
    defaults().setObject(HVXMainWindowState::kSelectedCollectionKey,
                         QStringLiteral("Improve Tracks"));
    {
        const auto controller = launch();
        HVXCollectionsArrayController& collections =
            controller->browsePane()->collectionsController();
        const auto improve = collections.improveCollection();
        const QList<HVXArrayController::Object> atStart = collections.selectedObjects();
        // Waits for a known count of 0. Before that the item would be missing merely because it
        // had not been counted yet.
        ASSERT_TRUE(QTest::qWaitFor([&] { return collections.songCount(*improve) == 0; }));
        EXPECT_FALSE(collections.arrangedObjects().contains(improve));
        EXPECT_EQ(collections.selectedObjects(), atStart);
        // With nothing to come back to, the start stays with one of the sidebar's own first items.
        EXPECT_TRUE(collections.isLibrarySelected() || collections.isAnalysisFolderSelected());
        controller->requestQuit();
    }

    defaults().removeObjectForKey(HVXMainWindowState::kSelectedCollectionKey);
    database->removeCollection(warmUp);
    database->removeSongs(songs, database->libraryCollection());
    ASSERT_TRUE(database->save());
}

// A folder named on the command line beside a file goes to the queue as the Add Files panel's
// folders do: the files found in it, and the file, are queued once the window is up.
TEST(HVXMainWindowRestart, AFolderNamedOnTheCommandLineIsQueuedWithItsFiles) {
    HVXSettings::initialize();
    QTemporaryDir folder;
    // This test has no fixture, so it brings its own way of writing a file into a temporary
    // folder.
    const auto write = [&](const QString& name) {
        QDir().mkpath(QFileInfo(folder.filePath(name)).absolutePath());
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64, 'x'));
        return QFileInfo(file).absoluteFilePath();
    };
    QStringList queued = {write(QStringLiteral("Set/a.mp3")),
                          write(QStringLiteral("Set/Late/b.flac")), write(QStringLiteral("c.wav"))};
    // Picked before the sort, which may put another path last. This is the file named beside the
    // folder.
    const QString file = queued.last();
    queued.sort();
    write(QStringLiteral("Set/cover.jpg"));
    HVXAnalysisController analysis(HVXDatabase::sharedDatabase());
    // The gate holds the queue, so the rows stay waiting while their paths are compared.
    analysis.analysisQueue().setMaxConcurrentOperationCount(1);
    Gate gate;
    analysis.analysisQueue().addOperation(gate.operation());
    HVXController controller(launchHooks());
    controller.setAnalysisController(&analysis);
    controller.setTerminator([] {});
    // Called before the launch, as with the arguments of a command line; the files have to be kept
    // until the window is up.
    EXPECT_TRUE(controller.openFiles({folder.filePath(QStringLiteral("Set")), file}));
    ASSERT_TRUE(controller.applicationDidFinishLaunching());
    const auto queuedPaths = [&] {
        QStringList paths;
        for (const auto& row : analysis.files()) paths.append(row->path());
        paths.sort();
        return paths;
    };
    EXPECT_TRUE(waitFor([&] { return !analysis.isQueueingFiles() && queuedPaths() == queued; }))
        << queuedPaths().join(QLatin1Char(' ')).toStdString();
    // The picture inside the folder is passed over in silence; it is not reported like a file the
    // user named and the queue refused.
    EXPECT_FALSE(
        controller.window()->findChild<QMessageBox*>(QStringLiteral("refusedFilesMessage")));

    // The rows are cancelled before the gate lets go, so no analysis of these dummy files starts.
    analysis.cancelAnalysis();
    gate.release();
    ASSERT_TRUE(waitUntilIdle(analysis));
    analysis.setFiles({});
    controller.requestQuit();
}

// A preference switch of the shown preferences section, clicked as a user clicks it.
void clickPreferenceSwitch(HVXController& controller, const QString& title) {
    QWidget* page = controller.preferences().tabView()->currentWidget();
    // Looks for the switch by its accessible name on the page that is shown, so the right section
    // must be open first. The click lands near the left edge at half height.
    for (HVXSwitchButton* box : page->findChildren<HVXSwitchButton*>()) {
        if (box->accessibleName() != title) continue;
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        return;
    }
    ADD_FAILURE() << "no switch " << title.toStdString();
}

// Whether a widget paints any pixel of exactly this colour.
bool paintsColour(QWidget& widget, const QColor& colour) {
    const QImage image = widget.grab().toImage();
    // Colours are compared exactly and without their alpha, so the softened pixels at the edge of
    // an icon do not count as a match.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
    return false;
}

// The editor titles the song with key, energy and tempo in bordered fields, the key's filled
// with the song's key colour; its area follows the lane switches of the preferences at once, and
// the player's texts and icons follow the look switch by the stored setting.
TEST_F(MainWindow, TheEditorTitlesInBorderedFieldsAndFollowsTheLaneAndLookSwitches) {
    // Both lanes are on and the song gets a segment for each, so the editor opens at its full
    // height: 186 + 22 + 22 = 230.
    defaults().setBool(HVXShowKeySegmentsKey, true);
    defaults().setBool(HVXShowEnergySegmentsKey, true);
    defaults().setInteger(HVXKeyViewOptionKey, 0);
    defaults().setInteger(HVXAutoplayOptionKey, 1);
    const auto song = quietClippedSong(QStringLiteral("quiet.mp3"));
    write(QStringLiteral("quiet.mp3"));
    song->setKey(QStringLiteral("8A"));
    song->setEnergy(7);
    // The field rounds to whole beats: 124.4 is shown as "124".
    song->setTempo(124.4f);
    m_database->newKeySegment()->setSong(song);
    m_database->newEnergySegment()->setSong(song);
    HVXBrowsePaneView& pane = *m_controller->browsePane();
    pane.setDatabase(m_database);
    pane.collectionsController().setSelectedObjects({m_database->libraryCollection()});
    pane.songsController().setSelectedObjects({song});
    m_controller->playerHooks().togglePlaybackCommand();
    ASSERT_EQ(m_controller->songEditorHeight(), 230);

    QMainWindow& window = *m_controller->window();
    const QColor keyColour = HVXColors::keyColor(QStringLiteral("8A"));
    const struct {
        const char* name;
        const char* text;
        bool tinted;
    } fields[] = {
        {"keyField", "8A", true}, {"energyField", "7", false}, {"tempoField", "124", false}};
    for (const auto& row : fields) {
        SCOPED_TRACE(row.name);
        auto* field = window.findChild<BorderedTextField*>(QLatin1String(row.name));
        ASSERT_TRUE(field && field->isVisible());
        EXPECT_EQ(field->text(), QLatin1String(row.text));
        // Left of the text, inside the border.
        const QColor inside = field->grab().toImage().pixelColor(3, field->height() / 2);
        // The key's field must show the key colour at this spot, and the other two must not.
        EXPECT_EQ(inside.rgb() == keyColour.rgb(), row.tinted);
    }

    m_controller->startPageLinkClicked(QUrl("hvx:personalize"));
    HVXClickPreferencesSection(m_controller->preferences(), QStringLiteral("Display Options"));
    // The switches start with both lanes on. Key off gives 230 - 22 = 208, energy off 186, then
    // key on 208 and energy on 230 again. The height is read right after each click, with no wait
    // in between.
    const struct {
        const char* lane;
        int height;
    } switches[] = {{"Show key segments", 208},
                    {"Show energy segments", 186},
                    {"Show key segments", 208},
                    {"Show energy segments", 230}};
    for (const auto& row : switches) {
        SCOPED_TRACE(row.lane);
        clickPreferenceSwitch(*m_controller, QLatin1String(row.lane));
        EXPECT_EQ(m_controller->songEditorHeight(), row.height);
    }

    // Looks switched by the argument alone change nothing; the stored setting decides.
    auto* play = window.findChild<HVXEditorIconButton*>(QStringLiteral("play"));
    auto* piano = window.findChild<HVXEditorIconButton*>(QStringLiteral("virtualPiano"));
    auto* volume = window.findChild<HVXVolumeButton*>(QStringLiteral("volumeButton"));
    ASSERT_TRUE(play && piano && volume);
    // The switch stores the dark look; the call after it then asks for the light one by its
    // argument, and the page below must still be the dark one.
    clickPreferenceSwitch(*m_controller, QStringLiteral("Dark look"));
    m_controller->updateAppearance(false);
    m_controller->startPageLinkClicked(QUrl("hvx://tab/browse"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_controller->topWebView()->source().toLocalFile().endsWith("top-dark.html"));
    for (QWidget* icon : {(QWidget*)play, (QWidget*)piano, (QWidget*)volume}) {
        SCOPED_TRACE(icon->objectName().toStdString());
        // On a dark window the icons must be drawn in white; one that missed the change would have
        // no such pixel.
        EXPECT_TRUE(paintsColour(*icon, Qt::white));
    }
    HVXSaveScreenshot(window, QStringLiteral("editor-fields-dark"));
    // Back by way of the stored setting alone, without the switch. The volume button must now have
    // black in it.
    defaults().setBool(HVXDarkModeEnabledKey, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_controller->topWebView()->source().toLocalFile().endsWith("top.html"));
    EXPECT_TRUE(paintsColour(*volume, Qt::black));
    HVXSaveScreenshot(window, QStringLiteral("editor-fields-light"));
    m_controller->playerHooks().closeSongEditor();
}

// The search bar heads the song table with its separator line; the empty queue shows no bar.
TEST_F(MainWindow, TheSearchBarDrawsItsSeparatorOverTheSongs) {
    HVXBrowsePaneView& pane = *m_controller->browsePane();
    pane.setDatabase(m_database);
    // One song is enough to keep the library from being empty, as the bar goes away with an empty
    // queue at the end.
    m_database->newLibrarySong()->setName(QStringLiteral("Night Drive"));
    pane.collectionsController().setSelectedObjects({m_database->libraryCollection()});
    QCoreApplication::processEvents();
    auto* bar = m_controller->window()->findChild<SongTableSearchBarView*>("searchBarView");
    ASSERT_TRUE(bar && bar->isVisible());
    EXPECT_TRUE(bar->isAncestorOf(&pane.searchField()));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        defaults().setBool(HVXDarkModeEnabledKey, dark);
        QCoreApplication::processEvents();
        EXPECT_TRUE(bar->drawSeparator());
        // The bottom row is the line, drawn over the bar's fill.
        const QImage shot = bar->grab().toImage();
        const QColor line = bar->separatorColor();
        const QColor fill = bar->backgroundColor();
        const double alpha = line.alphaF();
        // The line is partly transparent, so its final colour is mixed with the fill: at an alpha
        // of 0.5, a channel of 0 over a fill of 1 gives 0.5. The tolerance of 2 below takes up the
        // rounding.
        const QColor expected =
            QColor::fromRgbF(line.redF() * alpha + fill.redF() * (1 - alpha),
                             line.greenF() * alpha + fill.greenF() * (1 - alpha),
                             line.blueF() * alpha + fill.blueF() * (1 - alpha));
        const QColor bottom = shot.pixelColor(bar->width() / 2, bar->height() - 1);
        EXPECT_NEAR(bottom.red(), expected.red(), 2);
        EXPECT_NEAR(bottom.green(), expected.green(), 2);
        EXPECT_NEAR(bottom.blue(), expected.blue(), 2);
        // A line of the same colour as the bar would pass the comparison above and still not be
        // seen.
        EXPECT_NE(bottom.rgb(), fill.rgb());
        HVXSaveScreenshot(*m_controller->window(), dark ? QStringLiteral("search-bar-dark")
                                                        : QStringLiteral("search-bar-light"));
    }
    defaults().setBool(HVXDarkModeEnabledKey, false);
    m_controller->goToAnalysisQueue();
    EXPECT_TRUE(waitFor([&] { return !bar->isVisible(); }));
    EXPECT_FALSE(bar->drawSeparator());
}

// The tag editor explains an empty library with its no-files view, and shows the table again
// once the library has a song.
TEST_F(MainWindow, TheTagEditorShowsItsNoFilesViewForAnEmptyLibrary) {
    // The store is shared, so the songs of earlier tests are removed first to have a library that
    // is really empty.
    m_database->removeSongs(m_database->allSongs(), m_database->libraryCollection());
    HVXBrowsePaneView& pane = *m_controller->browsePane();
    pane.setDatabase(m_database);
    pane.collectionsController().setSelectedObjects({m_database->libraryCollection()});
    m_controller->startPageLinkClicked(QUrl("hvx://tab/tagedit"));
    QWidget* noFiles = m_controller->window()->findChild<QWidget*>(QStringLiteral("noFilesView"));
    ASSERT_TRUE(noFiles);
    EXPECT_TRUE(waitFor([&] { return noFiles->isVisible(); }));
    auto* table = m_controller->window()->findChild<RegionSelectableTableView*>();
    ASSERT_TRUE(table);
    // The view takes exactly the table's place, so the two are never seen side by side.
    EXPECT_EQ(noFiles->geometry(), table->geometry());
    HVXSaveScreenshotsInBothLooks(*m_controller->window(), QStringLiteral("tag-editor-no-files"));

    // A new song in the store must bring the table back by itself, without the panel being opened
    // again.
    quietClippedSong(QStringLiteral("quiet.mp3"));
    EXPECT_TRUE(waitFor([&] { return !noFiles->isVisible(); }));
}

// The audio controls bar holds the player's volume; the library its key wheel. Space plays and
// pauses from the table and the editor, never from a text field; Find focuses the shown search.
TEST_F(MainWindow, VolumeWheelSpaceAndFind) {
    QMainWindow& window = *m_controller->window();
    // Key events go to the focus widget of the active window, so the window is made active before
    // any key is sent.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* bar = window.findChild<HVXAudioControlsView*>(QStringLiteral("audioControlsView"));
    ASSERT_TRUE(bar && bar->isVisible());
    auto* volume = bar->findChild<HVXVolumeButton*>(QStringLiteral("volumeButton"));
    ASSERT_TRUE(volume && volume->isVisible());
    // Ties the button to the stored volume, the setting under which its value is kept.
    EXPECT_EQ(volume->preferencesKey(), HVXVolumeKey);
    HVXBrowsePaneView& pane = *m_controller->browsePane();
    EXPECT_TRUE(pane.keywheelView().isVisible());
    HVXSaveScreenshot(window, QStringLiteral("main-window-wheel-light"));

    HVXPlayerHooks& hooks = m_controller->playerHooks();
    FakeEditor editor;
    editor.song = m_database->newLibrarySong();
    hooks.setSongEditor(&editor);
    // Space reaches the player from the first two; in the search field it is typed text, as the
    // check after the loop confirms.
    const struct {
        const char* name;
        QWidget* focus;
        int toggles;
    } rows[] = {{"song table", &pane.songsTableView(), 1},
                {"editor", &editor.view_, 1},
                {"search field", &pane.searchField(), 0}};
    // The fake's view is put into the window so that it can take the focus. It is a member of a
    // local object and leaves its parent when that goes, which happens before the window is
    // deleted.
    editor.view_.setParent(window.centralWidget());
    editor.view_.setFocusPolicy(Qt::StrongFocus);
    editor.view_.show();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        editor.toggles = 0;
        row.focus->setFocus();
        QTest::keyClick(row.focus, Qt::Key_Space);
        EXPECT_EQ(editor.toggles, row.toggles);
    }
    EXPECT_EQ(pane.searchField().text(), " ");
    hooks.setSongEditor(nullptr);

    pane.songsTableView().setFocus();
    // The shortcut is sent to the table and not to the field, so the focus has to travel.
    QTest::keyClick(&pane.songsTableView(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(pane.searchField().hasFocus());
}

// Return and Space (the play command) in the song list with no row selected: nothing is picked
// and nothing plays, in a list of songs as in an empty one. With a row selected Space plays it.
TEST_F(MainWindow, ReturnAndSpaceWithNoRowSelectedPlayNothing) {
    QMainWindow& window = *m_controller->window();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    HVXBrowsePaneView& pane = *m_controller->browsePane();
    pane.setDatabase(m_database);
    quietClippedSong(QStringLiteral("quiet.mp3"));
    write(QStringLiteral("quiet.mp3"));
    auto empty = m_database->newCollection();
    empty->setName(QStringLiteral("Empty"));
    HVXCollectionsArrayController& collections = pane.collectionsController();
    HVXSongsArrayController& songs = pane.songsController();
    HVXSongsTableView& table = pane.songsTableView();
    // The program's own editor and not a fake: whether something plays is seen by whether it has a
    // song.
    HVXHookSongEditor& editor = *m_controller->playerHooks().songEditor();
    defaults().setInteger(HVXAutoplayOptionKey, 1);
    const struct {
        const char* name;
        std::shared_ptr<QObject> collection;
        bool hasSongs;
    } rows[] = {{"library", m_database->libraryCollection(), true}, {"empty", empty, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        collections.setSelectedObjects({row.collection});
        ASSERT_TRUE(waitFor([&] { return !songs.arrangedObjects().isEmpty() == row.hasSongs; }));
        // Choosing a collection may select a row, so the selection is cleared before each round of
        // keys.
        songs.setSelectionIndexes({});
        table.setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            QTest::keyClick(&table, key);
            // The key must neither pick a row by itself nor load a song behind the scenes.
            EXPECT_TRUE(songs.selectionIndexes().isEmpty());
            EXPECT_EQ(editor.dataSong(), nullptr);
        }
    }
    collections.setSelectedObjects({m_database->libraryCollection()});
    ASSERT_TRUE(waitFor([&] { return !songs.arrangedObjects().isEmpty(); }));
    songs.setSelectionIndexes({0});
    QTest::keyClick(&table, Qt::Key_Space);
    // The counter-check: with a row selected the same key does load that row's song, so the
    // silence above is not due to a dead key.
    EXPECT_EQ(editor.dataSong(), HVXSongsArrayController::songOf(songs.arrangedObjects()[0]));
    m_controller->playerHooks().closeSongEditor();
    m_database->removeCollection(empty);
}

// Up or End with no row selected picks the last row of a long list; the audio-quality warning
// that opens for its song shortens the list, and the row stays in sight above the warning.
TEST_F(MainWindow, TheLastRowStaysInSightAsTheWarningOpens) {
    // Installed before a new window is built, as the warning offers the improver and the one from
    // SetUp was made without it.
    installImprover();
    m_controller.reset();
    m_controller = std::make_unique<HVXController>();
    m_controller->setAnalysisController(m_analysis.get());
    m_controller->window()->resize(1100, 720);
    m_controller->window()->show();
    // More rows than the list can show, so the last one starts out of sight.
    constexpr int kSongs = 40;
    for (int i = 0; i < kSongs; ++i) {
        const QString file = QStringLiteral("quiet %1.mp3").arg(i);
        write(file);
        quietClippedSong(file);
    }
    HVXBrowsePaneView& pane = *m_controller->browsePane();
    pane.setDatabase(m_database);
    HVXSongsArrayController& songs = pane.songsController();
    HVXSongsTableView& table = pane.songsTableView();
    HVXAudioMessageView& banner = *m_controller->audioMessageView();
    pane.collectionsController().setSelectedObjects({m_database->libraryCollection()});
    ASSERT_TRUE(waitFor([&] { return songs.arrangedObjects().size() >= kSongs; }));
    const int last = int(songs.arrangedObjects().size()) - 1;
    for (const Qt::Key key : {Qt::Key_End, Qt::Key_Up}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        songs.setSelectionIndexes({});
        // The warning of the previous round must be gone first, otherwise the height taken below
        // would already be the shortened one.
        ASSERT_TRUE(waitFor([&] { return banner.height() == 0; }));
        table.scrollToTop();
        table.setFocus();
        const int listHeight = table.viewport()->height();
        QTest::keyClick(&table, key);
        ASSERT_EQ(songs.selectionIndexes(), QList<int>{last});
        // The key selects the row and the warning then takes its room from the list. The row is
        // checked after the list has shrunk, as it could be in sight before and covered
        // afterwards.
        ASSERT_TRUE(waitFor([&] { return table.viewport()->height() < listHeight; }))
            << "the warning opens under the list";
        const QRect row = table.visualRect(table.model()->index(last, 1));
        EXPECT_TRUE(table.viewport()->rect().contains(row))
            << "row " << row.top() << " to " << row.bottom() << ", list "
            << table.viewport()->height();
    }
    HVXSaveScreenshot(*m_controller->window(), QStringLiteral("last-row-over-the-warning"));
}

// With the tutorial popover open, a click on a tab of the start page closes the popover and
// switches to the tab: the click is not spent on the closing.
TEST_F(MainWindow, ATabClickedWithTheTutorialOpenSwitchesTheTab) {
    // Reads the themes again, as an earlier test may have left another page or theme behind.
    HVXThemeManager::sharedManager().readThemes();
    QMainWindow& window = *m_controller->window();
    HVXThemeWebView& page = *m_controller->topWebView();
    ASSERT_TRUE(page.isVisible());
    const auto linkInWindow = [&](const QString& href) {
        for (QTextBlock block = page.document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.charFormat().anchorHref() != href) continue;
                QTextCursor cursor(page.document());
                // The middle of the link's text, given in the window's coordinates because the
                // click below is sent to the window. A link that is not on the page gives a null
                // point, which the test checks for.
                cursor.setPosition(fragment.position() + fragment.length() / 2);
                return page.viewport()->mapTo(&window, page.cursorRect(cursor).center());
            }
        }
        return QPoint();
    };
    const struct {
        const char* href;
        // The second row leads back to the browse panel, so each click has a panel to change.
        QString panel;
    } tabs[] = {{"hvx://tab/tagedit", HVXTagEditPanel}, {"hvx://tab/browse", HVXBrowsePanel}};
    for (const auto& tab : tabs) {
        SCOPED_TRACE(tab.href);
        m_controller->showTutorialPanel();
        QWidget& popover = *m_controller->tutorialPopover();
        ASSERT_TRUE(popover.isVisible());
        const QPoint link = linkInWindow(QString::fromLatin1(tab.href));
        ASSERT_FALSE(link.isNull());
        // A link lying under the popover would be clicked through it and prove nothing, so it has
        // to be clear of it.
        ASSERT_FALSE(popover.geometry().contains(window.mapToGlobal(link)));
        // Sent to the window and not to the page, so that the open popover gets its chance to take
        // the click, as it would with a real mouse.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, link);
        EXPECT_FALSE(popover.isVisible());
        EXPECT_EQ(m_controller->selectedPanel(), tab.panel);
    }
}

// The preferences from the keyboard in the program's window, where Space also plays: the arrow
// keys move through the sections and their pages, Tab stops on every control of the page and
// marks it with the focus ring, and Space toggles the focused switch, which stores its setting,
// without playing. Away from the controls Space still plays.
TEST_F(MainWindow, ThePreferencesWorkFromTheKeyboard) {
    QMainWindow& window = *m_controller->window();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    FakeEditor editor;
    editor.song = m_database->newLibrarySong();
    m_controller->playerHooks().setSongEditor(&editor);
    m_controller->showPreferencesPanel();
    HVXPreferencesViewController& preferences = m_controller->preferences();
    HVXPreferencesTableView& sections = *preferences.tableView();
    // The name of the page shown, which for these pages is the title of its section.
    const auto page = [&] { return preferences.tabView()->currentWidget()->objectName(); };
    sections.setCurrentRow(0);
    sections.setFocus(Qt::TabFocusReason);
    ASSERT_EQ(page(), "Send Feedback");
    // The keys go where the focus is, and a new page leaves it on the list.
    const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
    press(Qt::Key_Down);
    EXPECT_EQ(page(), "Update Tags");
    press(Qt::Key_Down);
    EXPECT_EQ(page(), "Export Cue Points");
    press(Qt::Key_Up);
    ASSERT_EQ(page(), "Update Tags");
    ASSERT_TRUE(sections.hasFocus());

    // The ring's top edge, across the middle of what the control marks.
    const auto showsRing = [](QWidget& control) {
        // What the ring surrounds depends on the control: for a list its current row, measured in
        // the viewport, for a switch its track, and otherwise the whole widget. One pixel at the
        // middle of the top edge is compared with the ring's colour.
        QRect marked = control.rect();
        QWidget* painted = &control;
        if (auto* list = qobject_cast<QAbstractItemView*>(&control)) {
            painted = list->viewport();
            marked = list->visualRect(list->currentIndex());
        } else if (auto* toggle = qobject_cast<HVXSwitchButton*>(&control)) {
            marked = toggle->trackRect().toAlignedRect();
        }
        const QImage image = painted->grab().toImage();
        return image.pixelColor(marked.center().x(), marked.top()) == HVXFocusRing::color();
    };
    // Tab and Shift+Tab bring the focus back to the list from the keyboard, ring and all.
    press(Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(sections.hasFocus());
    EXPECT_TRUE(showsRing(sections));
    const QString written = HVXWritesID3TagKey;
    const bool before = defaults().boolForKey(written);
    QWidget* pageWidget = preferences.tabView()->currentWidget();
    QList<QWidget*> stops;
    // Tab is pressed until the focus leaves the page, and at most twelve times, so a page that
    // never lets go cannot hang the test.
    for (int press = 0; press < 12; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !pageWidget->isAncestorOf(focus)) break;
        SCOPED_TRACE(focus->metaObject()->className());
        stops.append(focus);
        EXPECT_TRUE(showsRing(*focus));
        // The switch is tried at the first stop alone. Its setting must change in the store, and
        // the player must not hear of the key.
        if (stops.size() == 1) {
            auto* toggle = qobject_cast<HVXSwitchButton*>(focus);
            ASSERT_TRUE(toggle) << "the first control of the page";
            const bool checked = toggle->isChecked();
            QTest::keyClick(toggle, Qt::Key_Space);
            EXPECT_NE(toggle->isChecked(), checked);
            EXPECT_NE(defaults().boolForKey(written), before) << "the setting is stored";
            EXPECT_EQ(editor.toggles, 0) << "Space went to the switch, not to the player";
            HVXSaveScreenshotsInBothLooks(window, QStringLiteral("preferences-keyboard-focus"));
        }
    }
    // A switch, two pop-ups, four switches and the re-tag button while it is enabled.
    EXPECT_GE(stops.size(), 7);
    sections.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&sections, Qt::Key_Space);
    // The count was 0 until now, so this one toggle comes from the key just pressed.
    EXPECT_EQ(editor.toggles, 1) << "the section list takes no Space: it plays";
    m_controller->playerHooks().setSongEditor(nullptr);
}

#include "HVXMainWindowTest.moc"

// From the start the song list has the keys: Down picks its first row. Tab moves on until the
// sidebar has them, where Down picks the next item; each list the keyboard reached rings itself.
TEST(HVXMainWindowRestart, TheSongListHasTheKeysFromTheStartAndTabReachesTheSidebar) {
    HVXFonts::shared().registerFolder(HVX_FONTS_FOLDER);
    HVXSettings::initialize();
    const std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
    QList<std::shared_ptr<HVXDataSong>> songs;
    for (const char* name : {"Night Drive", "Afterglow", "Low Tide"}) {
        auto song = database->newLibrarySong();
        song->setName(QString::fromLatin1(name));
        songs.append(song);
    }
    database->addSongs(songs, database->libraryCollection());
    ASSERT_TRUE(database->save());
    HVXAnalysisController analysis(database);
    {
        // The block destroys the controller before the songs are removed from the store below.
        HVXController controller(launchHooks());
        controller.setAnalysisController(&analysis);
        ASSERT_TRUE(controller.applicationDidFinishLaunching());
        QWidget& window = *controller.window();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        HVXBrowsePaneView& pane = *controller.browsePane();
        HVXSongsTableView& table = pane.songsTableView();
        // The queue scrolled sideways leaves the library at its first column.
        pane.collectionsController().setSelectionIndexes({0});
        QScrollBar& sideways = *table.horizontalScrollBar();
        sideways.setValue(sideways.maximum());
        // If all columns fitted, the bar could not move and the check after it would pass without
        // meaning anything.
        ASSERT_GT(sideways.value(), 0) << "columns wider than the window";
        pane.collectionsController().setSelectedObjects({database->libraryCollection()});
        EXPECT_EQ(sideways.value(), 0);
        QTRY_COMPARE(QApplication::focusWidget(), &table);
        ASSERT_GE(table.model()->rowCount(), 3);
        // With the selection cleared, the first Down has no row to start from and must pick row 0;
        // the second goes on to row 1.
        table.selectionModel()->clearSelection();

        QTest::keyClick(&table, Qt::Key_Down);
        EXPECT_EQ(pane.songsController().selectionIndexes(), (QList<int>{0}));
        QTest::keyClick(&table, Qt::Key_Down);
        EXPECT_EQ(pane.songsController().selectionIndexes(), (QList<int>{1}));

        HVXCollectionsTableView& sidebar = pane.collectionsTableView();
        const QObject* libraryItem = database->libraryCollection().get();
        // The number of stops in between is left open but bounded by twelve. If the sidebar is
        // never reached, the loop ends and the assertion after it fails.
        for (int tab = 0; tab < 12 && QApplication::focusWidget() != &sidebar; ++tab)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), &sidebar);
        const QImage ringed = sidebar.viewport()->grab().toImage();
        // The ring runs along the edge of the list, so the leftmost pixel at half height must have
        // its colour.
        EXPECT_EQ(ringed.pixelColor(0, ringed.height() / 2), HVXFocusRing::color());
        const QList<std::shared_ptr<QObject>> before =
            pane.collectionsController().selectedObjects();
        ASSERT_EQ(before.size(), 1);
        EXPECT_EQ(before.front().get(), libraryItem);
        QTest::keyClick(&sidebar, Qt::Key_Down);
        const QList<std::shared_ptr<QObject>> after =
            pane.collectionsController().selectedObjects();
        ASSERT_EQ(after.size(), 1);
        EXPECT_NE(after.front().get(), libraryItem) << "Down picks the next item";

        // One step back first, then more until the table is reached: the way back by Shift+Tab
        // must exist as well.
        QTest::keyClick(&sidebar, Qt::Key_Tab, Qt::ShiftModifier);
        for (int tab = 0; tab < 12 && QApplication::focusWidget() != &table; ++tab)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), &table);
        const QImage tableRinged = table.viewport()->grab().toImage();
        EXPECT_EQ(tableRinged.pixelColor(0, tableRinged.height() / 2), HVXFocusRing::color());
        HVXSaveScreenshotsInBothLooks(window, "main-window-keyboard-focus");
        controller.setTerminator([] {});
        controller.requestQuit();
    }
    database->removeSongs(songs, database->libraryCollection());
    ASSERT_TRUE(database->save());
}
