/*
 * Drives the preferences pane through its widgets and checks what is stored, shown, sent and
 * exported. A test clicks a section, finds controls on the page now in front, sends them mouse and
 * key events, and compares their text with the shared defaults. The fixture supplies stubbed
 * sources; tests that need the real Traktor or Rekordbox reader and queue empty those sources and
 * make the pane anew. The defaults, the look, the export queues and the chosen collection
 * locations are shared by the whole process, so tests set the values they depend on, and those
 * that use the real queues cancel waiting work and clear the Traktor location at their end.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <functional>

#include "Harmovexia/analysisqueue/HVXTagger.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/shell/HVXSettings.h"
#include "Harmovexia/shell/preferences/HVXPreferencesViewController.h"
#include "Harmovexia/shell/preferences/tests/HVXPreferencesTestSupport.h"
#include "Harmovexia/theme/ExpansionToolTipTextField.h"
#include "Harmovexia/theme/HVXApplicationPalette.h"
#include "Harmovexia/theme/HVXFocusRing.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXSwitchButton.h"
#include "Harmovexia/theme/HVXThemeTextField.h"
#include "Harmovexia/theme/hvx8/HVX8Line.h"
#include "Harmovexia/theme/hvx8/HVX8PopupButton.h"
#include "Harmovexia/theme/hvx8/HVX8ShadowButton.h"
#include "Harmovexia/theme/hvx8/HVX8Stepper.h"
#include "Harmovexia/theme/tests/HVXBothLooks.h"
#include "Harmovexia/theme/tests/HVXCellButtonRuns.h"
#include "djexchange/HVXRekordboxDatabase.h"
#include "djexchange/HVXRekordboxQueue.h"
#include "djexchange/HVXTraktorDatabase.h"
#include "djexchange/HVXTraktorQueue.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/toolkit/HVXFeedbackController.h"
#include "platform/toolkit/HVXToolkitSending.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXCannedAnswerServer.h"
#include "tests/support/HVXImmutableFile.h"
#include "tests/support/HVXTestSupport.h"
#include "tests/support/HVXTextContrast.h"

namespace {

class HVXPreferencesPageTest : public HVXTemporaryFolderTest {
protected:
    // The program's own fonts, as the program registers them at start.
    static void SetUpTestSuite() { HVXFonts::shared().registerFolder(HVX_FONTS_FOLDER); }
    HVXPreferencesPageTest() { showPreferences(sources()); }

    // The pane made anew from the sources given, shown at its size.
    void showPreferences(const HVXPreferencesSources& given) {
        // The new pane is built before the assignment destroys the old one. Pointers taken earlier
        // with control() belong to the old pane, so a test has to look its controls up again after
        // this call.
        preferences = std::make_unique<HVXPreferencesViewController>(given);
        preferences->view()->resize(860, 560);
        preferences->view()->show();
    }

    // Stubs that keep the pane away from the real collections: both stages are 0, there is no
    // failure, and neither database is available. A test sets single members to nullptr to get the
    // real behaviour for them and keeps the rest.
    HVXPreferencesSources sources() {
        HVXPreferencesSources given;
        given.tagger = &tagger;
        given.cuePointTagger = &cuePointTagger;
        given.traktorStage = [] { return 0; };
        given.rekordboxStage = [] { return 0; };
        given.traktorFailure = [] { return std::nullopt; };
        given.rekordboxFailure = [] { return std::nullopt; };
        given.isTraktorDBAvailable = [] { return false; };
        given.isRekordboxDBAvailable = [] { return false; };
        given.reloadTraktorDB = [this](const HVXDJCollectionCompletion& completion) {
            // Answers before returning, so a test on the stubs has no reload to wait for. The
            // error is passed along on success as well; the first argument is what tells the
            // outcome.
            completion(reloadSucceeds, HVXError(HVXTagErrorDomain, 7));
        };
        given.specialEditionMessage = [] { return QString(); };
        given.feedbackController = &feedback;
        given.showFeedbackSentPanel = [this] { ++sentSheets; };
        // Records the address instead of opening it, so that following a link starts no browser or
        // mail program and the test can look at its scheme.
        given.openURL = [this](const QUrl& url) { opened.append(url); };
        return given;
    }

    void clickSection(const QString& title) { HVXClickPreferencesSection(*preferences, title); }

    template <class T>
    T* control(const QString& name) {
        // The search covers the current page alone, so clickSection has to come first. The result
        // is null when that page has no child of this type and name.
        return preferences->tabView()->currentWidget()->findChild<T*>(name);
    }

    void saveBothLooks(const QString& name) {
        HVXSaveScreenshotsInBothLooks(*preferences->view(), name);
    }

    static HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

    HVXApplicationPalette palette;
    HVXTagger tagger{false};
    HVXTagger cuePointTagger{true};
    HVXFeedbackController feedback{path("queue")};
    bool reloadSucceeds = true;
    int sentSheets = 0;
    QList<QUrl> opened;
    // Declared last and therefore destroyed first: the pane was given pointers to the taggers and
    // the feedback controller above, and closures that use this fixture.
    std::unique_ptr<HVXPreferencesViewController> preferences;
};

}  // namespace

// Goes through three sections in one run, so the order matters: the tempo part leaves the light
// look behind, and the export part needs the switch set before its status line can say that no
// collection is chosen.
TEST_F(HVXPreferencesPageTest, ADJSetsTempoRangeCollectionAndSendsFeedback) {
    EXPECT_EQ(preferences->tableView()->rowHeight(), 38);
    EXPECT_EQ(HVXPreferencesCell::titleFont().family(), "Jost");

    clickSection("Tempo");
    // The selected section's plate, in each look.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        HVXSetLookForTest(dark);
        HVXPreferencesTableView* list = preferences->tableView();
        const QRect tempo = list->visualItemRect(list->findItems("Tempo", Qt::MatchExactly)[0]);
        const QImage shown = list->viewport()->grab().toImage();
        // The sample lies near the row's top right corner, 4 pixels in and 2 down, so it reads the
        // plate's fill and not the title's letters.
        EXPECT_EQ(QColor(shown.pixel(tempo.right() - 4, tempo.top() + 2)),
                  dark ? QColor(0x21, 0x24, 0x2B) : QColor(0xEA, 0xEA, 0xEB));
    }
    // The look is global; the rest of the test starts from the light one.
    HVXSetLookForTest(false);
    defaults().setInteger(HVXTempoMinimumKey, 70);
    defaults().setInteger(HVXTempoMaximumKey, 130);
    // The expected values in these tests follow one rule: the maximum is at least twice the
    // minimum. The stored 70 and 130 break it, so setting the minimum to 70 moves the maximum to 2
    // * 70 = 140.
    preferences->setMinimumTempo(70);
    auto* minimum = control<HVXThemeTextField>("minimumTempo");
    auto* maximum = control<HVXThemeTextField>("maximumTempo");
    EXPECT_EQ(maximum->text(), "140");
    defaults().setInteger(HVXTempoMinimumKey, 80);
    defaults().setInteger(HVXTempoMaximumKey, 180);
    maximum->setFocus();
    // With everything selected, the typed digits replace the old number instead of being added to
    // it.
    maximum->selectAll();
    QTest::keyClicks(maximum, "150");
    QTest::keyClick(maximum, Qt::Key_Return);
    // The limits were 80 and 180. A maximum of 150 is below 2 * 80 = 160, so the minimum gives way
    // to 150 / 2 = 75.
    EXPECT_EQ(minimum->text(), "75");
    EXPECT_EQ(defaults().integerForKey(HVXTempoMinimumKey), 75);
    // The stepper's upper half raises the maximum by one; the minimum stays within the rule.
    auto* stepper = control<HVX8Stepper>("maximumTempoStepper");
    QTest::mouseClick(stepper, Qt::LeftButton, {}, QPoint(stepper->width() / 2, 3));
    EXPECT_EQ(maximum->text(), "151");
    EXPECT_EQ(defaults().integerForKey(HVXTempoMaximumKey), 151);
    // 2 * 75 = 150 still fits under 151, so nothing has to move.
    EXPECT_EQ(minimum->text(), "75");
    saveBothLooks("preferences-tempo");

    clickSection("Export Cue Points");
    defaults().setBool(HVXExportCuePointsToTraktorKey, true);
    auto* traktor = control<HVXSwitchButton>("traktorSwitch");
    EXPECT_TRUE(traktor->isChecked()) << "the switch shows its setting";
    // Waiting runs the event loop until the text appears, so the check holds whether the page
    // updates its status at once or later.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return control<QLabel>("collectionStatus")->text() ==
               "No Traktor collection file is chosen. No cue points are exported to Traktor.";
    }));
    QTest::mouseClick(control<QAbstractButton>("traktorChangeButton"), Qt::LeftButton);
    // The click returns while the panel is still open, which lets the test find it by name under
    // the window and operate it.
    auto* panel = preferences->view()->window()->findChild<QFileDialog*>("traktorOpenPanel");
    ASSERT_NE(panel, nullptr);
    // Without a collection to start from, the chooser opens in the home folder.
    EXPECT_EQ(panel->directory().absolutePath(), QDir(QDir::homePath()).absolutePath());
    QFile collection(path("collection.nml"));
    ASSERT_TRUE(collection.open(QIODevice::WriteOnly));
    collection.write("<NML VERSION=\"19\"><COLLECTION ENTRIES=\"0\"></COLLECTION></NML>");
    collection.close();
    QFile rekordbox(path("rekordbox.xml"));
    ASSERT_TRUE(rekordbox.open(QIODevice::WriteOnly));
    rekordbox.close();
    panel->setDirectory(folder());
    // The panel lists files through a proxy over a file system model. An index found by path
    // belongs to the source model and has to be mapped to the proxy before its flags tell what the
    // user sees.
    auto* shown = panel->proxyModel();
    auto* files = qobject_cast<QFileSystemModel*>(shown->sourceModel());
    ASSERT_NE(files, nullptr);
    const auto enabled = [&](const char* name) {
        return shown->flags(shown->mapFromSource(files->index(path(name)))) & Qt::ItemIsEnabled;
    };
    // QFileSystemModel reads a folder in the background, so the new file's entry may take a while
    // to appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return enabled("collection.nml"); }, 10000));
    // A file the proxy filtered out would map to an invalid index. This tells a file that is
    // listed but greyed out from one that is hidden.
    EXPECT_TRUE(shown->mapFromSource(files->index(path("rekordbox.xml"))).isValid()) << "listed";
    EXPECT_FALSE(enabled("rekordbox.xml")) << "greyed out";
    panel->selectFile(path("collection.nml"));
    // QFileDialog declares accept() protected, while QDialog has it public. The call is virtual,
    // so it still runs the file dialog's own version.
    static_cast<QDialog*>(panel)->accept();
    EXPECT_EQ(preferences->traktorPathField()->text(), path("collection.nml"));
    EXPECT_TRUE(traktor->isChecked());
    saveBothLooks("preferences-export");

    clickSection("Send Feedback");
    QTest::keyClicks(preferences->feedbackView(), "The key of my song is spot on");
    QTest::mouseClick(control<QAbstractButton>("sendFeedbackButton"), Qt::LeftButton);
    EXPECT_EQ(sentSheets, 1);
    HVXCannedAnswerServer server;
    // The server's address is stored after the click on Send, so the request checked below comes
    // from flushing the queue, which reports one message sent.
    defaults().setObject(HVXFeedbackServerKey, server.address() + "/feedback");
    HVXToolkitSending::setNetworkAvailable(true);
    EXPECT_EQ(feedback.flushQueuedFeedback(), 1);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests().first().body.contains("\"subject\":\"User Feedback\""));
    EXPECT_EQ(preferences->feedbackMessage(), "The key of my song is spot on")
        << "kept in the pane";
    saveBothLooks("preferences-feedback");
}

// Through the real collection reader and export queue: a chosen collection file that cannot be
// read is named in the page's status line with why, the path field shows the location chosen,
// and Change... stays usable, also while a cue edit waits to be exported. A readable choice
// clears the line.
TEST_F(HVXPreferencesPageTest, AnUnreadableCollectionIsNamedWithWhyAndCanBeChangedAtOnce) {
    // Makes the folder as well, and stops at the first step that fails. An empty file passes too:
    // 0 bytes written equals a size of 0. The file is closed when the lambda returns, before
    // anything reads it.
    const auto write = [this](const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        return QDir().mkpath(QFileInfo(file).path()) && file.open(QIODevice::WriteOnly) &&
               file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write("good/collection.nml",
                      "<NML VERSION=\"19\"><COLLECTION ENTRIES=\"0\"></COLLECTION></NML>"));
    ASSERT_TRUE(write("text/collection.nml", "My set for Saturday: warm-up, peak, closing.\n"));
    ASSERT_TRUE(write("empty/collection.nml", ""));
    ASSERT_TRUE(write("other/collection.nml",
                      "<?xml version=\"1.0\"?><DJ_PLAYLISTS Version=\"1.0.0\"><COLLECTION "
                      "Entries=\"0\"/></DJ_PLAYLISTS>"));
    // Every row's file has the same name in a folder of its own, so the expected messages differ
    // in the reason alone. The missing one is deliberately not among the files written above.
    const struct {
        const char* name;
        const char* reason;
    } unreadable[] = {
        {"text/collection.nml", "it is not well-formed XML"},
        {"empty/collection.nml", "the file is empty"},
        {"other/collection.nml", "it is not a Traktor collection (no NML element)"},
        {"missing/collection.nml", "it cannot be opened (No such file or directory)"},
    };
    HVXPreferencesSources given = sources();
    // With these four empty, the pane uses the shared Traktor queue and reader. The Rekordbox
    // stubs stay, so that program adds nothing to the status line.
    given.traktorStage = nullptr;
    given.traktorFailure = nullptr;
    given.isTraktorDBAvailable = nullptr;
    given.reloadTraktorDB = nullptr;
    showPreferences(given);
    clickSection("Export Cue Points");
    auto* status = control<QLabel>("collectionStatus");
    auto* change = control<QAbstractButton>("traktorChangeButton");
    auto* traktor = control<HVXSwitchButton>("traktorSwitch");
    ASSERT_TRUE(status && change && traktor);
    // The panel itself refuses a file that does not exist, with a message of its own: such a
    // location comes straight, as one whose file went away after it was chosen.
    const auto choose = [&](const QString& file) {
        // Checked at the start of every choice, so a button left disabled by the previous
        // unreadable file shows up here. A failed ASSERT in this lambda leaves the lambda, not the
        // test.
        EXPECT_TRUE(change->isEnabled());
        if (!QFileInfo::exists(file)) {
            preferences->traktorFileChosen(QUrl::fromLocalFile(file));
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return preferences->traktorPathField()->text() == file; }));
            return;
        }
        QTest::mouseClick(change, Qt::LeftButton);
        auto* panel = preferences->view()->window()->findChild<QFileDialog*>("traktorOpenPanel");
        ASSERT_TRUE(panel && panel->isVisible());
        panel->selectFile(file);
        static_cast<QDialog*>(panel)->accept();
        // Also waits until the panel is gone: the next choice looks for a panel by the same name
        // and could otherwise find this old one.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return preferences->traktorPathField()->text() == file &&
                   !preferences->view()->window()->findChild<QFileDialog*>("traktorOpenPanel");
        }));
    };
    // Named whether its switch is on or off: here off.
    defaults().setBool(HVXExportCuePointsToTraktorKey, false);
    defaults().setBool(HVXExportCuePointsToRekordboxKey, false);
    // Starting from a readable collection shows that the line is hidden before the first
    // unreadable file is chosen.
    choose(path("good/collection.nml"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return preferences->isTraktorDBAvailable(); }));
    EXPECT_FALSE(status->isVisible());

    const auto queue = HVXDJ::HVXTraktorQueue::sharedQueue();
    for (const bool cueEdited : {false, true}) {
        SCOPED_TRACE(cueEdited ? "after a cue edit" : "before a cue edit");
        if (cueEdited) {
            // The file chosen last in the first pass is the missing one, so this edit cannot be
            // exported and the queue settles in the waiting stage. The second pass then repeats
            // the choices with that edit pending.
            queue->setCuePoints({}, path("song.mp3"));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return queue->progress().stage == HVXDJ::HVXDJExportStageWaiting; }));
        }
        for (const auto& row : unreadable) {
            SCOPED_TRACE(row.name);
            // Started before the choice, because the reload that the choice sets off writes the
            // log line looked for below.
            testing::internal::CaptureStderr();
            choose(path(row.name));
            const QString expected =
                QStringLiteral(
                    "The Traktor collection \u201ccollection.nml\u201d cannot be read: %1.")
                    .arg(QLatin1String(row.reason));
            // The result is kept instead of asserted here, so that the capture ends first. An
            // ASSERT that returned earlier would leave stderr captured, and the next CaptureStderr
            // would fail because one is already active.
            const bool named = QTest::qWaitFor([&] { return status->text() == expected; });
            const std::string log = testing::internal::GetCapturedStderr();
            ASSERT_TRUE(named) << status->text().toStdString();
            EXPECT_TRUE(status->isVisible());
            EXPECT_NE(log.find("Error reloading database"), std::string::npos);
            EXPECT_TRUE(change->isEnabled());
            EXPECT_TRUE(traktor->isEnabled());
        }
        if (cueEdited) saveBothLooks("preferences-export-unreadable-collection");
    }
    // The queue is shared, so the pending edit is dropped, and its idle stage awaited, before a
    // readable collection gives it somewhere to go.
    queue->cancel();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return queue->progress().stage == HVXDJ::HVXDJExportStageIdle; }));
    choose(path("good/collection.nml"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text().isEmpty(); }));
    EXPECT_FALSE(status->isVisible());
    // The location outlives the test, whereas the file lies in this test's temporary folder.
    HVXDJ::HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl());
}

// After a restart with a Traktor collection that cannot be read, and with no Rekordbox collection
// chosen: each switch shows what a click stores, both ways, and the status line says why no cue
// points reach that program; an export of the library then ends with those reasons, never with
// "Finished exporting", also once both switches are off.
TEST_F(HVXPreferencesPageTest, ASwitchShowsWhatItStoresAndARunThatSavedNothingSaysWhy) {
    QFile unreadable(path("Traktor/collection.nml"));
    ASSERT_TRUE(QDir().mkpath(path("Traktor")) && unreadable.open(QIODevice::WriteOnly));
    unreadable.write("My set for Saturday: warm-up, peak, closing.\n");
    unreadable.close();
    HVXDJ::HVXTraktorDatabase::setUserTraktorDatabaseFileURL(
        QUrl::fromLocalFile(unreadable.fileName()));
    HVXDJ::HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(QUrl());
    // As after a restart: the collection read is the one chosen, whatever an earlier test read.
    std::optional<bool> read;
    HVXTag::reloadTraktorDBWithCompletionBlock(
        [&](bool success, const HVXError&) { read = success; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.has_value(); }));
    ASSERT_FALSE(*read);
    ASSERT_FALSE(HVXTag::isTraktorDBAvailable());
    // All three start off, so the first click on each of the two switches below turns it on.
    // Serato then stays off, which leaves the run just the two programs that cannot take the cue
    // points.
    for (const QString& key : {HVXExportCuePointsToSeratoKey, HVXExportCuePointsToTraktorKey,
                               HVXExportCuePointsToRekordboxKey})
        defaults().setBool(key, false);
    // The library the export runs over: one song with its file.
    auto library = std::make_shared<HVXDatabase>(QUrl::fromLocalFile(path("Library.hvxdb")));
    const std::string song = path("Warm-up.mp3").toStdString();
    ASSERT_FALSE(HVXWriteAudioFixture(song, HVXSignal{}, HVXFixtureFormat::Mp3Cbr).empty());
    // Path and save come before the tagger is given the library, so the run finds exactly one
    // song, which the progress text "Processing file 1 / 1" confirms later.
    library->newLibrarySong()->setPath(QString::fromStdString(song));
    ASSERT_TRUE(library->save(nullptr));
    HVXTagger exporter(true, library);

    HVXPreferencesSources given = sources();
    // Replaces the fixture's tagger with the one that works on this library; the Re-export button
    // runs it.
    given.cuePointTagger = &exporter;
    given.traktorStage = nullptr;
    given.rekordboxStage = nullptr;
    given.traktorFailure = nullptr;
    given.rekordboxFailure = nullptr;
    given.isTraktorDBAvailable = nullptr;
    given.isRekordboxDBAvailable = nullptr;
    given.reloadTraktorDB = nullptr;
    showPreferences(given);
    clickSection("Export Cue Points");
    auto* status = control<QLabel>("collectionStatus");
    auto* progress = control<QLabel>("reExportProgress");
    ASSERT_TRUE(status && progress);
    // Just the end of the Traktor message, because its beginning names the file and the reason.
    // Both strings are therefore looked for with contains.
    const QString traktorReason = "No cue points are exported to Traktor.";
    const QString rekordboxReason =
        "No Rekordbox collection file is chosen. No cue points are exported to Rekordbox.";
    const auto click = [](QAbstractButton* box) {
        // By default a simulated click lands in the widget's centre. A point near the left edge
        // stays on the switch even when the layout makes the widget wide.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    };
    const struct {
        const char* name;
        QString key;
        QString reason;
    } rows[] = {
        {"traktorSwitch", HVXExportCuePointsToTraktorKey, traktorReason},
        {"rekordboxSwitch", HVXExportCuePointsToRekordboxKey, rekordboxReason},
    };
    // The unreadable file is named, its switch off, once the page has learnt why.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return status->text().startsWith(
            "The Traktor collection \u201ccollection.nml\u201d cannot");
    })) << status->text().toStdString();
    EXPECT_TRUE(status->isVisible());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* box = control<HVXSwitchButton>(row.name);
        ASSERT_TRUE(box && box->isEnabled());
        // Three clicks from off: on, off, on. They check both directions and leave both switches
        // on, as the export below needs.
        for (const bool on : {true, false, true}) {
            click(box);
            EXPECT_EQ(box->isChecked(), on);
            EXPECT_EQ(defaults().boolForKey(row.key), on);
            // The reason is shown exactly while the switch is on: a program that is switched off
            // has nothing to explain.
            EXPECT_EQ(status->text().contains(row.reason), on) << status->text().toStdString();
        }
    }

    QStringList lines;
    // Collects the text at each change, since a line that was shown for a moment and then replaced
    // would be missed by looking at the final text alone. It is connected before the click so that
    // the first change counts too.
    QObject::connect(preferences.get(), &HVXPreferencesViewController::cuePointExportChanged,
                     progress, [&] { lines.append(progress->text()); });
    QTest::mouseClick(control<QAbstractButton>("reExportButton"), Qt::LeftButton);
    const auto queue = HVXDJ::HVXTraktorQueue::sharedQueue();
    const auto rekordboxQueue = HVXDJ::HVXRekordboxQueue::sharedQueue();
    // The Traktor export waits for a collection it can read; the Rekordbox one had nowhere to go.
    const QString traktorFailure =
        "The Traktor collection \u201ccollection.nml\u201d cannot be read: it is not well-formed "
        "XML. Cue points wait to be exported to Traktor and are tried again every few minutes.";
    const QString rekordboxFailure =
        "No Rekordbox collection file is chosen. The cue points waiting for Rekordbox were not "
        "exported.";
    const QString reasons = traktorFailure + "\n" + rekordboxFailure;
    // Both conditions are needed: the tagger may have gone through its songs before the queues
    // have reported their failures.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !exporter.isRunning() && progress->text() == reasons; }, 60000))
        << progress->text().toStdString();
    EXPECT_EQ(status->text(), reasons);
    // Both switches were on, so these clicks turn them off. The text describes a run that is
    // already over and must not change with them.
    for (const auto& row : rows) {
        click(control<HVXSwitchButton>(row.name));
        EXPECT_EQ(progress->text(), reasons) << "switched off: " << row.name;
    }
    EXPECT_TRUE(lines.contains(QStringLiteral("Processing file 1 / 1")))
        << lines.join('|').toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("Finished exporting")))
        << lines.join('|').toStdString();
    for (const char* name : {"traktorChangeButton", "rekordboxChangeButton"})
        EXPECT_TRUE(control<QAbstractButton>(name)->isEnabled()) << name;
    saveBothLooks("preferences-export-nothing-saved");

    queue->cancel();
    rekordboxQueue->cancel();
    // lastFailure is awaited as well as the idle stage, because both queues are shared and a
    // failure kept there would be reported to the next pane that asks them.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return queue->progress().stage == HVXDJ::HVXDJExportStageIdle && !queue->lastFailure() &&
               !rekordboxQueue->lastFailure();
    }));
    HVXDJ::HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl());
}

// A collection file that cannot be written (immutable: not even root replaces it) and three cue
// edits: the page names the file and why, its switch and Change... buttons stay usable while the
// retry waits, and no switch turns that run into "Finished exporting"; the retry that saves does.
TEST_F(HVXPreferencesPageTest, AnUnwritableCollectionIsNamedWithWhyAndLocksNothing) {
    const QString song = path("Warm-up.mp3");
    const QString collection = path("Traktor/collection.nml");
    ASSERT_TRUE(QDir().mkpath(path("Traktor")));
    {
        // The inner scope closes the file, so all bytes are on disk before the collection is read
        // and made immutable.
        QFile file(collection);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The entry has to name the very song that is edited below. A location puts "/:" before
        // each folder and at the end, so the folder /tmp/a becomes "/:tmp/:a/:".
        file.write(QStringLiteral("<NML VERSION=\"19\"><COLLECTION ENTRIES=\"1\"><ENTRY "
                                  "MODIFIED_DATE=\"2020/1/1\" MODIFIED_TIME=\"0\"><LOCATION "
                                  "DIR=\"%1\" FILE=\"Warm-up.mp3\"/></ENTRY></COLLECTION></NML>")
                       .arg("/:" + folder().split(u'/', Qt::SkipEmptyParts).join("/:") + "/:")
                       .toUtf8());
    }
    HVXDJ::HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl::fromLocalFile(collection));
    const auto queue = HVXDJ::HVXTraktorQueue::sharedQueue();
    std::optional<bool> read;
    // Read successfully first, so that the failures that follow can come only from saving.
    queue->reload([&](bool success, const HVXError&) { read = success; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.has_value(); }));
    ASSERT_TRUE(*read);
    // Held in an optional so that the protection can be lifted in the middle of the test with
    // reset(), ahead of the retry.
    std::optional<HVXImmutableFile> immutable;
    immutable.emplace(collection);
    if (!immutable->isSet()) GTEST_SKIP() << "this machine cannot make a file immutable";
    defaults().setBool(HVXExportCuePointsToTraktorKey, true);
    defaults().setBool(HVXExportCuePointsToRekordboxKey, false);

    HVXPreferencesSources given = sources();
    given.traktorStage = nullptr;
    given.traktorFailure = nullptr;
    given.isTraktorDBAvailable = nullptr;
    given.reloadTraktorDB = nullptr;
    showPreferences(given);
    clickSection("Export Cue Points");
    auto* status = control<QLabel>("collectionStatus");
    auto* progress = control<QLabel>("reExportProgress");
    auto* traktor = control<HVXSwitchButton>("traktorSwitch");
    ASSERT_TRUE(status && progress && traktor);
    QStringList lines;
    QObject::connect(preferences.get(), &HVXPreferencesViewController::cuePointExportChanged,
                     progress, [&] { lines.append(progress->text()); });

    // Three cue edits, each saved at once as the song editor saves them.
    int saves = 0;
    // The first argument differs each time, so no edit repeats the one before. The counter goes up
    // when a save has answered, whatever the outcome.
    for (int edit = 1; edit <= 3; ++edit) {
        queue->setCuePoints(HVXMakeCuePointList({HVXTagCuePoint(edit, "Drop")}), song);
        HVXTag::saveTraktorDBWithCompletionBlock([&saves](bool, const HVXError&) { ++saves; });
    }
    const QString reason = "The Traktor collection \u201ccollection.nml\u201d cannot be saved: ";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The run has settled when all three saves have answered, the queue is waiting for its
            // retry, and both labels carry the same message. Any one of these alone could hold too
            // early.
            return saves == 3 && status->text().startsWith(reason) &&
                   queue->progress().stage == HVXDJ::HVXDJExportStageWaiting &&
                   progress->text() == status->text();
        },
        10000))
        << status->text().toStdString();
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(status->text().endsWith(
        "Cue points wait to be exported to Traktor and are tried again every few minutes."));
    EXPECT_TRUE(traktor->isEnabled());
    saveBothLooks("preferences-export-unwritable-collection");
    for (const char* name : {"traktorChangeButton", "rekordboxChangeButton"}) {
        SCOPED_TRACE(name);
        auto* change = control<QAbstractButton>(name);
        ASSERT_TRUE(change->isEnabled());
        QTest::mouseClick(change, Qt::LeftButton);
        // Searched without a name, so the same lines serve the panel of either button.
        auto* panel = preferences->view()->window()->findChild<QFileDialog*>();
        ASSERT_TRUE(panel && panel->isVisible());
        panel->reject();
        // The closed panel has to be gone before the next button is tried, or the unnamed search
        // above could find it again.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !preferences->view()->window()->findChild<QFileDialog*>(); }));
    }
    // Whatever the switches say, that run delivered nothing.
    for (const bool on : {false, true}) {
        QTest::mouseClick(traktor, Qt::LeftButton, {}, QPoint(8, traktor->height() / 2));
        EXPECT_EQ(defaults().boolForKey(HVXExportCuePointsToTraktorKey), on);
        EXPECT_TRUE(progress->text().startsWith(reason)) << progress->text().toStdString();
    }
    EXPECT_FALSE(lines.contains(QStringLiteral("Finished exporting")))
        << lines.join('|').toStdString();

    // The retry once the file can be written again.
    immutable.reset();
    // Asking for a save starts the retry now; the queue's own next attempt could be minutes away.
    HVXTag::saveTraktorDBWithCompletionBlock([](bool, const HVXError&) {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress->text() == "Finished exporting"; }, 10000))
        << progress->text().toStdString();
    EXPECT_TRUE(status->text().isEmpty());
    HVXDJ::HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl());
}

// Stores a text, a number that is too high and one that is too low straight into the setting, past
// the field's own checks. After each, the field must show something from 60 to 100 and still
// accept a new value.
TEST_F(HVXPreferencesPageTest, StoredTemposOutOfRangeShowWithinTheLimits) {
    clickSection("Tempo");
    auto* minimum = control<HVXThemeTextField>("minimumTempo");
    for (const QVariant& stored : {QVariant("abc"), QVariant(500), QVariant(-3)}) {
        SCOPED_TRACE(stored.toString().toStdString());
        defaults().setObject(HVXTempoMinimumKey, stored);
        EXPECT_GE(minimum->text().toInt(), 60);
        EXPECT_LE(minimum->text().toInt(), 100);
        // Put back in every round, since the commit below raises it. Typing 85 then needs a
        // maximum of 2 * 85 = 170, which is more than 130.
        defaults().setInteger(HVXTempoMaximumKey, 130);
        minimum->setFocus();
        minimum->selectAll();
        QTest::keyClicks(minimum, "85");
        QTest::keyClick(minimum, Qt::Key_Return);
        EXPECT_EQ(control<HVXThemeTextField>("maximumTempo")->text(), "170")
            << "the range rule still holds";
    }
}

// A tempo field stores nothing while it is typed into, only when it is committed; what it cannot
// take leaves both limits as they were, and the page says why, naming the typed text and the
// value kept. A value it takes clears the message; one that moves the other limit says so.
TEST_F(HVXPreferencesPageTest, TempoFieldsStoreWhenCommittedAndRefuseWhatTheyCannotTake) {
    clickSection("Tempo");
    defaults().setInteger(HVXTempoMinimumKey, 70);
    defaults().setInteger(HVXTempoMaximumKey, 140);
    auto* minimum = control<HVXThemeTextField>("minimumTempo");
    auto* maximum = control<HVXThemeTextField>("maximumTempo");
    auto* message = control<QLabel>("tempoMessage");
    ASSERT_TRUE(minimum && maximum && message);
    EXPECT_FALSE(message->isVisible());
    // Checks both limits together, so a refused entry in one field cannot pass if it moved the
    // other.
    const auto expectStored = [](int low, int high) {
        EXPECT_EQ(defaults().integerForKey(HVXTempoMinimumKey), low);
        EXPECT_EQ(defaults().integerForKey(HVXTempoMaximumKey), high);
    };
    // Backspace clears the field before the typing. Without it the empty rows would send no key at
    // all and leave the old number in place.
    const auto type = [](HVXThemeTextField* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    };
    // Return commits; so do Tab and a click on the other field, which take the focus away.
    preferences->view()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(preferences->view()));
    // The third entry clicks whichever field is not being edited, so it serves both fields.
    const std::function<void(HVXThemeTextField*)> commits[] = {
        [](HVXThemeTextField* field) { QTest::keyClick(field, Qt::Key_Return); },
        [](HVXThemeTextField* field) { QTest::keyClick(field, Qt::Key_Tab); },
        [&](HVXThemeTextField* field) {
            QTest::mouseClick(field == minimum ? maximum : minimum, Qt::LeftButton);
            ASSERT_FALSE(field->hasFocus());
        },
    };
    // kept is the number the field must return to: 70 for the minimum and 140 for the maximum, the
    // values stored at the start.
    const struct {
        HVXThemeTextField* field;
        const char* typed;
        const char* kept;
    } cases[] = {
        {minimum, "1000", "70"},  {minimum, "0", "70"},     {minimum, "slow", "70"},
        {minimum, "-80", "70"},   {minimum, "", "70"},      {minimum, "250", "70"},
        {maximum, "250", "140"},  {maximum, "1000", "140"}, {maximum, "fast", "140"},
        {maximum, "-140", "140"}, {maximum, "", "140"},
    };
    int commit = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.typed);
        type(row.field, row.typed);
        expectStored(70, 140);  // nothing half-typed is stored
        // Takes the three ways in turn: "1000" is committed with Return, "0" with Tab, "slow" with
        // a click, "-80" with Return again. Six rows for the minimum and five for the maximum give
        // each field every way at least once.
        commits[commit++ % std::size(commits)](row.field);
        expectStored(70, 140);
        EXPECT_EQ(row.field->text(), row.kept);
        EXPECT_TRUE(message->isVisible());
        // An empty text has no quotation to show, so its message begins differently. For "slow"
        // the line must contain "slow" in quotes followed by "was not stored", and further on
        // "stays 70".
        const QString refused =
            *row.typed ? QStringLiteral("\"%1\"").arg(row.typed) : QStringLiteral("An empty field");
        EXPECT_TRUE(message->text().contains(refused + QStringLiteral(" was not stored")))
            << message->text().toStdString();
        EXPECT_TRUE(message->text().contains(QStringLiteral("stays %1").arg(row.kept)));
    }
    saveBothLooks("preferences-tempo-refused");

    // 150 is at least 2 * 70 = 140, so the minimum stays where it is, and with nothing to report
    // the message from the last refusal disappears.
    type(maximum, "150");
    QTest::keyClick(maximum, Qt::Key_Tab);
    expectStored(70, 150);
    EXPECT_EQ(maximum->text(), "150");
    EXPECT_FALSE(message->isVisible());

    // Here the other limit has to move: 2 * 90 = 180 is more than the stored 150. The entry is
    // accepted, yet the message appears to tell of the second change.
    type(minimum, "90");
    QTest::keyClick(minimum, Qt::Key_Return);
    expectStored(90, 180);
    EXPECT_EQ(maximum->text(), "180");
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().contains("Maximum tempo is now 180"))
        << message->text().toStdString();
}

// The feedback page's links are Tab stops like its buttons: Tab from the message reaches the
// first, which wears the focus ring, and Return or Space opens what a click opens.
TEST_F(HVXPreferencesPageTest, TheFeedbackLinksWorkFromTheKeyboard) {
    clickSection("Send Feedback");
    // Without an active window the link would not get the focus from Tab, and the ring would not
    // be painted.
    preferences->view()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(preferences->view()));
    auto* message = control<QWidget>("feedbackView");
    auto* contact = control<ActionTextField>("contactUsLink");
    auto* policy = control<ActionTextField>("privacyPolicyLink");
    ASSERT_TRUE(message && contact && policy);
    message->setFocus(Qt::TabFocusReason);
    // Also shows that the message view passes Tab on instead of taking it as a typed character.
    QTest::keyClick(message, Qt::Key_Tab);
    ASSERT_TRUE(contact->hasFocus());
    const QImage shown = contact->grab().toImage();
    // The middle of the top edge, where the ring runs along the link's border.
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, 0), HVXFocusRing::color());
    QTest::keyClick(contact, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().scheme(), "mailto");
    // Return was tried on the first link; Space is tried on the second. The list of opened
    // addresses must grow by one for each key.
    policy->setFocus(Qt::TabFocusReason);
    QTest::keyClick(policy, Qt::Key_Space);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened.last().scheme().startsWith("http"));
}

// Turns the switch on once per row, answers the warning that follows, and checks that the stored
// setting and the switch agree. Return counts as declining because warningButton1 is the default
// button.
TEST_F(HVXPreferencesPageTest, OnlyTheRenameWarningsKeepButtonLeavesRenamingOn) {
    clickSection("Rename Files");
    auto* rename = control<HVXSwitchButton>("renameSwitch");
    // Looks the button up when called, so the answers can be written down before any sheet is
    // open.
    const auto button = [this](const char* name) {
        return preferences->warningWindow()->findChild<QPushButton*>(name);
    };
    const struct {
        const char* answer;
        std::function<void(QWidget&)> give;
        bool renaming;
    } rows[] = {
        {"Don't Rename",
         [&](QWidget&) { QTest::mouseClick(button("warningButton1"), Qt::LeftButton); }, false},
        {"Escape", [](QWidget& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }, false},
        {"Return", [](QWidget& sheet) { QTest::keyClick(&sheet, Qt::Key_Return); }, false},
        {"closing the sheet", [](QWidget& sheet) { sheet.close(); }, false},
        {"Rename Files",
         [&](QWidget&) { QTest::mouseClick(button("warningButton2"), Qt::LeftButton); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        // Puts the setting, and with it the switch, back to off, so that the click turns renaming
        // on and brings up the warning in every row.
        defaults().setBool(HVXAutomaticallyRenameFilesKey, false);
        QTest::mouseClick(rename, Qt::LeftButton, {}, QPoint(8, rename->height() / 2));
        QWidget& sheet = *preferences->warningWindow();
        // The answer is sent once the sheet is on screen, as a user would give it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        EXPECT_TRUE(button("warningButton1")->isDefault());
        row.give(sheet);
        EXPECT_EQ(defaults().boolForKey(HVXAutomaticallyRenameFilesKey), row.renaming);
        EXPECT_EQ(rename->isChecked(), row.renaming);
        EXPECT_FALSE(sheet.isVisible());
    }
}

// Changes the settings through their controls, reads the stored file with a second defaults
// object, and compares the two. The comparison follows the keys that were seen to change, so a new
// control is covered without being listed here.
TEST_F(HVXPreferencesPageTest, EveryChoiceReadsBackTheSameAfterARestart) {
    HVXSettings::initialize();
    // Every control of every section set away from what it shows, as a user would.
    QSet<QString> written;
    const auto connection = QObject::connect(&defaults(), &HVXUserDefaults::valueForKeyChanged,
                                             [&](const QString& key) { written.insert(key); });
    HVXChangeEveryPreference(*preferences);
    // The lambda refers to the local set, so the link to the longer-lived defaults is cut once the
    // changes are made.
    QObject::disconnect(connection);
    // The second object reads the file, so everything has to be written out first.
    ASSERT_TRUE(defaults().synchronize());
    // Guards against an empty pass: if the controls had written nothing, the comparison loop below
    // would have nothing to check and would succeed.
    for (const QString& key :
         {HVXKeyViewOptionKey, HVXTempoMinimumKey, HVXAutomaticallyRenameFilesKey,
          HVXFileRenamingFormatKey, HVXTempoPrecisionKey, HVXAutoplayOptionKey})
        EXPECT_TRUE(written.contains(key)) << key.toStdString() << " has a control";

    // The next start reads the same file.
    QFile resource(HVXSettings::kDefaultsResource);
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    // Has to be the file that the shared defaults write; with another path the comparison would be
    // made against values that were not saved there.
    HVXUserDefaults restarted(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        "/Harmovexia/Harmovexia.ini");
    // Start-up preparation runs on the second object as well, so a stored choice that it replaced
    // would show as a difference.
    HVXSettings::prepare(restarted, resource.readAll(), false);
    for (const QString& key : written) {
        SCOPED_TRACE(key.toStdString());
        // Compared as text, because a number or bool may come back from an INI file as a string:
        // 70 and "70" count as equal.
        EXPECT_EQ(restarted.valueForKey(key).toString(), defaults().valueForKey(key).toString());
    }

    // The pane made anew shows each list at its stored choice, the choice's title drawn.
    showPreferences(sources());
    HVXPreferencesTableView* list = preferences->tableView();
    for (int row = 0; row < list->count(); ++row) {
        clickSection(list->item(row)->text());
        for (HVX8PopupButton* box :
             preferences->tabView()->currentWidget()->findChildren<HVX8PopupButton*>()) {
            // A disabled pop-up cannot be changed by a user, so it need not stand at the choice
            // expected below.
            if (!box->isEnabled()) continue;
            SCOPED_TRACE(box->currentText().toStdString());
            // The last item is the one each enabled pop-up is expected to have been set to before
            // the restart.
            EXPECT_EQ(box->currentIndex(), box->count() - 1);
            // Grabbing paints the box, so the cell's title compared next is the one that was
            // drawn.
            box->grab();
            EXPECT_EQ(box->cell().title().toStdString(), box->currentText().toStdString());
        }
    }
}

// Every page is made of the themed controls, laid out in sections, and reads at 4.5:1 or more in
// both looks (the cell buttons' titles included).
TEST_F(HVXPreferencesPageTest, EveryPageIsBuiltFromThemedControlsAndReadsInBothLooks) {
    HVXPreferencesTableView* list = preferences->tableView();
    // One row per section: holds looks for the controls that the page must have, and what names
    // them when it fails. Where a size is compared, adding a control to that page also means
    // changing its row.
    const struct {
        const char* section;
        std::function<bool(QWidget&)> holds;
        const char* what;
    } rows[] = {
        {"Send Feedback",
         [](QWidget& page) {
             return page.findChild<HVXThemeTextView*>("feedbackView") &&
                    page.findChild<HVX8ShadowButton*>("sendFeedbackButton") &&
                    page.findChild<ActionTextField*>("privacyPolicyLink") &&
                    page.findChild<HVXSwitchButton*>();
         },
         "text view, send button, links, switch"},
        {"Update Tags",
         [](QWidget& page) {
             return page.findChildren<HVXSwitchButton*>().size() == 5 &&
                    page.findChildren<HVX8PopupButton*>().size() == 2 &&
                    page.findChild<HVX8ShadowButton*>("retagButton");
         },
         "five switches, two pop-ups, the re-tag button"},
        {"Export Cue Points",
         [](QWidget& page) {
             return page.findChildren<HVXSwitchButton*>().size() == 4 &&
                    page.findChildren<HVXThemeTextField*>().size() == 2 &&
                    page.findChild<HVX8ShadowButton*>("reExportButton");
         },
         "four switches, two path fields, the export button"},
        {"Rename Files",
         [](QWidget& page) {
             return page.findChild<HVXSwitchButton*>("renameSwitch") &&
                    page.findChild<HVX8PopupButton*>();
         },
         "switch and format pop-up"},
        {"Key Notation",
         [](QWidget& page) {
             return page.findChild<HVX8PopupButton*>() && page.findChild<HVXSwitchButton*>();
         },
         "pop-up and switch"},
        {"Tempo",
         [](QWidget& page) {
             return page.findChildren<HVXThemeTextField*>().size() == 2 &&
                    page.findChildren<HVX8Stepper*>().size() == 2;
         },
         "two fields with steppers"},
        {"Audio Player",
         [](QWidget& page) {
             return page.findChild<HVX8PopupButton*>() && page.findChild<HVXSwitchButton*>();
         },
         "pop-up and switch"},
        {"Display Options",
         [](QWidget& page) { return page.findChildren<HVXSwitchButton*>().size() == 6; },
         "six switches"},
        {"About",
         [](QWidget& page) { return page.findChildren<ExpansionToolTipTextField*>().size() == 2; },
         "version and copyright fields"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.section);
        clickSection(row.section);
        QWidget& page = *preferences->tabView()->currentWidget();
        EXPECT_TRUE(row.holds(page)) << row.what;
        EXPECT_GE(page.findChildren<HVX8Line*>().size(), 1u) << "the heading's line";
        // findChildren matches derived classes too, so these three lines rule out plain Qt check
        // boxes, spin boxes and push buttons together with anything built on them.
        EXPECT_TRUE(page.findChildren<QCheckBox*>().isEmpty());
        EXPECT_TRUE(page.findChildren<QSpinBox*>().isEmpty());
        EXPECT_TRUE(page.findChildren<QPushButton*>().isEmpty());
        // The themed pop-up is itself a QComboBox, so such boxes are allowed here as long as the
        // cast succeeds. The line edits below follow the same pattern.
        for (QComboBox* box : page.findChildren<QComboBox*>())
            EXPECT_TRUE(qobject_cast<HVX8PopupButton*>(box));
        for (QLineEdit* field : page.findChildren<QLineEdit*>())
            EXPECT_TRUE(qobject_cast<HVXThemeTextField*>(field));
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            HVXSetLookForTest(dark);
            QWidget& view = *preferences->view();
            const QStringList low = HVXLowContrastRuns(view, HVXCellButtonRuns(view));
            EXPECT_TRUE(low.isEmpty()) << low.join('\n').toStdString();
            // The section's title becomes part of the name: "Send Feedback" in the dark look is
            // saved as preferences-send-feedback-dark.
            HVXSaveScreenshot(view,
                              QStringLiteral("preferences-%1-%2")
                                  .arg(QString::fromLatin1(row.section).toLower().replace(' ', '-'),
                                       dark ? "dark" : "light"));
        }
        HVXSetLookForTest(false);
    }
    // Fails when a section is added to the list without a row above, so that no page goes
    // unchecked.
    EXPECT_EQ(list->count(), int(std::size(rows)));
}
