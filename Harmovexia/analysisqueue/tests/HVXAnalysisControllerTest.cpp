/*
 * Drives an HVXAnalysisController through adding, analysing, pausing, removing, dropping and
 * importing song files, and checks its rows, the database, the saved queue file and the messages
 * it leaves. The fixture gives each case a new controller together with delegate, sidebar,
 * missing-files and export-queue objects whose counters the cases read. The database outlives a
 * case, so songs are counted from a baseline taken in SetUp. Cases that look at waiting rows set
 * the queue's width to one and put a gate operation in front; releasing the gate lets the rows
 * run, and waitUntilIdle must follow before final states are read.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include "HVXAnalysisControllerTestSupport.h"
#include "Harmovexia/analysisqueue/HVXAnalysisOperation.h"
#include "Harmovexia/analysisqueue/HVXSavedQueue.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/library/import/AddFilesWindowController.h"
#include "Harmovexia/pasteboard/HVXPasteboardTypes.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/songtags/TagItem.h"
#include "platform/foundation/HVXApplicationSupport.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "platform/toolkit/HVXBeep.h"
#include "platform/toolkit/HVXGoogleAnalyticsClient.h"
#include "store/HVXDataCollection.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXDeepTags.h"
#include "tests/support/HVXHostilePropertyLists.h"
#include "tests/support/HVXTestSupport.h"

using namespace hvxqueue;

namespace {

class AnalysisController : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no case goes on without
        // the folder.
        ASSERT_FALSE(HVXApplicationSupport::createFolder().isEmpty());
        m_database = HVXDatabase::sharedDatabase();
        m_traktor = std::make_shared<TraktorQueue>();
        m_rekordbox = std::make_shared<RekordboxQueue>();
        HVXTraktorQueue::setSharedQueue(m_traktor);
        HVXRekordboxQueue::setSharedQueue(m_rekordbox);
        relaunch();
        // Taken last, and savedSongCount saves first: whatever earlier cases left in the store
        // belongs to the baseline.
        m_songsAtStart = savedSongCount();
    }
    // A controller of its own, as at a new start.
    void relaunch() {
        // The old controller is destroyed before the new one is built; assigning alone would
        // construct the new one while the old still lived.
        m_controller.reset();
        m_controller = std::make_unique<HVXAnalysisController>(m_database);
        m_controller->setApplicationDelegate(m_delegate);
        m_controller->setSidebarSelection(m_sidebar);
        m_controller->setMissingFilesWindow(m_missing);
    }
    void TearDown() override {
        // The gate opens first, so an operation still held by it can finish before the controller
        // whose queue it is in goes.
        m_gate.release();
        m_controller.reset();
        HVXAnalysisServiceTransport::setInProcessService(nullptr);
        HVXTraktorQueue::setSharedQueue(nullptr);
        HVXRekordboxQueue::setSharedQueue(nullptr);
        // An import's report box has no window to close with: it goes with the case.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("playlistImportReport")) delete widget;
    }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    void setWidth(int width) {
        m_controller->analysisQueue().setMaxConcurrentOperationCount(width);
    }
    // A path without a row gives -1, which lets a case expect that a file never got one.
    qint64 status(const QString& name) const {
        const auto row = rowFor(*m_controller, path(name));
        return row ? row->status() : -1;
    }
    // The add-files panel over window, with the queue held so that chosen files stay queued.
    QFileDialog* openAddFilesPanel(QWidget& window) {
        // With a width of one the gate operation takes the only place, so rows made from the panel
        // wait behind it. The result is null when no panel came up, which the callers assert on.
        setWidth(1);
        m_controller->analysisQueue().addOperation(m_gate.operation());
        m_controller->addFiles(&window);
        return window.findChild<QFileDialog*>("addFilesPanel");
    }
    // Saved songs this case added: deletions count once saved. The shared store lives as long
    // as the process, so earlier cases' songs are left out.
    qint64 songCount() { return savedSongCount() - m_songsAtStart; }
    qint64 savedSongCount() {
        // Saving first makes the count include pending insertions and deletions. EXPECT is used
        // because ASSERT needs a function returning void.
        EXPECT_TRUE(m_database->save());
        return HVXDatabase::countOfInstancesOfEntityNamed(HVXDataSong::entityName(),
                                                          m_database->managedObjectContext());
    }

    std::shared_ptr<HVXDatabase> m_database;
    std::shared_ptr<Delegate> m_delegate = std::make_shared<Delegate>();
    std::shared_ptr<Sidebar> m_sidebar = std::make_shared<Sidebar>();
    std::shared_ptr<MissingFiles> m_missing = std::make_shared<MissingFiles>();
    std::shared_ptr<TraktorQueue> m_traktor;
    std::shared_ptr<RekordboxQueue> m_rekordbox;
    // Holds the queue while a test looks at waiting rows; always opened before the end.
    Gate m_gate;
    // Declared after the gate and the helper objects: members are destroyed in reverse order, so
    // the controller would go before them.
    std::unique_ptr<HVXAnalysisController> m_controller;
    qint64 m_songsAtStart = 0;
};

}  // namespace

TEST_F(AnalysisController, EachKindOfFileEndsWithItsStatusAndTheQueueEmptiesOnce) {
    ASSERT_TRUE(writeSong(path("good.flac"), 6.0));
    ASSERT_TRUE(writeJunk(path("broken.mp3")));
    ASSERT_TRUE(writeJunk(path("protected.m4p")));
    ASSERT_TRUE(writeJunk(path("notes.txt")));
    ASSERT_TRUE(writeJunk(path("stored.mp3")));
    // At the lowest sample rate the readers take, so the long file stays small.
    ASSERT_FALSE(HVXWriteAudioFixture(path("long.wav").toStdString(),
                                      std::vector<float>(1021 * 8000, 0.0f), 8000, 1,
                                      HVXFixtureFormat::Wav8)
                     .empty());
    const auto stored = storedSong(*m_database, path("stored.mp3"));
    const QDateTime storedAnalysisDate = stored->analysisDate();
    const auto target = m_database->newCollection();
    target->setName(QStringLiteral("Target"));
    m_controller->setPlaylistNamesBySongURL({{url("stored.mp3"), QStringLiteral("Party")}});
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    // One export is on and the other off, so the save counters at the end show both outcomes.
    defaults.setBool(HVXExportCuePointsToTraktorKey, true);
    defaults.setBool(HVXExportCuePointsToRekordboxKey, false);
    defaults.setBool(HVXWritesID3KeyFieldKey, true);
    installService();

    int analysed = 0;
    HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
        HVXAnalysisControllerDidAnalyzeFileNotification, m_controller.get(),
        [&](const HVXNotification&) { ++analysed; });
    testing::internal::CaptureStderr();
    m_controller->addURLsToAnalyze({QUrl::fromLocalFile(folder())}, target);
    EXPECT_TRUE(m_controller->isQueueingFiles());
    // The outcomes are kept in variables and asserted only after the captured text is fetched: an
    // ASSERT returning earlier would leave the capture running, and googletest allows one stderr
    // capture at a time.
    const bool done =
        waitFor([&] { return m_controller->isDone() && !m_controller->isQueueingFiles(); });
    const bool idle = waitUntilIdle(*m_controller);
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    ASSERT_TRUE(done && idle);
    // Each file that could not be analysed is reported once, with its reason.
    const struct {
        const char* name;
        const char* reason;
    } reported[] = {{"long.wav", "longer than the 17 minutes analysis allows"},
                    {"broken.mp3", "the audio could not be read or analysed"}};
    for (const auto& row : reported) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(log.count(QStringLiteral("File not analysed: %1: %2")
                                .arg(path(row.name), QLatin1String(row.reason))),
                  1);
    }
    EXPECT_FALSE(log.contains(QStringLiteral("notes.txt"))) << "folders hold other files";

    // Five rows for six files, notes.txt having none; the table below expects -1 for it.
    EXPECT_EQ(m_controller->files().size(), 5);
    const struct {
        const char* name;
        qint64 status;
    } expected[] = {{"notes.txt", -1}, {"protected.m4p", 4}, {"long.wav", 5},
                    {"broken.mp3", 3}, {"stored.mp3", 2},    {"good.flac", 2}};
    for (const auto& row : expected) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(status(row.name), row.status);
    }
    EXPECT_EQ(m_sidebar->selectCount, 1);

    // The stored file is not analysed, only filed.
    const auto storedRow = rowFor(*m_controller, path("stored.mp3"));
    // The matched song goes both to the collection passed with the call and to the one named in
    // the playlist map, and its analysis date stays.
    EXPECT_EQ(storedRow->song(), stored);
    EXPECT_EQ(stored->analysisDate(), storedAnalysisDate);
    EXPECT_TRUE(target->songs().contains(stored));
    const auto party = m_database->collectionsWithName(QStringLiteral("Party"));
    ASSERT_EQ(party.size(), 1);
    EXPECT_TRUE(party.first()->songs().contains(stored));

    const auto good = rowFor(*m_controller, path("good.flac"))->song();
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->analysisDate().isValid());
    EXPECT_TRUE(m_database->libraryCollection()->songs().contains(good));
    EXPECT_TRUE(target->songs().contains(good));
    // Only good.flac posts the notification; the match and the refusals do not.
    EXPECT_EQ(analysed, 1);
    // The analysed file holds its cue points and key.
    const auto tag = HVXTag::tagAtPath(good->path(), true);
    ASSERT_TRUE(tag);
    EXPECT_TRUE(tag->hvxCuePoints());
    EXPECT_EQ(tag->initialKey(), HVXDataSongTags::HVXTagKey(*good));

    // One save for the whole folder, and none for the export that is switched off.
    EXPECT_EQ(m_traktor->saves, 1);
    EXPECT_EQ(m_rekordbox->saves, 0);
    EXPECT_FALSE(QFile::exists(HVXAnalysisController::queueStateFilePath()));
    EXPECT_EQ(m_controller->analyzeButtonTitle(), "Analyze");
    EXPECT_EQ(m_controller->startButtonAction(),
              HVXAnalysisController::StartButtonAction::StartAnalysis);
}

TEST_F(AnalysisController, AnUnreachableServiceCancelsTheWholeQueue) {
    // Listening lets the system pick a free port, and closing it leaves an address where nobody
    // answers, so the case needs no fixed port number.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    defaults.setObject(HVXAnalysisServerKey, QStringLiteral("http://127.0.0.1:%1").arg(port));
    defaults.setBool(HVXExportCuePointsToTraktorKey, true);
    defaults.setBool(HVXExportCuePointsToRekordboxKey, true);
    for (const char* name : {"a.flac", "b.flac", "c.flac"}) ASSERT_TRUE(writeSong(path(name), 3.0));
    // One at a time, so two files are still waiting when the first meets the failure.
    setWidth(1);

    QStringList titles;
    // Each title is recorded as the signal arrives, because the pausing title shows only between
    // two other states and would be gone once the queue is idle.
    QObject::connect(m_controller.get(), &HVXAnalysisController::analyzeButtonTitleChanged,
                     [&] { titles.append(m_controller->analyzeButtonTitle()); });
    m_controller->addFilesToAnalyze({url("a.flac"), url("b.flac"), url("c.flac")});
    ASSERT_TRUE(waitFor([&] { return m_controller->isAnalyzing(); }));
    ASSERT_TRUE(waitUntilIdle(*m_controller));
    defaults.removeObjectForKey(HVXAnalysisServerKey);

    // All three rows are back at 0, including the one that ran, so that a later start can take
    // them up again.
    for (const auto& row : m_controller->files()) EXPECT_EQ(row->status(), 0);
    EXPECT_TRUE(titles.contains("Pausing..."));
    EXPECT_EQ(titles.last(), "Analyze");
    EXPECT_FALSE(m_controller->isCancelled());
    // No export may be saved for a queue that was cancelled, and no song may remain from the run
    // that failed.
    EXPECT_EQ(m_traktor->saves + m_rekordbox->saves, 0);
    EXPECT_GE(m_traktor->cancels, 1);
    EXPECT_EQ(songCount(), 0);
}

TEST_F(AnalysisController, CancellingDropsTheSongsOfCancelledRunsAndSavesNoCollection) {
    for (const char* name : {"a.flac", "b.flac", "c.flac"}) ASSERT_TRUE(writeSong(path(name), 3.0));
    HVXUserDefaults::standardUserDefaults().setBool(HVXExportCuePointsToTraktorKey, true);
    setWidth(1);
    // The first run is cancelled while the service answers, so its song is stored first.
    HVXAnalysisController* controller = m_controller.get();
    // The service callback may run away from the main thread, hence the atomic flag. exchange
    // returns false for the first request only, so toggleAnalysis is posted once; posted again for
    // a later request it could start the queue anew.
    std::atomic<bool> cancelled{false};
    installService([&] {
        if (!cancelled.exchange(true)) {
            HVXDispatchQueue::mainAsync([controller] { controller->toggleAnalysis(); });
        }
    });
    QStringList titles;
    QObject::connect(controller, &HVXAnalysisController::analyzeButtonTitleChanged,
                     [&] { titles.append(controller->analyzeButtonTitle()); });
    m_controller->addFilesToAnalyze({url("a.flac"), url("b.flac"), url("c.flac")});
    ASSERT_TRUE(waitFor([&] { return controller->isAnalyzing(); }));
    ASSERT_TRUE(waitUntilIdle(*controller));

    ASSERT_EQ(controller->files().size(), 3);
    for (const auto& row : controller->files()) {
        EXPECT_EQ(row->status(), 0);
        EXPECT_FALSE(row->song());
    }
    EXPECT_EQ(songCount(), 0);
    EXPECT_TRUE(titles.contains("Pausing..."));
    EXPECT_EQ(controller->analyzeButtonTitle(), "Analyze");
    EXPECT_EQ(m_traktor->saves, 0);
}

// A pause takes the running row back and keeps every other status; the start after it runs each
// waiting row once, and the rows keep their places throughout.
TEST_F(AnalysisController, APauseAndAStartKeepTheRowsAndRunEachWaitingRowOnce) {
    // The digits in front of these names put them before a, b and c in the rows, although c.flac
    // is handed over first; the expected status lists rely on that order.
    ASSERT_TRUE(writeJunk(path("0-broken.mp3")));
    ASSERT_TRUE(writeJunk(path("1-stored.mp3")));
    storedSong(*m_database, path("1-stored.mp3"));
    for (const char* name : {"a.flac", "b.flac", "c.flac"}) ASSERT_TRUE(writeSong(path(name), 3.0));
    setWidth(1);
    HVXAnalysisController* controller = m_controller.get();
    std::atomic<bool> paused{false};
    installService([&] {
        if (!paused.exchange(true)) {
            HVXDispatchQueue::mainAsync([controller] { controller->toggleAnalysis(); });
        }
    });
    // Counts the starts of each row object. Keying by pointer works because the rows stay alive in
    // the controller and in the copy taken below.
    QHash<const HVXAnalysisFile*, int> starts;
    HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
        HVXAnalysisOperationDidStartNotification, nullptr, [&](const HVXNotification& note) {
            if (const auto* operation = qobject_cast<HVXAnalysisOperation*>(note.object()))
                ++starts[operation->file().get()];
        });
    m_controller->addFilesToAnalyze(
        {url("c.flac"), url("1-stored.mp3"), url("a.flac"), url("0-broken.mp3"), url("b.flac")});
    // Waits for the first request to the service. By the time the queue is idle the broken and the
    // stored file must have their final status, as the first status list shows.
    ASSERT_TRUE(waitFor([&] { return paused.load(); }));
    ASSERT_TRUE(waitUntilIdle(*m_controller));

    // A copy of the list holding the same row objects, so statuses() reads their present state
    // each time, and the comparison after the second run proves that no row was replaced or moved.
    const HVXAnalysisController::Rows rows = m_controller->files();
    const auto statuses = [&] {
        QList<qint64> all;
        for (const auto& row : rows) all.append(row->status());
        return all;
    };
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(statuses(), (QList<qint64>{3, 2, 0, 0, 0}));
    EXPECT_EQ(rows[0], rowFor(*m_controller, path("0-broken.mp3")));
    EXPECT_EQ(rows[4], rowFor(*m_controller, path("c.flac")));
    // Drops the starts of the first run, among them that of the row taken back by the pause;
    // without this its count would be 2.
    starts.clear();

    m_controller->toggleAnalysis();
    ASSERT_TRUE(waitFor([&] { return m_controller->isDone(); }));
    ASSERT_TRUE(waitUntilIdle(*m_controller));
    EXPECT_EQ(m_controller->files(), rows);
    EXPECT_EQ(statuses(), (QList<qint64>{3, 2, 2, 2, 2}));
    // The broken and the stored row must not start again, which gives 0, 0, 1, 1, 1 in row order.
    QList<int> runs;
    for (const auto& row : rows) runs.append(starts.value(row.get()));
    EXPECT_EQ(runs, (QList<int>{0, 0, 1, 1, 1}));
    EXPECT_FALSE(QFile::exists(HVXAnalysisController::queueStateFilePath()));
}

TEST_F(AnalysisController, AnEmptyingFlushesAnalyticsAndRetriesAFailedSaveWhenAsked) {
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    defaults.setBool(HVXExportCuePointsToTraktorKey, true);
    defaults.setBool(HVXExportCuePointsToRekordboxKey, false);
    // Hits queued by earlier cases are discarded first, as one of them could satisfy the search at
    // the end.
    HVXGoogleAnalyticsClient::discardQueuedHits();
    HVXAnalyticsClient::sharedClient().googleAnalytics().setEnabled(true);
    HVXAnalyticsClient::sharedClient().queueTagUpdateLog();
    // The first save fails and the delegate answers the alert with a retry, so the counter reaches
    // 2 with a single alert.
    m_traktor->failures = 1;
    m_delegate->answerRetry = true;
    ASSERT_TRUE(writeJunk(path("a.mp3")));

    m_controller->addFilesToAnalyze({url("a.mp3")});
    ASSERT_TRUE(waitFor([&] { return m_traktor->saves == 2; }));
    ASSERT_TRUE(waitUntilIdle(*m_controller));
    EXPECT_EQ(m_delegate->alertCount, 1);
    EXPECT_EQ(m_traktor->saves, 2);
    EXPECT_EQ(m_rekordbox->saves, 0);
    const QList<QByteArray> hits = HVXGoogleAnalyticsClient::queuedHits();
    // The space in the name may be encoded either as %20 or as a plus sign, and both are accepted.
    EXPECT_TRUE(std::any_of(hits.begin(), hits.end(), [](const QByteArray& hit) {
        return hit.contains("Update%20Tags") || hit.contains("Update+Tags");
    }));
}

TEST_F(AnalysisController, StatusTextAndButtonTitleFollowTheQueue) {
    // Keeps added files as waiting rows, so the idle text can be checked without an analysis
    // starting.
    m_delegate->disabled = true;
    struct Idle {
        int rows;
        const char* text;
    };
    for (const Idle& idle : {Idle{0, ""}, Idle{1, "1 song"}, Idle{3, "3 songs"}}) {
        SCOPED_TRACE(idle.rows);
        // Rows add up across the rounds: the second round makes one, the third two more. The name
        // comes from the present row count, giving 0.mp3, 1.mp3 and 2.mp3, and the loop relies on
        // addFilesToAnalyze making the row before it returns; otherwise the same name would be
        // offered again.
        while (m_controller->files().size() < idle.rows) {
            const QString name = QStringLiteral("%1.mp3").arg(m_controller->files().size());
            ASSERT_TRUE(writeJunk(path(name)));
            m_controller->addFilesToAnalyze({url(name)});
        }
        EXPECT_EQ(m_controller->statusText(), idle.text);
        EXPECT_EQ(m_controller->analyzeButtonTitle(), "Analyze");
        EXPECT_EQ(m_controller->isDone(), idle.rows == 0);
    }

    struct Running {
        int operations;
        const char* text;
    };
    // The text counts operations in the queue and not rows: three rows are still listed from the
    // rounds above while 1 and then 12 operations are announced.
    for (const Running& running :
         {Running{1, "Analyzing 1 song"}, Running{12, "Analyzing 12 songs"}}) {
        SCOPED_TRACE(running.operations);
        Gate gate;
        for (int i = 0; i < running.operations; ++i) {
            m_controller->analysisQueue().addOperation(gate.operation());
        }
        EXPECT_EQ(m_controller->statusText(), running.text);
        EXPECT_EQ(m_controller->analyzeButtonTitle(), "Pause");
        EXPECT_FALSE(m_controller->isDone());
        // A running operation keeps the queue busy after the cancel; waiting ones leave at once.
        ASSERT_TRUE(waitFor([&] { return *gate.started > 0; }));
        // The gated operation outlasts the cancel, which keeps the queue in its pausing state long
        // enough to read the title; the cancelled flag must be down again once the queue is idle.
        m_controller->cancelAnalysis();
        EXPECT_EQ(m_controller->analyzeButtonTitle(), "Pausing...");
        gate.release();
        ASSERT_TRUE(waitUntilIdle(*m_controller));
        EXPECT_EQ(m_controller->analyzeButtonTitle(), "Analyze");
        EXPECT_FALSE(m_controller->isCancelled());
    }
}

TEST_F(AnalysisController, RowsAreMadeOnceAndOnlyWaitingRowsAreQueued) {
    m_delegate->disabled = true;
    ASSERT_TRUE(writeJunk(path("a.mp3")));
    ASSERT_TRUE(writeJunk(path("b.m4p")));
    ASSERT_TRUE(writeJunk(path("unsaved.mp3")));
    // The repeated URL makes no second row, nor does adding a.mp3 again in a later call: two
    // files, two rows.
    m_controller->addFilesToAnalyze({url("a.mp3"), url("a.mp3"), url("b.m4p")});
    // A busy machine may make the second row after the call.
    ASSERT_TRUE(waitFor([&] { return !m_controller->isQueueingFiles(); }));
    m_controller->addFilesToAnalyze({url("a.mp3")});
    ASSERT_TRUE(waitFor([&] { return !m_controller->isQueueingFiles(); }));
    ASSERT_EQ(m_controller->files().size(), 2);
    EXPECT_FALSE(m_controller->isAnalyzing());

    // A song inserted and not yet saved is found by the matching step.
    const auto unsaved = storedSong(*m_database, path("unsaved.mp3"), false);
    m_delegate->disabled = false;
    // Completed by hand, while b.m4p is at 4, so no row is left that a start may take up.
    rowFor(*m_controller, path("a.mp3"))->setStatus(HVXAnalysisFile::Completed);
    // Registered before unsaved.mp3 is added, so the final zero also says that matching a song to
    // its file needs no operation.
    int starts = 0;
    HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
        HVXAnalysisOperationDidStartNotification, nullptr,
        [&](const HVXNotification&) { ++starts; });
    m_controller->addFilesToAnalyze({url("unsaved.mp3")});
    ASSERT_TRUE(waitUntilIdle(*m_controller));
    EXPECT_EQ(rowFor(*m_controller, path("unsaved.mp3"))->song(), unsaved);
    EXPECT_EQ(status("unsaved.mp3"), 2);

    bool displayed = false;
    // startAnalysis on a queue without waiting rows still asks for a redraw, which gives the case
    // something to wait for.
    QObject::connect(m_controller.get(), &HVXAnalysisController::needsDisplay,
                     [&] { displayed = true; });
    m_controller->startAnalysis();
    ASSERT_TRUE(waitFor([&] { return displayed; }));
    ASSERT_TRUE(waitUntilIdle(*m_controller));
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(status("a.mp3"), 2);
    EXPECT_EQ(status("b.m4p"), 4);
}

TEST_F(AnalysisController, ReanalysingLeavesAProcessingRowAndReplacesAFinishedOne) {
    ASSERT_TRUE(writeJunk(path("a.mp3")));
    ASSERT_TRUE(writeJunk(path("gone.mp3")));
    const auto song = storedSong(*m_database, path("a.mp3"));
    const auto gone = storedSong(*m_database, path("gone.mp3"));
    // The file is removed after its song is stored, which leaves a library song without a file for
    // the missing-files window.
    ASSERT_TRUE(QFile::remove(path("gone.mp3")));
    m_delegate->disabled = true;
    m_controller->addFilesToAnalyze({url("a.mp3")});
    const auto first = m_controller->files().value(0);
    ASSERT_TRUE(first);

    // The row is marked as processing by hand. The same object must still be there after the call,
    // while the song without a file goes to the missing-files window and not to the queue.
    first->setStatus(HVXAnalysisFile::Processing);
    m_controller->reanalyzeSongs({song, gone});
    ASSERT_EQ(m_controller->files().size(), 1);
    EXPECT_EQ(m_controller->files().first(), first);
    EXPECT_EQ(m_missing->files, QList<std::shared_ptr<HVXDataSong>>{gone});
    EXPECT_EQ(m_missing->shown, 1);
    EXPECT_EQ(m_delegate->goToQueueCount, 1);

    // A finished row is replaced by a new object bound to the same song. It runs although the
    // delegate's disabled flag is still set, and ends at 3 because the junk file cannot be
    // analysed.
    first->setStatus(HVXAnalysisFile::Completed);
    m_controller->reanalyzeSongs({song});
    ASSERT_EQ(m_controller->files().size(), 1);
    const auto second = m_controller->files().first();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->existingSong(), song);
    ASSERT_TRUE(waitUntilIdle(*m_controller));
    EXPECT_EQ(second->status(), 3);
    // A stored song whose analysis fails stays in the library.
    EXPECT_FALSE(song->isDeleted());
}

TEST_F(AnalysisController, RemovingRowsTakesOnlyThoseStillInTheQueue) {
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "stored.mp3"}) {
        ASSERT_TRUE(writeJunk(path(name)));
    }
    storedSong(*m_database, path("stored.mp3"));
    // The gate fills the only place, so a, b and c are still waiting when they are removed.
    // stored.mp3 reaches 2 all the same, its match needing no turn behind the gate.
    setWidth(1);
    m_controller->analysisQueue().addOperation(m_gate.operation());
    m_controller->addFilesToAnalyze({url("a.mp3"), url("b.mp3"), url("c.mp3"), url("stored.mp3")});
    ASSERT_TRUE(waitFor([&] { return !m_controller->isQueueingFiles(); }));
    ASSERT_TRUE(QFile::exists(HVXAnalysisController::queueStateFilePath()));
    EXPECT_EQ(status("stored.mp3"), 2);

    // All four rows are passed, yet the finished one stays: the call takes out those that are
    // still waiting.
    m_controller->removeSongs(m_controller->files());
    ASSERT_EQ(m_controller->files().size(), 1);
    EXPECT_EQ(status("stored.mp3"), 2);
    // Nothing pending is left, so the saved queue is gone.
    EXPECT_FALSE(QFile::exists(HVXAnalysisController::queueStateFilePath()));
    m_gate.release();
    ASSERT_TRUE(waitUntilIdle(*m_controller));
    // Checked again after the queue has run, because a removed row must not come back through an
    // operation made for it earlier.
    EXPECT_EQ(m_controller->files().size(), 1);
}

TEST_F(AnalysisController, AFileDroppedOnTheLibraryIsInsertedOnceAndLeavesWhenItCannotBeRead) {
    // With the library shown in the sidebar a dropped file becomes a song at once, before its
    // analysis, and the selection is not moved to the queue.
    m_sidebar->library = true;
    ASSERT_TRUE(writeJunk(path("Artist - Dropped.mp3")));
    setWidth(1);
    m_controller->analysisQueue().addOperation(m_gate.operation());
    m_controller->addFileURLs({url("Artist - Dropped.mp3")});
    // The second drop finds the row of the first and adds neither a row nor a song.
    m_controller->addFileURLs({url("Artist - Dropped.mp3")});
    ASSERT_EQ(m_controller->files().size(), 1);
    const auto row = m_controller->files().first();
    const auto song = row->existingSong();
    ASSERT_TRUE(song);
    EXPECT_EQ(song->name(), "Dropped");
    EXPECT_EQ(song->artist(), "Processing");
    EXPECT_FLOAT_EQ(song->volume(), 1.0f);
    EXPECT_TRUE(m_database->libraryCollection()->songs().contains(song));
    EXPECT_EQ(songCount(), 1);
    EXPECT_EQ(m_sidebar->selectCount, 0);

    m_gate.release();
    ASSERT_TRUE(waitUntilIdle(*m_controller));
    // The song inserted by the drop goes again with the failure, unlike a song that was in the
    // library before. The local pointer keeps the row readable.
    EXPECT_EQ(row->status(), 3);
    EXPECT_EQ(songCount(), 0);
}

// A queued file that is gone (deleted, moved away, a folder in its place) before its results are
// stored leaves the queue: the user is told once, with its name and why, and the library gains no
// song (no nameless one, and no placeholder of a drop on the library). A file renamed in its folder
// is followed and analysed under its new name.
TEST_F(AnalysisController, AQueuedFileThatVanishesLeavesTheQueueAndTheUserIsTold) {
    enum class When { BeforeItsTurn, WhileAnalysed };
    const struct {
        const char* name;
        When when;
        bool droppedOnLibrary;
        // Makes the file vanish or move and says whether that worked, so that a case whose change
        // failed is not taken for a pass.
        std::function<bool(const QString& file)> change;
        HVXFileRefusal refusal;  // None: analysed
    } cases[] = {
        {"deleted before its turn", When::BeforeItsTurn, false,
         [](const QString& file) { return QFile::remove(file); }, HVXFileRefusal::Vanished},
        {"deleted while analysed", When::WhileAnalysed, false,
         [](const QString& file) { return QFile::remove(file); }, HVXFileRefusal::Vanished},
        {"dropped on the library, deleted before its turn", When::BeforeItsTurn, true,
         [](const QString& file) { return QFile::remove(file); }, HVXFileRefusal::Vanished},
        {"moved to another folder while analysed", When::WhileAnalysed, false,
         [](const QString& file) {
             // The new folder sits beside the file and is named after it with .d added, so the
             // rename takes the file out of its own folder.
             return QDir().mkpath(file + ".d") && QFile::rename(file, file + ".d/moved.flac");
         },
         HVXFileRefusal::Vanished},
        {"replaced by a folder while analysed", When::WhileAnalysed, false,
         [](const QString& file) { return QFile::remove(file) && QDir().mkdir(file); },
         HVXFileRefusal::Vanished},
        {"renamed in its folder while analysed", When::WhileAnalysed, false,
         [](const QString& file) {
             return QFile::rename(file, QFileInfo(file).dir().filePath("Renamed.flac"));
         },
         HVXFileRefusal::None},
    };
    // The service callback, installed once, serves all the cases. exchange empties the function
    // before running it, so a change happens once, at the first request of its round, and a case
    // without one leaves the service undisturbed.
    std::function<void()> whileAnalysed;
    installService([&] {
        if (whileAnalysed) std::exchange(whileAnalysed, {})();
    });
    int index = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each case works in a numbered folder of its own, since the song has the same file name
        // every time and would otherwise meet what an earlier case left behind.
        const QString folder = path(QString::number(++index));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = folder + "/Artist - Song.flac";
        ASSERT_TRUE(writeSong(file, 3.0));
        const qint64 songsBefore = songCount();
        m_delegate->dropped.clear();
        m_sidebar->library = row.droppedOnLibrary;
        std::atomic<bool> changed{false};
        // Cleared and set while nothing is being analysed, since the service callback reads it.
        whileAnalysed = {};
        Gate gate;
        setWidth(1);
        m_controller->analysisQueue().addOperation(gate.operation());
        if (row.when == When::WhileAnalysed) whileAnalysed = [&] { changed = row.change(file); };
        testing::internal::CaptureStderr();
        m_controller->addFileURLs({QUrl::fromLocalFile(file)});
        ASSERT_TRUE(waitFor([&] { return !m_controller->isQueueingFiles(); }));
        const auto queued = rowFor(*m_controller, file);
        ASSERT_TRUE(queued);
        // The gate still holds the queue here, so the file changes after its row is made and
        // before its operation starts.
        if (row.when == When::BeforeItsTurn) changed = row.change(file);
        gate.release();
        const bool idle = waitUntilIdle(*m_controller);
        const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
        ASSERT_TRUE(idle && changed);

        // The followed file keeps its row, which ends completed with the song at the new path. The
        // checks after this block are for refused files only.
        if (row.refusal == HVXFileRefusal::None) {
            ASSERT_TRUE(m_controller->files().contains(queued));
            EXPECT_EQ(queued->status(), HVXAnalysisFile::Completed);
            ASSERT_TRUE(queued->song());
            EXPECT_EQ(queued->song()->path(), folder + "/Renamed.flac");
            EXPECT_FALSE(queued->song()->name().isEmpty());
            EXPECT_TRUE(m_delegate->dropped.isEmpty());
            continue;
        }
        EXPECT_FALSE(m_controller->files().contains(queued));
        EXPECT_FALSE(queued->song());
        EXPECT_EQ(songCount(), songsBefore);
        // The delegate may be told after the queue has gone idle, hence the wait; the list must
        // then hold exactly this file with its reason.
        ASSERT_TRUE(waitFor([&] { return !m_delegate->dropped.isEmpty(); }));
        EXPECT_EQ(m_delegate->dropped,
                  (QList<HVXRefusedFiles>{{{HVXFilePath::absolutePath(file), row.refusal}}}));
        EXPECT_EQ(
            log.count(QStringLiteral("File not analysed: %1: %2")
                          .arg(HVXFilePath::absolutePath(file), HVXFileRefusalReason(row.refusal))),
            1)
            << log.toStdString();
    }
    // A last look over the library finds what a case above may have left behind: a song without a
    // name, or one whose artist is still the placeholder text.
    for (const auto& song : m_database->libraryCollection()->songs()) {
        EXPECT_FALSE(song->name().isEmpty()) << song->path().toStdString();
        EXPECT_NE(song->artist(), "Processing") << song->path().toStdString();
    }
}

// A tag that cannot be written leaves the analysis stored and the row saying what failed and
// why; a writable file's row says Completed.
TEST_F(AnalysisController, ARowWhoseTagWasNotWrittenSaysSoAndWhy) {
    ASSERT_TRUE(writeSong(path("readonly.flac"), 3.0));
    ASSERT_TRUE(writeSong(path("writable.flac"), 3.0));
    ASSERT_TRUE(QFile::setPermissions(path("readonly.flac"),
                                      QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // Root writes read-only files: the tag opens read-only, as such a file's would.
    const QString readOnly = path("readonly.flac");
    // Opens of this one file are forced to read-only whatever the caller asks for, and other files
    // open as asked. The path is captured by value, so the opener holds its own copy.
    TagItem::setTagOpener([readOnly](const QString& file, bool readOnlyOpen) {
        return HVXTag::tagAtPath(file, readOnlyOpen || file == readOnly);
    });
    HVXUserDefaults::standardUserDefaults().setBool(HVXWritesID3KeyFieldKey, true);
    HVXUserDefaults::standardUserDefaults().setBool(HVXWritesID3TempoFieldKey, true);
    installService();
    m_controller->addFilesToAnalyze({url("readonly.flac"), url("writable.flac")});
    const bool idle =
        waitFor([&] { return m_controller->isDone(); }) && waitUntilIdle(*m_controller);
    // The opener is set for the whole class, so it is taken out before the ASSERT that could end
    // the case; otherwise later cases would open tags through it.
    TagItem::setTagOpener(nullptr);
    ASSERT_TRUE(idle);

    const auto failed = rowFor(*m_controller, readOnly);
    ASSERT_TRUE(failed);
    // The status stays Completed, since the analysis itself succeeded; only the text and the
    // description tell of the tag. The song therefore has its date and key, while the tag on disk
    // has no key.
    EXPECT_EQ(failed->status(), HVXAnalysisFile::Completed);
    EXPECT_EQ(failed->statusString(), "Tags not written");
    EXPECT_EQ(failed->statusDescription(),
              "The tag of \u201creadonly.flac\u201d was not saved: the file cannot be written (it "
              "is read-only).");
    ASSERT_TRUE(failed->song());
    EXPECT_TRUE(failed->song()->analysisDate().isValid());
    EXPECT_EQ(failed->song()->key(), "8A");
    EXPECT_TRUE(HVXTag::tagAtPath(readOnly, true)->initialKey().isEmpty());

    const auto written = rowFor(*m_controller, path("writable.flac"));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->statusString(), "Completed");
    EXPECT_EQ(written->statusDescription(), "");
    EXPECT_FALSE(HVXTag::tagAtPath(path("writable.flac"), true)->initialKey().isEmpty());
}

// Song files whose tags nest far deeper than any real file's (an M4A's atoms 200,000 deep, an
// MP3's chapter frames 20,000 deep), found in a folder added as any other: the program stays up
// and each file is refused saying why. The audio reader refuses the M4A's atoms too; the MP3 is
// analysed and its row says why its tag was not written. Neither file changes.
TEST_F(AnalysisController, SongsWhoseTagsNestTooDeepAreRefusedSayingWhy) {
    // These helpers return an empty array or false on failure, because ASSERT cannot be used in a
    // lambda that returns a value.
    const auto readFile = [](const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto writeFile = [](const QString& name, const QByteArray& bytes) {
        QFile file(name);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(bytes) == bytes.size();
    };
    HVXSignal drums;
    drums.kind = HVXSignal::Kind::Drums;
    drums.seconds = 3.0;
    ASSERT_FALSE(
        HVXWriteAudioFixture(path("deep.m4a").toStdString(), drums, HVXFixtureFormat::M4aAac)
            .empty());
    ASSERT_FALSE(
        HVXWriteAudioFixture(path("deep.mp3").toStdString(), drums, HVXFixtureFormat::Mp3Cbr)
            .empty());
    // Ordinary audio files are written first and their bytes then wrapped, so that the nesting is
    // what sets them apart. The atoms go into the M4A's movie, the chapter frames into an ID3 tag
    // placed in front of the MP3's own bytes.
    const QByteArray m4a = HVXWithAtomsInMovie(
        readFile(path("deep.m4a")), HVXNestedAtoms(200000, {"udta"}, HVXAtomSizes::Plain));
    const QByteArray mp3 = HVXWithLeadingID3Tag(
        readFile(path("deep.mp3")), HVXID3TagWithFrames(3, HVXNestedChapterFrames(3, 20000)));
    ASSERT_FALSE(m4a.isEmpty());
    ASSERT_TRUE(writeFile(path("deep.m4a"), m4a));
    ASSERT_TRUE(writeFile(path("deep.mp3"), mp3));
    // Key writing is on so that the MP3's tag has to be written, which is where its refusal shows.
    HVXUserDefaults::standardUserDefaults().setBool(HVXWritesID3KeyFieldKey, true);
    installService();

    testing::internal::CaptureStderr();
    m_controller->addURLsToAnalyze({QUrl::fromLocalFile(folder())});
    const bool idle =
        waitFor([&] { return m_controller->isDone() && !m_controller->isQueueingFiles(); }) &&
        waitUntilIdle(*m_controller);
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    ASSERT_TRUE(idle);

    EXPECT_EQ(status("deep.m4a"), HVXAnalysisFile::Failed);
    EXPECT_EQ(log.count(QStringLiteral("File not analysed: %1: the audio could not be read or "
                                       "analysed")
                            .arg(path("deep.m4a"))),
              1)
        << log.toStdString();
    const auto row = rowFor(*m_controller, path("deep.mp3"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status(), HVXAnalysisFile::Completed);
    EXPECT_EQ(row->statusString(), "Tags not written");
    EXPECT_EQ(row->statusDescription(),
              "The tag of \u201cdeep.mp3\u201d was not saved: its ID3v2 frames nest deeper than "
              "64 levels (chapters within chapters), far deeper than any song file's.");
    EXPECT_EQ(readFile(path("deep.m4a")), m4a);
    EXPECT_EQ(readFile(path("deep.mp3")), mp3);
}

TEST_F(AnalysisController, FilesHandedOverBadlyEndAsOneSongEach) {
    m_sidebar->library = true;
    QDir().mkpath(path("Handed"));
    QDir().mkpath(path("Elsewhere"));
    ASSERT_TRUE(writeSong(path("Handed/new.flac"), 6.0));
    ASSERT_TRUE(writeSong(path("Handed/stored.flac"), 6.0));
    const auto stored = storedSong(*m_database, path("Handed/stored.flac"));
    // The link leads to a song already stored under another path; matching must go by the file it
    // leads to, not by the path handed over.
    ASSERT_TRUE(QFile::link(path("Handed/stored.flac"), path("Elsewhere/link.flac")));
    installService();

    // A file twice, the folder holding it, a missing file and a link to a stored file; then
    // the same again, as a second start hands files over.
    m_controller->addURLsToAnalyze({url("Handed/new.flac"), url("Handed/new.flac"), url("Handed"),
                                    url("Handed/missing.flac"), url("Elsewhere/link.flac")});
    ASSERT_TRUE(waitUntilIdle(*m_controller));
    // The second hand-over goes through the other entry point and lists the files in a different
    // order, with neither the folder nor the repeat.
    m_controller->addFileURLs(
        {url("Elsewhere/link.flac"), url("Handed/new.flac"), url("Handed/missing.flac")});
    ASSERT_TRUE(waitUntilIdle(*m_controller));

    EXPECT_EQ(songCount(), 2) << "the stored song and the new one";
    // Only songs under this case's folder are counted, as the database also holds those of other
    // cases. A song filed under the link or the missing file would show up as an extra key.
    QMap<QString, int> songsByPath;
    for (const auto& song : m_database->allSongs()) {
        if (song->path().startsWith(folder())) ++songsByPath[song->path()];
    }
    const QMap<QString, int> expected{{path("Handed/new.flac"), 1},
                                      {path("Handed/stored.flac"), 1}};
    EXPECT_EQ(songsByPath, expected);
    EXPECT_FALSE(stored->isDeleted());
    EXPECT_EQ(m_database->songWithPath(path("Handed/stored.flac")), stored);
}

// A hand-over of many files with the library shown: the files are offered a few at a turn, the
// songs the library took stored at the end of each turn, and queued at the end (one more save for
// the rows of the rest); whatever the hand-over holds, each file ends as one row and at most one
// song, and the saved queue names each waiting file once. A slice of no time stands for a busy
// machine: one file a turn of the event loop.
TEST_F(AnalysisController, AHandOverIsStoredATurnAtATimeAndEachFileQueuedOnce) {
    ASSERT_TRUE(QDir().mkpath(path("Handed")));
    ASSERT_TRUE(QDir().mkpath(path("Elsewhere")));
    for (const char* name : {"Handed/a.mp3", "Handed/b.mp3", "Handed/c.mp3", "Elsewhere/d.mp3",
                             "Elsewhere/stored.mp3"})
        ASSERT_TRUE(writeJunk(path(name)));
    const auto stored = storedSong(*m_database, path("Elsewhere/stored.mp3"));
    ASSERT_TRUE(QFile::link(path("Handed/b.mp3"), path("Elsewhere/link-b.mp3")));
    ASSERT_TRUE(QFile::link(path("Elsewhere/stored.mp3"), path("Elsewhere/link-stored.mp3")));
    // A file twice, a link before the file it leads to, the folder of files also given alone, a
    // missing file, a link to a stored song. The files given alone become songs of the library
    // at once; those only in the folder wait for their analysis to become songs.
    const QList<QUrl> handedOver = {url("Handed/a.mp3"),
                                    url("Elsewhere/d.mp3"),
                                    url("Elsewhere/link-b.mp3"),
                                    url("Handed/a.mp3"),
                                    url("Handed"),
                                    url("Handed/missing.mp3"),
                                    url("Elsewhere/link-stored.mp3"),
                                    url("Elsewhere/d.mp3")};
    // Three songs come of eight entries: a and d are each given twice, b arrives through its link,
    // the folder and the missing file add no song, and the stored file has its song already.
    const QStringList songsMade = {path("Handed/a.mp3"), path("Handed/b.mp3"),
                                   path("Elsewhere/d.mp3")};

    // The first round has a slice long enough to take all entries in one turn, the second none at
    // all. Both must end in the same state, differing only in the number of turns and saves.
    for (const qint64 slice : {qint64(60000), qint64(0)}) {
        SCOPED_TRACE(slice);
        relaunch();
        m_sidebar->library = true;
        m_controller->setRowMakingSlice(slice);
        setWidth(1);
        const Gate gate;
        m_controller->analysisQueue().addOperation(gate.operation());
        const qint64 songsBefore = songCount();
        int saves = 0;
        const QMetaObject::Connection counted =
            QObject::connect(m_database->managedObjectContext(), &HVXManagedObjectContext::didSave,
                             [&] { ++saves; });

        m_controller->addURLsToAnalyze(handedOver);
        EXPECT_TRUE(m_controller->isQueueingFiles());
        // Before the event loop runs again only the first entry has been dealt with, so a single
        // row shows that the rest was put off.
        if (slice == 0) EXPECT_EQ(m_controller->files().size(), 1) << "one file a turn";
        ASSERT_TRUE(waitFor([&] { return !m_controller->isQueueingFiles(); }));
        // Counting ends here because songCount() below saves the store itself, and the counter is
        // local to this round.
        QObject::disconnect(counted);
        // Without a slice the bound is one save for each of the eight entries and one for the
        // remaining rows, 9 in all; with the long slice it is 2.
        EXPECT_LE(saves, slice == 0 ? handedOver.size() + 1 : 2);

        // One new song for each file given alone, filed under the path it came by; the stored
        // one stays.
        EXPECT_EQ(songCount() - songsBefore, songsMade.size());
        QMap<QString, int> songsByFile;
        for (const auto& song : m_database->allSongs()) {
            // The song of b.mp3 may be recorded under the link's path; the canonical path brings
            // it back to the file, so that link and file count as one.
            const QString file = HVXFilePath::canonicalPath(song->path());
            if (file.startsWith(folder())) ++songsByFile[file];
        }
        QMap<QString, int> expectedSongs{{path("Elsewhere/stored.mp3"), 1}};
        for (const QString& file : songsMade) expectedSongs.insert(file, 1);
        EXPECT_EQ(songsByFile, expectedSongs);
        EXPECT_EQ(m_database->songWithPath(path("Elsewhere/stored.mp3")), stored);

        // One row for each file: the new ones wait, the stored one is done.
        QMap<QString, int> rowsByFile;
        QSet<QUrl> waitingSongs;
        for (const auto& row : m_controller->files()) {
            ++rowsByFile[HVXFileBookmark::recordedPath(row->bookmarkData())];
            if (row->existingSong())
                waitingSongs.insert(row->existingSong()->objectID().URIRepresentation());
        }
        // c.mp3 came only through the folder, so it has a row without a song: five rows stand
        // against four songs.
        QMap<QString, int> expectedRows = expectedSongs;
        expectedRows.insert(path("Handed/c.mp3"), 1);
        EXPECT_EQ(rowsByFile, expectedRows);
        EXPECT_EQ(status("Elsewhere/stored.mp3"), HVXAnalysisFile::Completed);
        EXPECT_EQ(status("Handed/c.mp3"), HVXAnalysisFile::Queued);
        const auto saved = m_controller->previouslySavedQueueState();
        ASSERT_TRUE(saved);
        // The saved queue names a waiting file in one of two ways: by bookmark when it has no song
        // yet, as c.mp3, and by song URI for the three that have one.
        EXPECT_EQ(saved->bookmarks(),
                  QList<QByteArray>{rowFor(*m_controller, path("Handed/c.mp3"))->bookmarkData()});
        EXPECT_EQ(saved->existingSongURIs().size(), songsMade.size());
        EXPECT_EQ(QSet<QUrl>(saved->existingSongURIs().begin(), saved->existingSongURIs().end()),
                  waitingSongs);

        // The new songs leave again for the next round.
        QList<std::shared_ptr<HVXDataSong>> added;
        for (const auto& row : m_controller->files())
            if (row->existingSong()) added.append(row->existingSong());
        // Cancelling before the gate opens keeps the waiting rows from being analysed. Rows and
        // saved state are then emptied and the songs removed, since songs left in the store would
        // be matched in the second round and change its counts.
        m_controller->cancelAnalysis();
        gate.release();
        ASSERT_TRUE(waitUntilIdle(*m_controller));
        m_controller->setFiles({});
        m_controller->saveQueueState();
        m_database->removeSongs(added, m_database->libraryCollection());
        ASSERT_TRUE(m_database->save());
    }
}

// Songs already analysed, added again as a folder with the tag settings on, are matched to their
// rows and not analysed: their files are not touched, and their songs keep their analysis.
TEST_F(AnalysisController, SongsAlreadyAnalysedAreFiledWithoutTouchingTheirFiles) {
    // The settings are the user's: they are put back as they were for the cases that follow.
    struct TagSettingsOn {
        const QStringList keys = {HVXWritesID3TagKey, HVXWritesID3KeyFieldKey,
                                  HVXWritesID3TempoFieldKey, HVXWritesEnergyGroupingFieldKey};
        QHash<QString, QVariant> stored;
        // Only values that were really stored are remembered; for the others the destructor
        // removes the key again, so that a default is not turned into a stored setting.
        TagSettingsOn() {
            HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
            for (const QString& key : keys) {
                if (defaults.hasStoredValue(key)) stored.insert(key, defaults.objectForKey(key));
                defaults.setBool(key, true);
            }
        }
        ~TagSettingsOn() {
            HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
            for (const QString& key : keys) {
                if (stored.contains(key)) {
                    defaults.setObject(key, stored.value(key));
                } else {
                    defaults.removeObjectForKey(key);
                }
            }
        }
    } const settings;
    ASSERT_TRUE(QDir().mkpath(path("Analysed")));
    QHash<QString, QByteArray> before;
    QList<std::shared_ptr<HVXDataSong>> songs;
    // Three days back, so that a date stamped by a new analysis could not be equal.
    const QDateTime analysedAt = QDateTime::currentDateTimeUtc().addDays(-3);
    for (const char* name : {"Analysed/one.flac", "Analysed/two.flac"}) {
        ASSERT_TRUE(writeSong(path(name), 3.0));
        // Inserted unsaved, so that the key, tempo, energy and date set below go into the store
        // with the one save after the loop.
        auto song = storedSong(*m_database, path(name), false);
        song->setKey(QStringLiteral("8A"));
        song->setTempo(124.0f);
        song->setEnergy(6.0f);
        song->setAnalysisDate(analysedAt);
        songs.append(song);
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        before.insert(path(name), file.readAll());
    }
    ASSERT_TRUE(m_database->save());
    installService();
    int analysed = 0;
    HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
        HVXAnalysisControllerDidAnalyzeFileNotification, m_controller.get(),
        [&](const HVXNotification&) { ++analysed; });

    m_controller->addURLsToAnalyze({url("Analysed")});
    ASSERT_TRUE(
        waitFor([&] { return m_controller->isDone() && !m_controller->isQueueingFiles(); }));
    ASSERT_TRUE(waitUntilIdle(*m_controller));

    EXPECT_EQ(analysed, 0);
    for (const auto& song : songs) {
        SCOPED_TRACE(song->path().toStdString());
        const auto row = rowFor(*m_controller, song->path());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status(), HVXAnalysisFile::Completed);
        EXPECT_EQ(row->song(), song);
        EXPECT_EQ(song->analysisDate(), analysedAt);
        QFile file(song->path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before.value(song->path()));
    }
}

TEST_F(AnalysisController,
       AnalysedSongsTakeTheirNamesFromTheirTagsThoughTheStoreMirroredThemBefore) {
    m_sidebar->library = true;
    ASSERT_TRUE(writeSong(path("dropped.flac"), 6.0));
    // The tag is written before the drop, with names that differ from the file name, so the final
    // check can tell where the song's names came from.
    const auto tag = HVXTag::tagAtPath(path("dropped.flac"));
    ASSERT_TRUE(tag);
    tag->setTitle(QStringLiteral("Tagged Title"));
    tag->setArtist(QStringLiteral("Tagged Artist"));
    ASSERT_TRUE(tag->save(nullptr));
    installService();
    setWidth(1);
    m_controller->analysisQueue().addOperation(m_gate.operation());

    m_controller->addFileURLs({url("dropped.flac")});
    ASSERT_EQ(m_controller->files().size(), 1);
    const auto song = m_controller->files().first()->existingSong();
    ASSERT_TRUE(song);
    // The library's row loaded the file's tag meanwhile, which stamps the song.
    song->setTagUpdateDate(QDateTime::currentDateTimeUtc().addSecs(60));
    // The song's tag date now lies a minute ahead, as if its tag had been read later than anything
    // this analysis does; the names must be taken from the tag all the same.
    m_gate.release();
    ASSERT_TRUE(waitUntilIdle(*m_controller));
    EXPECT_EQ(m_controller->files().first()->status(), 2);
    EXPECT_EQ(song->name(), "Tagged Title");
    EXPECT_EQ(song->artist(), "Tagged Artist");
}

TEST_F(AnalysisController, FolderExpansionSurvivesLoopsAndOddNames) {
    m_delegate->disabled = true;
    ASSERT_TRUE(QDir().mkpath(path("music/deeper")));
    ASSERT_TRUE(writeJunk(path("music/a.mp3")));
    ASSERT_TRUE(writeJunk(path("music/deeper/line\nbreak.mp3")));
    // The link points from deeper back to its parent music, so an expansion that kept following it
    // would go round through music/deeper/loop without end.
    ASSERT_EQ(symlink("..", path("music/deeper/loop").toLocal8Bit().constData()), 0);
    // The bytes ff and fe occur in no valid UTF-8 text, so the name is put together as raw bytes
    // and the file made through the system calls instead of QFile with a QString.
    const QByteArray invalid = QFile::encodeName(path("music/deeper/")) + "bad\xff\xfe.mp3";
    const int descriptor = ::open(invalid.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, "xxxx", 4), 4);
    ::close(descriptor);

    m_controller->addURLsToAnalyze({url("music")});
    // A busy machine may make the last rows after the call.
    ASSERT_TRUE(waitFor([&] { return !m_controller->isQueueingFiles(); }));
    EXPECT_TRUE(rowFor(*m_controller, path("music/a.mp3")));
    EXPECT_TRUE(rowFor(*m_controller, path("music/deeper/line\nbreak.mp3")));
    // Two rows are certain; the file with the undecodable name may make a third or be passed over.
    EXPECT_GE(m_controller->files().size(), 2);
    EXPECT_LE(m_controller->files().size(), 3);
}

namespace {

// The body is inserted as it stands, without escaping, so callers must pass text that is already
// XML.
QByteArray xmlPlist(const QString& body) {
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">") +
            body + QStringLiteral("</plist>"))
        .toUtf8();
}

QByteArray iTunesTracks(const QString& tracks) {
    return xmlPlist(QStringLiteral("<dict><key>Tracks</key><dict>%1</dict></dict>").arg(tracks));
}

QString track(const QString& id, const QString& type, const QString& location) {
    // The arguments are substituted in one pass, so percent signs in a URL are not taken for
    // further placeholders. Only the location is escaped, as it may hold characters such as an
    // ampersand.
    return QStringLiteral(
               "<key>%1</key><dict><key>Track Type</key><string>%2</string>"
               "<key>Location</key><string>%3</string></dict>")
        .arg(id, type, location.toHtmlEscaped());
}

QStringList queuedPaths(const HVXAnalysisController& controller) {
    QStringList paths;
    for (const auto& row : controller.files())
        paths << HVXFileBookmark::recordedPath(row->bookmarkData());
    // Sorted, so callers compare against a list in path order and need not know the order of the
    // rows.
    paths.sort();
    return paths;
}

}  // namespace

TEST_F(AnalysisController, DropsQueueTheirFilesATenthOfASecondLater) {
    ASSERT_TRUE(QDir().mkpath(path("crate/inner")));
    for (const char* name : {"one.mp3", "two.flac", "crate/three.mp3", "crate/inner/four.wav"})
        ASSERT_TRUE(writeJunk(path(name)));
    ASSERT_TRUE(writeJunk(path("crate/notes.txt")));
    const QString localURL = url("two.flac").toString();
    const struct {
        const char* name;
        std::function<void(QMimeData&)> fill;
        // What handleDrop returns. It can be true although nothing is queued, as for the empty
        // file-name list, which has a type the drop accepts and merely holds no file.
        bool accepted;
        // Paths relative to the case's folder, which must be listed in sorted order: they are
        // compared with the sorted result of queuedPaths without being sorted themselves.
        QStringList queued;
    } rows[] = {
        {"two files and a folder",
         [&](QMimeData& data) {
             data.setUrls({url("one.mp3"), url("two.flac"), url("crate")});
         },
         true,
         {"crate/inner/four.wav", "crate/three.mp3", "one.mp3", "two.flac"}},
        {"only web addresses",
         [](QMimeData& data) { data.setUrls({QUrl("https://example.com/a.mp3")}); },
         false,
         {}},
        {"nothing of ours", [](QMimeData& data) { data.setText("one.mp3"); }, false, {}},
        {"file names with a trailing newline",
         [&](QMimeData& data) {
             // The newline must be cut off the name for the file to be found, and the integer in
             // the same array passed over.
             data.setData(HVXFilenamesPboardType,
                          xmlPlist(QStringLiteral("<array><string>%1\n</string><integer>3"
                                                  "</integer></array>")
                                       .arg(path("one.mp3"))));
         },
         true,
         {"one.mp3"}},
        {"file names, one holding a NUL",
         [&](QMimeData& data) {
             // A name with a NUL is left out whole and not shortened to the part before it, which
             // would name the existing two.flac.
             data.setData(HVXFilenamesPboardType,
                          xmlPlist(QStringLiteral("<array><string>%1</string><string>%2</string>"
                                                  "</array>")
                                       .arg(path("two.flac") + QChar(0), path("one.mp3"))));
         },
         true,
         {"one.mp3"}},
        {"music-library tracks, a location holding a NUL",
         [&](QMimeData& data) {
             data.setData(HVXiTunesTrackPboardType,
                          iTunesTracks(track("1", "File", localURL + QChar(0) + "x") +
                                       track("2", "File", localURL)));
         },
         true,
         {"two.flac"}},
        {"an empty file-name list",
         [](QMimeData& data) { data.setData(HVXFilenamesPboardType, xmlPlist("<array/>")); },
         true,
         {}},
        {"music-library tracks, a streamed one skipped",
         [&](QMimeData& data) {
             data.setData(HVXiTunesTrackPboardType,
                          iTunesTracks(track("1", "File", localURL) +
                                       track("2", "Remote", url("one.mp3").toString())));
         },
         true,
         {"two.flac"}},
        {"music-library tracks of wrong types",
         [&](QMimeData& data) {
             // The first entry is no dictionary, the second has a number for its location and the
             // third a location that is no file URL; each is skipped on its own and the fourth
             // still counts.
             data.setData(
                 HVXiTunesTrackPboardType,
                 iTunesTracks(QStringLiteral("<key>1</key><string>x</string>"
                                             "<key>2</key><dict><key>Location</key>"
                                             "<integer>4</integer></dict>") +
                              track("3", "File", "no url at all") + track("4", "File", localURL)));
         },
         true,
         {"two.flac"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_controller->setFiles({});
        // Each round starts with an empty list and a closed gate, so that files of one drop are
        // neither analysed during the checks nor left over for the next.
        setWidth(1);
        m_controller->analysisQueue().addOperation(m_gate.operation());
        QMimeData data;
        row.fill(data);
        QElapsedTimer sinceDrop;
        sinceDrop.start();
        EXPECT_EQ(m_controller->handleDrop(data), row.accepted);
        EXPECT_TRUE(m_controller->files().isEmpty());
        QTest::qWait(20);
        const bool queuedYet = !m_controller->files().isEmpty();
        // A busy machine may serve the short wait after the delay ran out.
        if (sinceDrop.elapsed() < HVXAnalysisController::kDropQueueingDelay.count())
            EXPECT_FALSE(queuedYet);
        QStringList expected;
        for (const QString& name : row.queued) expected << path(name);
        if (!expected.isEmpty())
            ASSERT_TRUE(waitFor([&] { return m_controller->files().size() == expected.size(); }));
        // Outlasts the drop delay for the rounds that expect nothing, and gives a surplus file
        // time to appear in the others.
        QTest::qWait(150);
        EXPECT_EQ(queuedPaths(*m_controller), expected);
        m_gate.release();
        m_controller->cancelAnalysis();
        ASSERT_TRUE(waitUntilIdle(*m_controller));
        // The old gate has been released, so the next round needs a new one to hold the queue.
        m_gate = Gate();
    }
}

TEST_F(AnalysisController, DropValidationAndDisabledAnalysis) {
    QMimeData streamed;
    streamed.setData(HVXiTunesTrackPboardType,
                     iTunesTracks(track("1", "Remote", url("a.mp3").toString())));
    QList<bool> hover;
    QObject::connect(m_controller.get(), &HVXAnalysisController::tableHoverChanged,
                     [&](bool on) { hover << on; });
    using Operation = HVXAnalysisController::DragOperation;
    // Each validation reports the table's hover state: off for the streamed track, off for files
    // when the second argument is true, on when they are accepted. That gives the three values
    // compared below.
    EXPECT_EQ(m_controller->validateDrop(streamed, false), Operation::None);
    QMimeData files;
    // a.mp3 is not written to disk in this case; Copy is offered from the URL alone.
    files.setUrls({url("a.mp3")});
    EXPECT_EQ(m_controller->validateDrop(files, true), Operation::None);
    EXPECT_EQ(m_controller->validateDrop(files, false), Operation::Copy);
    EXPECT_EQ(hover, (QList<bool>{false, false, true}));

    int beeps = 0;
    const auto previous = HVXSetBeepHandler([&] { ++beeps; });
    // With analysis disabled both the drop and the add-files command end in a beep, so two are
    // expected. The wait that follows outlasts the drop delay, to show that nothing is queued
    // late.
    m_delegate->disabled = true;
    EXPECT_FALSE(m_controller->handleDrop(files));
    m_controller->addFiles(nullptr);
    EXPECT_EQ(beeps, 2);
    QTest::qWait(150);
    EXPECT_TRUE(m_controller->files().isEmpty());
    // The case's handler refers to the local counter, so the previous one must be back before the
    // case returns.
    HVXSetBeepHandler(previous);
}

// Lists from other programs that nest too deep, or hold more values than any drag needs: too
// large to read while dragged, each is read with its drop off the main thread (the queue queueing
// meanwhile) and refused saying why; nothing is queued.
TEST_F(AnalysisController, DroppedListsNestedTooDeepOrTooLargeAreRefusedSayingWhy) {
    struct Row {
        const char* label;
        QByteArray list;
        QString reason;
        // Dropped as music-library tracks too, besides as file names.
        bool asTracks;
    };
    QList<Row> rows;
    for (const HVXDeepXMLPropertyList& deep : HVXDeepXMLPropertyLists())
        rows.append({deep.label, deep.list, deep.reason, true});
    // A flag takes seven characters, so 64 MB of them hold more than nine million values, well
    // over the million allowed.
    rows.append({"64 MB of flags", HVXFlatXMLPropertyList(64 << 20, "<true/>").first,
                 "The property list is too large to read: it holds more than 1 million values.",
                 false});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        QMimeData tracks;
        tracks.setData(HVXiTunesTrackPboardType, row.list);
        QMimeData names;
        names.setData(HVXFilenamesPboardType, row.list);
        testing::internal::CaptureStderr();
        // Hovering answers Copy although the list cannot be read; the refusal comes only after the
        // drop.
        EXPECT_EQ(m_controller->validateDrop(tracks, false),
                  HVXAnalysisController::DragOperation::Copy);
        EXPECT_TRUE(m_controller->handleDrop(names));
        EXPECT_TRUE(m_controller->isQueueingFiles());
        if (row.asTracks) EXPECT_TRUE(m_controller->handleDrop(tracks));
        ASSERT_TRUE(waitFor([&] { return !m_controller->isQueueingFiles(); }));
        // A timer started once the lists are read runs after the drops' own: once it has, the
        // drops queued what they would.
        bool dropsServed = false;
        QTimer::singleShot(HVXAnalysisController::kDropQueueingDelay, [&] { dropsServed = true; });
        ASSERT_TRUE(waitFor([&] { return dropsServed; }));
        const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
        // The list is read once for each drop, so two messages are expected where it was dropped
        // both as names and as tracks.
        EXPECT_EQ(log.count(QStringLiteral("Dragged or pasted list not read: ") + row.reason),
                  row.asTracks ? 2 : 1)
            << log.toStdString();
        EXPECT_TRUE(m_controller->files().isEmpty());
    }
}

TEST_F(AnalysisController, DraggedRowsCarryOnlyFilesThatExist) {
    ASSERT_TRUE(writeJunk(path("here.mp3")));
    ASSERT_TRUE(writeJunk(path("gone.mp3")));
    // Both rows are made while their files exist, and gone.mp3 is removed afterwards: its row
    // stays at index 0 and here.mp3 keeps index 1.
    m_controller->setFiles({HVXAnalysisFile::fileWithFileURL(url("gone.mp3")),
                            HVXAnalysisFile::fileWithFileURL(url("here.mp3"))});
    ASSERT_TRUE(QFile::remove(path("gone.mp3")));
    EXPECT_EQ(m_controller->writeRows({}), nullptr);
    // Asked for rows 1 and 0, the data carries row 1 alone, both as a row index and as a file URL.
    const auto data = m_controller->writeRows({1, 0});
    ASSERT_TRUE(data);
    EXPECT_EQ(HVXRowIndexes(*data, HVXSongDragType), QList<int>{1});
    EXPECT_EQ(data->urls(), QList<QUrl>{url("here.mp3")});
}

TEST_F(AnalysisController, PlaylistsQueueEachPlayableFileOnceUnderTheLaterName) {
    // Only songs that are unprotected and stored as files may be queued: the music video, the
    // protected song and the remote stream each fail on a different one of these three fields.
    auto item = [&](const char* name, int kind, bool protectedItem, int location) {
        return std::make_shared<ITLibMediaItem>(kind, protectedItem, location, url(name));
    };
    auto playlist = [](const char* name, QList<ITLibMediaItemPtr> items) {
        ITLibPlaylist::Fields fields;
        fields.name = name;
        fields.items = std::move(items);
        return std::make_shared<ITLibPlaylist>(fields);
    };
    // The same item stands in both playlists, and the map holds one name for each URL, so the
    // later playlist's name replaces the earlier.
    const auto shared =
        item("shared.mp3", ITLibMediaItemMediaKindSong, false, ITLibMediaItemLocationTypeFile);
    ASSERT_TRUE(writeJunk(path("shared.mp3")));
    m_delegate->disabled = true;
    m_controller->addiTunesPlaylistsToAnalyze(
        {playlist("Warm-up", {shared, item("video.mp4", ITLibMediaItemMediaKindMusicVideo, false,
                                           ITLibMediaItemLocationTypeFile)}),
         playlist("Peak", {item("drm.m4p", ITLibMediaItemMediaKindSong, true,
                                ITLibMediaItemLocationTypeFile),
                           item("stream.mp3", ITLibMediaItemMediaKindSong, false,
                                ITLibMediaItemLocationTypeRemote),
                           shared})});
    EXPECT_EQ(m_controller->playlistNamesBySongURL(),
              (QHash<QUrl, QString>{{url("shared.mp3"), "Peak"}}));
    // Warm-up's one song went to Peak: no empty collection is made for it, nor announced.
    EXPECT_TRUE(m_database->collectionsWithName(QStringLiteral("Warm-up")).isEmpty());
    EXPECT_EQ(m_database->collectionsWithName(QStringLiteral("Peak")).size(), 1);
    EXPECT_FALSE(m_controller->importReport().contains(QStringLiteral("Warm-up")))
        << m_controller->importReport().toStdString();
}

TEST_F(AnalysisController, APlaylistImportedTwiceQueuesItsSongsOnce) {
    ASSERT_TRUE(writeJunk(path("a.mp3")));
    ASSERT_TRUE(writeJunk(path("b.mp3")));
    ITLibPlaylist::Fields fields;
    fields.name = "Warm-up";
    for (const char* name : {"a.mp3", "b.mp3"})
        fields.items.append(std::make_shared<ITLibMediaItem>(
            ITLibMediaItemMediaKindSong, false, ITLibMediaItemLocationTypeFile, url(name)));
    const auto playlist = std::make_shared<ITLibPlaylist>(fields);
    m_delegate->disabled = true;
    m_controller->addiTunesPlaylistsToAnalyze({playlist});
    ASSERT_TRUE(waitFor([&] { return m_controller->files().size() == 2; }));
    // Analysis wrote its tags into one of the files since: a new size and date, the same file.
    QFile grown(path("a.mp3"));
    ASSERT_TRUE(grown.open(QIODevice::Append));
    grown.write(QByteArray(512, 't'));
    grown.close();
    m_controller->addiTunesPlaylistsToAnalyze({playlist});
    ASSERT_TRUE(waitFor([&] { return !m_controller->isQueueingFiles(); }));
    EXPECT_EQ(m_controller->files().size(), 2);
}

// Songs waiting in the queue, also after a restart, get the collection of an imported playlist
// that holds them at once and join it when analysed; files of the playlist that are gone are left
// out, and the import says all of it. A playlist whose files are all gone makes no collection.
TEST_F(AnalysisController, APlaylistOfQueuedSongsMakesItsCollectionAndSaysWhatItDid) {
    ASSERT_TRUE(writeSong(path("a.flac"), 6.0));
    ASSERT_TRUE(writeSong(path("b.flac"), 6.0));
    m_delegate->disabled = true;
    m_controller->addFilesToAnalyze({url("a.flac"), url("b.flac")});
    ASSERT_TRUE(waitFor([&] { return !m_controller->isQueueingFiles(); }));
    ASSERT_EQ(m_controller->files().size(), 2);

    // The program quits and starts again with the two files still waiting.
    m_controller.reset();
    m_controller = std::make_unique<HVXAnalysisController>(m_database);
    m_controller->setApplicationDelegate(m_delegate);
    m_controller->setSidebarSelection(m_sidebar);
    m_controller->setMissingFilesWindow(m_missing);
    // The two rows must come back from the saved queue, since the old controller and its rows are
    // gone.
    m_controller->loadPreviouslyQueuedFiles();
    ASSERT_TRUE(waitFor(
        [&] { return !m_controller->isQueueingFiles() && m_controller->files().size() == 2; }));

    const auto playlist = [&](const char* name, const QStringList& files) {
        ITLibPlaylist::Fields fields;
        fields.name = name;
        for (const QString& file : files)
            fields.items.append(std::make_shared<ITLibMediaItem>(
                ITLibMediaItemMediaKindSong, false, ITLibMediaItemLocationTypeFile, url(file)));
        return std::make_shared<ITLibPlaylist>(fields);
    };
    // gone.mp3 is in both playlists, yet the report speaks of one song not found: the file counts
    // once, not once for each playlist.
    m_controller->addiTunesPlaylistsToAnalyze(
        {playlist("Sunrise Set", {"a.flac", "b.flac", "gone.mp3"}),
         playlist("Lost", {"gone.mp3"})});
    ASSERT_TRUE(waitFor([&] { return !m_controller->isQueueingFiles(); }));
    EXPECT_EQ(m_controller->files().size(), 2) << "nothing is queued twice";
    EXPECT_EQ(m_database->collectionsWithName(QStringLiteral("Sunrise Set")).size(), 1);
    EXPECT_TRUE(m_database->collectionsWithName(QStringLiteral("Lost")).isEmpty());
    for (const auto& row : m_controller->files())
        EXPECT_EQ(row->playlistName(), QStringLiteral("Sunrise Set"));
    const QString report = m_controller->importReport();
    EXPECT_TRUE(report.contains(QStringLiteral("2 songs waiting in the Analysis Queue")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("1 song of the playlists not found")))
        << report.toStdString();

    // Analysed, the waiting songs join the collection.
    m_delegate->disabled = false;
    installService();
    m_controller->startAnalysis();
    ASSERT_TRUE(waitFor([&] { return m_controller->isDone(); }));
    ASSERT_TRUE(waitUntilIdle(*m_controller));
    // value(0) gives a null pointer for an empty list, which the ASSERT then reports, where
    // first() must not be called.
    const auto sunrise = m_database->collectionsWithName(QStringLiteral("Sunrise Set")).value(0);
    ASSERT_TRUE(sunrise);
    EXPECT_EQ(sunrise->songs().size(), 2);
}

TEST_F(AnalysisController, AddFilesDialogAndTheMissingMusicLibrary) {
    QStringList seen;
    QTimer answerer;
    int choice = 2;
    // showModalDialog does not return until it is answered, so the answers come from a timer
    // firing while the dialog is up: each tick looks for the active modal window and closes it or
    // clicks a button.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen << box->text();
            // Nothing names another platform's music application.
            EXPECT_FALSE(box->informativeText().contains("iTunes"));
            EXPECT_TRUE(box->informativeText().contains("no/Library.xml"));
            box->accept();
        } else if (auto* dialog = qobject_cast<AddFilesWindowController*>(modal)) {
            seen << "dialog";
            // Closing the window gives the answer 2; for 0 and 1 the button whose tag has that
            // number is clicked.
            if (choice == 2) {
                dialog->close();
                return;
            }
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->property("tag").toInt() == choice) button->click();
        }
    });
    answerer.start(10);
    EXPECT_EQ(AddFilesWindowController::showModalDialog(), 2);
    choice = 1;
    EXPECT_EQ(AddFilesWindowController::showModalDialog(), 1);
    choice = 0;
    EXPECT_EQ(AddFilesWindowController::showModalDialog(), 0);
    EXPECT_EQ(AddFilesWindowController::addPlaylistButtonTitle(), "ADD MUSIC LIBRARY PLAYLIST");

    // The library is set to a path that does not exist, so choosing playlists leads to the message
    // box, which must name that path.
    HVXUserDefaults::standardUserDefaults().setObject(ITLibraryFileKey, path("no/Library.xml"));
    choice = 1;
    m_controller->showAddFilesDialog(nullptr);
    answerer.stop();
    // Three dialogs from the direct calls and a fourth from showAddFilesDialog, followed by the
    // message box.
    EXPECT_EQ(seen, (QStringList{"dialog", "dialog", "dialog", "dialog",
                                 "Unable to import from the Music Library"}));
    HVXUserDefaults::standardUserDefaults().removeObjectForKey(ITLibraryFileKey);
}

TEST_F(AnalysisController, TheAddFilesPanelQueuesWhatWasChosen) {
    ASSERT_TRUE(writeJunk(path("chosen.mp3")));
    // Parent of the panel, declared on the stack so that the panel goes with it at the end of the
    // case.
    QWidget window;
    QFileDialog* panel = openAddFilesPanel(window);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    panel->selectFile(path("chosen.mp3"));
    // accept is a protected slot of QFileDialog and is therefore reached through the meta-object.
    QMetaObject::invokeMethod(panel, "accept");
    ASSERT_TRUE(waitFor([&] { return m_controller->files().size() == 1; }));
    EXPECT_EQ(queuedPaths(*m_controller), QStringList{path("chosen.mp3")});
}

TEST_F(AnalysisController, TheAddFilesPanelOpensChosenFoldersAndEntersTypedOnes) {
    ASSERT_TRUE(QDir(folder()).mkpath("crate"));
    ASSERT_TRUE(writeJunk(path("crate/inside.mp3")));
    ASSERT_TRUE(writeJunk(path("loose.mp3")));
    QWidget window;
    QFileDialog* panel = openAddFilesPanel(window);
    ASSERT_TRUE(panel);
    // fileNameEdit is the object name Qt gives the name field of its own dialog; a native dialog
    // would have no such child and the ASSERT below would fail.
    auto* nameField = panel->findChild<QLineEdit*>("fileNameEdit");
    QPushButton* open = panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    ASSERT_TRUE(nameField && open);

    // Typing a folder's name and pressing Return must enter the folder and leave the panel open.
    // Canonical paths are compared because the test folder may be reached through a link.
    panel->setDirectory(folder());
    QTest::mouseClick(nameField, Qt::LeftButton);
    QTest::keyClicks(nameField, QStringLiteral("crate"));
    QTest::keyClick(nameField, Qt::Key_Return);
    EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(path("crate")).canonicalPath());
    EXPECT_TRUE(panel->isVisible());

    // Back at the top, the same folder is selected and the Open button pressed: now its contents
    // are queued. loose.mp3, which lies beside it, must not come along.
    panel->setDirectory(folder());
    panel->selectFile(path("crate"));
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return m_controller->files().size() == 1; }));
    EXPECT_EQ(queuedPaths(*m_controller), QStringList{path("crate/inside.mp3")});
}
