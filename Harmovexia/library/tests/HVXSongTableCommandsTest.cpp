// The song table's commands over a library and a user collection of generated files: titles and
// enabling as the menu opens, playing and stepping, the Traktor reload before a tagger run,
// exporting one file, and cleaning names.
#include <QDir>
#include <QThread>
#include <thread>

#include "HVXBrowserTestSupport.h"
#include "HVXSongEditorTestSupport.h"
#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/analysisqueue/HVXTagger.h"
#include "Harmovexia/library/HVXAnalysisFolder.h"
#include "Harmovexia/library/HVXBrowserPlayer.h"
#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/library/views/HVXFileNotFoundWindow.h"
#include "Harmovexia/library/views/HVXSongTableCommands.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataCuePoint.h"
#include "tests/support/HVXScreenshots.h"

namespace {

using Command = HVXSongTableCommands::Command;

// A table without a widget. Tests set the clicked rows and the enabled flag directly, while the
// selection lives in the real list, which has to outlive this object.
class FakeTable : public HVXSongTableCommandsTable {
public:
    explicit FakeTable(HVXSongsArrayController& list) : m_list(list) {}
    QList<HVXSongTableItem> clickedItems() const override { return clicked; }
    QList<HVXSongTableItem> targetItems() const override {
        // Clicked rows win over the selection, which counts only when nothing was clicked. An
        // empty clicked list is thus the same as no clicked row.
        return clicked.isEmpty() ? m_list.selectedObjects() : clicked;
    }
    bool hasClickedRow() const override { return !clicked.isEmpty(); }
    bool isTableEnabled() const override { return enabled; }
    void selectAndShowRow(int row) override {
        // Changes the real selection as well as noting the row, so tests can check the outcome on
        // the list itself.
        m_list.setSelectionIndexes({row});
        shownRows.append(row);
    }
    QWidget* tableWindow() const override { return nullptr; }

    QList<HVXSongTableItem> clicked;
    bool enabled = true;
    QList<int> shownRows;

private:
    HVXSongsArrayController& m_list;
};

// Plays nothing: tests assign the current song and the running flag, and toggling just flips the
// flag.
class FakePlayer : public HVXBrowserPlayer {
public:
    std::shared_ptr<HVXDataSong> song() const override { return playing; }
    bool isPlaying() const override { return running; }
    void togglePlayback() override { running = !running; }
    std::shared_ptr<HVXDataSong> playing;
    bool running = false;
};

// Puts the commands on top of real songs, files, collections and a real list, but swaps the
// services that would load a song, show a window or start a tagger for lambdas that record the
// call. Tests set the clicked rows, run a command, then read the recorded calls, the list or the
// files.
class HVXSongTableCommandsTest : public HVXSongEditorTest {
protected:
    void SetUp() override {
        HVXSongEditorTest::SetUp();
        // The first two names carry a key and a tempo and the third has neither, which the name
        // cleaning test needs. The stored values do not follow the names: song() gives each record
        // key 8A and tempo 127.6.
        for (const char* name : {"Alpha - 8A - 128.mp3", "Beta - 9A - 120.flac", "Gamma.m4a"}) {
            const QString file = QString::fromUtf8(name);
            const auto format = file.endsWith(QLatin1String("mp3"))    ? HVXFixtureFormat::Mp3Cbr
                                : file.endsWith(QLatin1String("flac")) ? HVXFixtureFormat::Flac16
                                                                       : HVXFixtureFormat::M4aAac;
            auto made = song(file, format);
            // Only the last suffix is dropped, giving "Beta - 9A - 120" as the name that the
            // missing file message quotes.
            made->setName(QFileInfo(file).completeBaseName());
            // The dates are one second apart, from 1000 to 1002, so no two songs tie on them.
            made->setAnalysisDate(QDateTime::fromSecsSinceEpoch(1000 + m_songs.size()));
            m_songs.append(made);
        }
        m_warmUp = m_database->newCollection();
        m_warmUp->setName(QStringLiteral("Warm-up"));
        m_database->addSongs(m_songs, m_warmUp);
        m_collections.setContent({m_database->libraryCollection(), m_warmUp});
        m_list.setAsker(&m_asker);
        m_list.setDatabase(m_database);
        m_list.setCollectionsArrayController(&m_collections);
        m_collections.setSelectedObjects({m_database->libraryCollection()});
        // Lets events posted by the new collection selection run before the list is counted.
        QCoreApplication::processEvents();
        // The tests address songs by row, so a list of another size ends the set-up here, and
        // googletest then skips the test body.
        ASSERT_EQ(m_list.arrangedObjects().size(), 3);
        // A second editor, over the song list. The inherited one works on the plain array
        // controller, so panel checks in these tests must go through this one.
        m_listEditor = std::make_unique<HVXSongEditor>(m_list, *m_tagItems);
        m_tagger = std::make_unique<HVXTagger>(false, m_database);
        m_cuePointTagger = std::make_unique<HVXTagger>(true, m_database);
        m_commands =
            std::make_unique<HVXSongTableCommands>(m_table, m_list, *m_listEditor, m_asker);
        m_commands->setPlayer(m_player);
        m_commands->setTaggers(m_tagger.get(), m_cuePointTagger.get());
        // Starts from the defaults, so a service not replaced below keeps its normal behaviour.
        HVXSongTableCommands::Services services = HVXSongTableCommands::defaultServices();
        services.loadSong = [this](const HVXSongTableItem& item) { m_loaded.append(item); };
        services.revealFile = [this](const QString& path) {
            m_revealed.append(path);
            return true;
        };
        services.showError = [this](QWidget*, const QString& message) { m_errors.append(message); };
        services.startTagger = [this](HVXTagger& tagger, const HVXSongList& songs, bool removing) {
            // The thread is noted at the moment of the call, as it could not be told afterwards.
            m_runs.append({&tagger, songs, removing, HVXDispatchQueue::isMainThread()});
        };
        services.runFileNotFoundWindow = [this](const QString& message) {
            m_errors.append(message);
            // Read at the time of the call, so a test can change the answer after set-up.
            return m_fileNotFoundAnswer;
        };
        // The copy is what services() starts from when a test changes a single service.
        m_services = services;
        m_commands->setServices(services);
    }
    void TearDown() override {
        // The commands go first because they were built on the editor reset next, and because the
        // service lambdas write to members declared after m_commands, which would otherwise be
        // destroyed before it.
        m_commands.reset();
        m_listEditor.reset();
        HVXSongEditorTest::TearDown();
    }
    // Changes add up within a test: each call starts from the set left by the previous one, so a
    // service replaced earlier stays replaced.
    void services(const std::function<void(HVXSongTableCommands::Services&)>& change) {
        HVXSongTableCommands::Services changed = m_services;
        change(changed);
        m_commands->setServices(changed);
        m_services = changed;
    }
    QAction& action(Command command) { return *m_commands->action(command); }
    // The index is a row in the list's present order, so it follows any change of collection.
    HVXSongTableItem item(int index) { return m_list.arrangedObjects()[index]; }

    // One recorded call of the startTagger service. The tagger pointer tells the two taggers
    // apart.
    struct Run {
        HVXTagger* tagger;
        HVXSongList songs;
        bool removing;
        bool onMainThread;
    };

    // Declaration order counts here: the collections take the asker and the fake table takes the
    // list by reference, so each must come after what it refers to.
    HVXScriptedAsker m_asker;
    HVXCollectionsArrayController m_collections{m_asker, HVXUserDefaults::standardUserDefaults()};
    HVXSongsArrayController m_list{HVXUserDefaults::standardUserDefaults()};
    FakeTable m_table{m_list};
    std::unique_ptr<HVXSongEditor> m_listEditor;
    std::unique_ptr<HVXTagger> m_tagger;
    std::unique_ptr<HVXTagger> m_cuePointTagger;
    std::unique_ptr<HVXSongTableCommands> m_commands;
    // 0 is what the window returns for Cancel, so a missing file leads no further unless a test
    // sets the locate answer.
    int m_fileNotFoundAnswer = 0;
    HVXSongTableCommands::Services m_services;
    std::shared_ptr<FakePlayer> m_player = std::make_shared<FakePlayer>();
    std::shared_ptr<HVXDataCollection> m_warmUp;
    HVXSongList m_songs;
    QList<HVXSongTableItem> m_loaded;
    QStringList m_revealed;
    QStringList m_errors;
    QList<Run> m_runs;
};

}  // namespace

TEST_F(HVXSongTableCommandsTest, TitlesCountTheSongsAndNameTheCollection) {
    // Each title has to follow the number of songs, and the remove title also the collection. The
    // library's title ends in dots while that of the user collection does not.
    const struct {
        bool warmUp;
        int songs;
        const char* retag;
        const char* analyze;
        const char* exportTitle;
        const char* remove;
        const char* cleanNames;
    } rows[] = {
        {false, 1, "Re-tag Song", "Re-analyze Song", "Export File...",
         "Remove Song from Library...", "Remove Key from File Name"},
        {false, 2, "Re-tag Songs", "Re-analyze Songs", "Export Files...",
         "Remove Songs from Library...", "Remove Key from File Names"},
        {true, 2, "Re-tag Songs", "Re-analyze Songs", "Export Files...",
         "Remove Songs from Warm-up", "Remove Key from File Names"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(
            QStringLiteral("warm-up %1, %2 songs").arg(row.warmUp).arg(row.songs).toStdString());
        m_collections.setSelectedObjects(
            {row.warmUp ? HVXSongTableItem(m_warmUp) : m_database->libraryCollection()});
        // The list must have taken up the newly selected collection before its rows are picked as
        // clicked.
        QCoreApplication::processEvents();
        m_table.clicked = m_list.arrangedObjects().mid(0, row.songs);
        // Titles and enabling are worked out here, so a change to the clicked rows shows in the
        // actions only after this call.
        m_commands->validate();
        EXPECT_EQ(action(Command::RetagFiles).text(), row.retag);
        EXPECT_EQ(action(Command::ReprocessFiles).text(), row.analyze);
        EXPECT_EQ(action(Command::ExportFiles).text(), row.exportTitle);
        EXPECT_EQ(action(Command::RemoveFiles).text(), row.remove);
        EXPECT_EQ(action(Command::CleanFileNames).text(), row.cleanNames);
        EXPECT_EQ(action(Command::RevealFile).isEnabled(), row.songs == 1);
        EXPECT_EQ(action(Command::ShowFileInfo).isEnabled(), row.songs == 1);
    }

    // The analysis queue names itself.
    const auto queue = std::make_shared<HVXAnalysisFolder>();
    m_collections.setAnalysisFolder(queue);
    m_collections.setSelectedObjects({HVXSongTableItem(queue)});
    QCoreApplication::processEvents();
    // mid takes at most one row and gives an empty list if none is arranged, so this line cannot
    // run past the end.
    m_table.clicked = m_list.arrangedObjects().mid(0, 1);
    m_commands->validate();
    EXPECT_EQ(action(Command::RemoveFiles).text(), "Remove Song from Analysis Queue");
}

TEST_F(HVXSongTableCommandsTest, ActionsAreEnabledAsSettingsFilesAndCuePointsAllow) {
    const QStringList tagSettings = {HVXWritesID3TagKey, HVXWritesID3KeyFieldKey,
                                     HVXWritesID3TempoFieldKey, HVXWritesEnergyGroupingFieldKey};
    const QStringList cueSettings = {HVXExportCuePointsToSeratoKey, HVXExportCuePointsToTraktorKey,
                                     HVXExportCuePointsToRekordboxKey};
    // Each row changes one thing from a common starting state. The reveal column also stands for
    // playing, cue for both cue point commands, and remove for exporting.
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool reveal, retag, cue, remove;
    } rows[] = {
        {"one clicked song with a cue point", [] {}, true, true, true, true},
        {"every tag setting off",
         [&] {
             // The starting state has only the key field on, and turning that off with the others
             // leaves nothing to write to a tag.
             for (const QString& key : tagSettings) set(key, false);
         },
         true, false, true, true},
        {"every cue export off",
         [&] {
             for (const QString& key : cueSettings) set(key, false);
         },
         true, true, false, true},
        {"no cue points",
         [&] { m_database->managedObjectContext()->deleteObject(m_songs[0]->cuePoints().first()); },
         true, true, false, true},
        {"no clicked row, a selection",
         [&] {
             // Re-tagging and the cue point commands accept the selection as their target, whereas
             // revealing, playing, removing and exporting need a clicked row.
             m_table.clicked.clear();
             m_list.setSelectionIndexes({0});
         },
         false, true, true, false},
        {"file gone", [&] { QFile::remove(m_songs[0]->path()); }, false, false, false, true},
        {"table disabled", [&] { m_table.enabled = false; }, false, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString& key : tagSettings) set(key, key == HVXWritesID3KeyFieldKey);
        for (const QString& key : cueSettings) set(key, key == HVXExportCuePointsToSeratoKey);
        // Covers the first pass, as song() adds no cue points, and the pass after the row that
        // deletes one.
        if (m_songs[0]->cuePoints().isEmpty()) {
            auto cuePoint = m_database->newCuePoint();
            cuePoint->setSong(m_songs[0]);
        }
        m_table.enabled = true;
        m_table.clicked = {m_songs[0]};
        // Must come after the resets above, which would undo it, and before validate, which reads
        // the result.
        row.arrange();
        m_commands->validate();
        EXPECT_EQ(action(Command::RevealFile).isEnabled(), row.reveal);
        EXPECT_EQ(action(Command::PlayFile).isEnabled(), row.reveal);
        EXPECT_EQ(action(Command::RetagFiles).isEnabled(), row.retag);
        EXPECT_EQ(action(Command::ReExportCuePoints).isEnabled(), row.cue);
        EXPECT_EQ(action(Command::RemoveCuePoints).isEnabled(), row.cue);
        EXPECT_EQ(action(Command::RemoveFiles).isEnabled(), row.remove);
        EXPECT_EQ(action(Command::ExportFiles).isEnabled(), row.remove);
    }
}

TEST_F(HVXSongTableCommandsTest, NextAndPreviousStepFromThePlayerSong) {
    // Stepping stops at both ends instead of wrapping round: next on row 2 and previous on row 0
    // load nothing. When the player's song is not in the list, or there is none, next begins at
    // row 0.
    const struct {
        const char* name;
        int playing;  // -1: a song not in the list, -2: none
        bool next;
        int loaded;  // -1: nothing
    } rows[] = {
        {"next after the first", 0, true, 1}, {"previous before the last", 2, false, 1},
        {"next on the last", 2, true, -1},    {"previous on the first", 0, false, -1},
        {"next from elsewhere", -1, true, 0}, {"next with nothing loaded", -2, true, 0},
    };
    const auto stranger = m_database->newLibrarySong();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_loaded.clear();
        m_player->playing =
            row.playing >= 0
                ? std::static_pointer_cast<HVXDataSong>(m_list.arrangedObjects()[row.playing])
            : row.playing == -1 ? stranger
                                : nullptr;
        m_player->running = true;
        // The commands are called directly, so this checks where a step leads and not whether the
        // menu would allow it.
        if (row.next)
            m_commands->playNextFile();
        else
            m_commands->playPreviousFile();
        if (row.loaded < 0) {
            EXPECT_TRUE(m_loaded.isEmpty());
        } else {
            EXPECT_EQ(m_loaded, QList<HVXSongTableItem>{item(row.loaded)});
            // The selection has to move along with the loaded song.
            EXPECT_EQ(m_list.selectionIndexes(), QList<int>{row.loaded});
        }
    }
}

TEST_F(HVXSongTableCommandsTest, AMissingFileAsksAndTheLocateAnswerOpensThePanel) {
    // Only the file goes; the song stays in the list, so row 1 still leads to it.
    QFile::remove(m_songs[1]->path());
    m_fileNotFoundAnswer = 0;
    m_commands->playItemAtRow(1);
    EXPECT_TRUE(m_loaded.isEmpty());
    ASSERT_EQ(m_errors.size(), 1);
    // The text quotes the song's name, which has no file suffix.
    EXPECT_EQ(
        m_errors[0],
        "'Beta - 9A - 120' was not found at its specified location.\nPlease locate the missing "
        "file.");

    m_fileNotFoundAnswer = HVXFileNotFoundWindow::kLocateAnswer;
    bool panelOpened = false;
    // Queued beforehand because playItemAtRow does not return while the panel's modal session
    // runs. The timer fires inside that session, and stopEditing is what lets the call below come
    // back.
    QTimer::singleShot(0, [&] {
        panelOpened = m_listEditor->isEditing();
        EXPECT_TRUE(
            m_listEditor->panel().pathLabel->text().startsWith(QStringLiteral("NOT FOUND")));
        m_listEditor->stopEditing();
    });
    m_commands->playItemAtRow(1);
    EXPECT_TRUE(panelOpened);
    // The song is also selected, so the panel is about the missing file and not an earlier
    // selection.
    EXPECT_EQ(m_list.selectedObjects(), QList<HVXSongTableItem>{m_songs[1]});
}

TEST_F(HVXSongTableCommandsTest, TheFileNotFoundWindowAnswersWithTheButtonsTag) {
    for (const bool locate : {false, true}) {
        SCOPED_TRACE(locate);
        HVXFileNotFoundWindow window;
        // Has to be queued before runModal, which blocks until a button is clicked. The click at
        // the end of the lambda ends the wait.
        QTimer::singleShot(0, [&] {
            // The pictures are taken in one of the two passes only. The dark look is switched off
            // again so that it does not carry over into what follows.
            if (locate) {
                HVXSaveScreenshot(window, QStringLiteral("file-not-found-light"));
                setLook(true);
                QCoreApplication::processEvents();
                HVXSaveScreenshot(window, QStringLiteral("file-not-found-dark"));
                setLook(false);
            }
            QTest::mouseClick(locate ? &window.locateButton() : &window.cancelButton(),
                              Qt::LeftButton);
        });
        EXPECT_EQ(window.runModal(QStringLiteral("'Song' was not found.")), locate ? 1 : 0);
        EXPECT_EQ(window.fileNotFoundTextField().text(), "'Song' was not found.");
    }
}

TEST_F(HVXSongTableCommandsTest, ATraktorReloadOnAWorkerStartsTheTaggerOnTheMainThread) {
    set(HVXExportCuePointsToTraktorKey, true);
    // The failing reload comes second, which leaves m_runs empty for the check after the loop.
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        m_runs.clear();
        m_asker.beeps = 0;
        // Declared outside the service so it can be joined once the command has returned;
        // destroying a thread that is still joinable ends the program.
        std::thread worker;
        services([&](HVXSongTableCommands::Services& s) {
            // Returns at once and answers from another thread. The completion is copied into the
            // thread because the parameter is gone by then. The lambda refers to this pass's
            // worker and result, so it must not be called after the pass.
            s.reloadTraktorDB = [&](HVXDJCollectionCompletion completion) {
                worker = std::thread([completion, succeeds] {
                    completion(succeeds,
                               succeeds ? HVXError() : HVXError(QStringLiteral("Traktor"), 7));
                });
            };
        });
        m_table.clicked = {m_songs[0], m_songs[2]};
        // Capturing begins before the command so that the message of a failed reload is not
        // missed.
        HVXCapturedLog log;
        m_commands->reExportCuePoints();
        worker.join();
        // Joining shows only that the completion was called. Its effect may still be waiting for
        // the main thread, so events are served until a tagger start or a beep is seen.
        HVXRunUntil([&] { return !m_runs.isEmpty() || m_asker.beeps > 0; });
        if (succeeds) {
            ASSERT_EQ(m_runs.size(), 1);
            EXPECT_TRUE(m_runs[0].onMainThread);
            EXPECT_EQ(m_runs[0].tagger, m_cuePointTagger.get());
            EXPECT_EQ(m_runs[0].songs, (HVXSongList{m_songs[0], m_songs[2]}));
            EXPECT_FALSE(m_runs[0].removing);
        } else {
            // A failed reload must not start the tagger: one beep and a log line are the only
            // outcome.
            EXPECT_TRUE(m_runs.isEmpty());
            EXPECT_EQ(m_asker.beeps, 1);
            EXPECT_TRUE(log.text().contains(
                QStringLiteral("reExportCuePoints Could not reload traktor db")));
        }
    }
    set(HVXExportCuePointsToTraktorKey, false);
    // The clicked songs are still those of the loop. With the Traktor export off, re-tagging has
    // to reach the ordinary tagger, not the one for cue points.
    m_commands->retagFiles();
    ASSERT_FALSE(m_runs.isEmpty());
    EXPECT_EQ(m_runs.last().tagger, m_tagger.get());
}

TEST_F(HVXSongTableCommandsTest, ExportingOneFileRefusesItsOwnPathAndReplacesOthersWhole) {
    const QString source = m_songs[0]->path();
    // Taken before any export, as the measure for both the source and the copy.
    const QByteArray original = digest(source);
    const QString elsewhere = path(QStringLiteral("Exports/A copy.mp3"));
    QDir().mkpath(QFileInfo(elsewhere).path());
    // The old content is three bytes long, so a target left as it was cannot pass for a copy of
    // the song.
    QFile stale(elsewhere);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old");
    stale.close();
    const struct {
        const char* name;
        QString target;
        bool copied;
    } rows[] = {
        {"own path", source, false},
        {"own path spelled otherwise",
         QFileInfo(source).path() + "/./" + QFileInfo(source).fileName(), false},
        {"over another file", elsewhere, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_errors.clear();
        services([&](HVXSongTableCommands::Services& s) {
            s.chooseExportFile = [&](QWidget*, const QString& preset, const QString& extension) {
                // The chooser is offered the song's own path, so accepting the suggestion
                // unchanged is exactly the refused case. The extension comes without its dot.
                EXPECT_EQ(preset, source);
                EXPECT_EQ(extension, "mp3");
                return row.target;
            };
        });
        m_table.clicked = {m_songs[0]};
        m_commands->exportFiles();
        // Checked in each pass, since a file copied onto itself could be emptied before it is
        // read.
        EXPECT_EQ(digest(source), original);
        EXPECT_EQ(m_errors.isEmpty(), row.copied);
        if (row.copied) EXPECT_EQ(digest(row.target), original);
    }
    // Hidden files are listed too, so a temporary file left behind by the export would fail this,
    // as would a copied sidecar.
    EXPECT_EQ(QDir(QFileInfo(elsewhere).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"A copy.mp3"});
}

TEST_F(HVXSongTableCommandsTest, CleaningNamesRemovesKeysAndTemposOnly) {
    // All three songs go through one run, including the one whose name has nothing to remove.
    m_table.clicked = m_list.arrangedObjects();
    m_commands->cleanFileNames();
    EXPECT_EQ(m_songs[0]->path(), path(QStringLiteral("Alpha.mp3")));
    EXPECT_EQ(m_songs[1]->path(), path(QStringLiteral("Beta.flac")));
    EXPECT_EQ(m_songs[2]->path(), path(QStringLiteral("Gamma.m4a")));
    // The sidecar is named after the whole file name, so it must be renamed with the song: "Alpha
    // - 8A - 128.mp3.asd" becomes "Alpha.mp3.asd".
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("Alpha.mp3.asd"))));
}

TEST_F(HVXSongTableCommandsTest, ShowFileInfoOpensThePanelOnTheOneTargetSong) {
    m_table.clicked = {m_songs[2]};
    QString shown;
    // The field is read while the panel is open, from a timer set beforehand, because triggering
    // the action blocks until the panel closes.
    QTimer::singleShot(0, [&] {
        shown = m_listEditor->panel().nameField->text();
        m_listEditor->stopEditing();
    });
    // Goes through the action, as the menu does, so its connection to the command is tested as
    // well.
    m_commands->action(Command::ShowFileInfo)->trigger();
    EXPECT_EQ(shown, "Gamma.m4a");
}

TEST_F(HVXSongTableCommandsTest, WhileTaggingReTagIsDisabledAndDoesNothing) {
    set(HVXWritesID3KeyFieldKey, true);
    set(HVXExportCuePointsToTraktorKey, false);
    // The clicked song is not the one being tagged, so a running tagger must block re-tagging for
    // other songs too.
    m_table.clicked = {m_songs[0]};
    bool stopped = false;
    // Added before the tagger starts so that its stop cannot be missed, and kept in a variable for
    // the length of the test.
    const HVXNotificationObserver stop = HVXNotificationCenter::defaultCenter().addObserver(
        HVXTaggerDidStopNotification, nullptr, [&](const HVXNotification&) { stopped = true; });
    // Called on the tagger itself and not through the startTagger service, so m_runs stays empty
    // unless the command starts something.
    m_tagger->retag({m_songs[1]});
    ASSERT_TRUE(m_tagger->isRunning());
    m_commands->validate();
    EXPECT_FALSE(action(Command::RetagFiles).isEnabled());
    // Called despite the disabled action: the method has to refuse by itself and not rely on the
    // menu.
    m_commands->retagFiles();
    EXPECT_TRUE(m_runs.isEmpty());
    EXPECT_TRUE(HVXRunUntil([&] { return stopped; }));
    // The action keeps its earlier state until it is validated again, even though the tagger has
    // stopped.
    m_commands->validate();
    EXPECT_TRUE(action(Command::RetagFiles).isEnabled());
}
