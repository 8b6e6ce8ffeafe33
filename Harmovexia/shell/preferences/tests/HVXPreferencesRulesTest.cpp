/*
 * Checks the text, switch states and limits that HVXPreferencesViewController derives from
 * settings, queue stages and recorded failures. The fixture owns the state and hands the
 * controller pointers and callbacks into it, so a test changes a setting or a field and then asks
 * the same controller again. The tests are mostly tables of rows run in order against one
 * controller. In the export tables that order matters, because "Finished exporting" is expected
 * only after an earlier row has shown a queue at work or waiting.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "Harmovexia/analysisqueue/HVXTagger.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/shell/preferences/HVXPreferencesViewController.h"
#include "djexchange/HVXRekordboxDatabase.h"
#include "djexchange/HVXTraktorDatabase.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// An analysis controller as the page sees it: one observable flag.
class FakeAnalysis : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY isAnalyzingChanged)
public:
    bool isAnalyzing() const { return analyzing; }
    void setAnalyzing(bool value) {
        // The flag is stored before the signal goes out, so a directly connected slot that calls
        // isAnalyzing() reads the new value. The signal is sent even when the value has not
        // changed.
        analyzing = value;
        emit isAnalyzingChanged();
    }
    bool analyzing = false;
signals:
    void isAnalyzingChanged();
};

class HVXPreferencesRulesTest : public HVXTemporaryFolderTest {
protected:
    // Builds the set of inputs a controller needs from the fixture's own members. A test may
    // replace or add callbacks on the returned copy before constructing its controller, as the
    // export tests do for the collection databases.
    HVXPreferencesSources sources(QString specialEdition = {}) {
        HVXPreferencesSources sources;
        // These are addresses of fixture members. They stay valid because each controller is a
        // local of a test body and is destroyed before the fixture.
        sources.defaults = &defaults;
        sources.analysisController = &analysis;
        sources.tagger = &tagger;
        sources.cuePointTagger = &cuePointTagger;
        // Capturing this makes the four stage and failure callbacks read the fields at the time of
        // the call, so a row's assignments reach a controller that already exists.
        sources.traktorStage = [this] { return traktorStage; };
        sources.rekordboxStage = [this] { return rekordboxStage; };
        sources.traktorFailure = [this] { return traktorFailure; };
        sources.rekordboxFailure = [this] { return rekordboxFailure; };
        // The message is captured by value because the parameter is gone by the time the
        // controller calls this.
        sources.specialEditionMessage = [specialEdition] { return specialEdition; };
        return sources;
    }

    // The settings live in the test's temporary folder, which the base class provides, so values
    // written by a test do not touch real preferences.
    HVXUserDefaults defaults{path("settings.ini")};
    FakeAnalysis analysis;
    HVXTagger tagger{false};
    HVXTagger cuePointTagger{true};
    // The expected lines below give the stages their meaning: 0 is idle, 1 waits, 2 loads and 4
    // saves.
    int traktorStage = 0;
    int rekordboxStage = 0;
    // An empty optional means that no failed export is on record for that collection.
    std::optional<HVXDJ::HVXDJExportFailure> traktorFailure;
    std::optional<HVXDJ::HVXDJExportFailure> rekordboxFailure;
};

}  // namespace

TEST_F(HVXPreferencesRulesTest, TheTempoRangeKeepsTheMaximumAtTwiceTheMinimum) {
    struct Row {
        int minimum, maximum;
        bool setMinimum;
        int value;
        int expectedMinimum, expectedMaximum;
    };
    // The limit that was not set gives way. Setting the minimum to 70 lifts the maximum from 130
    // to 140, even though the minimum was 70 already. Setting the maximum to 121 lowers the
    // minimum from 70 to 60, since half of 121 is rounded down. With 100 and 200 the maximum is
    // exactly twice the minimum and stays.
    const Row rows[] = {
        {70, 130, true, 70, 70, 140},
        {80, 180, false, 150, 75, 150},
        {70, 180, false, 121, 60, 121},
        {60, 200, true, 100, 100, 200},
    };
    HVXPreferencesViewController preferences(sources());
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 to %2").arg(row.minimum).arg(row.maximum).toStdString());
        // Both limits are written straight to the settings first, so a row does not depend on what
        // the previous one left.
        defaults.setInteger(HVXTempoMinimumKey, row.minimum);
        defaults.setInteger(HVXTempoMaximumKey, row.maximum);
        if (row.setMinimum)
            preferences.setMinimumTempo(row.value);
        else
            preferences.setMaximumTempo(row.value);
        EXPECT_EQ(preferences.minimumTempo(), row.expectedMinimum);
        EXPECT_EQ(preferences.maximumTempo(), row.expectedMaximum);
    }
}

TEST_F(HVXPreferencesRulesTest, SectionsFollowTheSpecialEditionAndTheSupportKey) {
    HVXPreferencesViewController plain(sources());
    EXPECT_EQ(plain.categories().size(), 9);
    EXPECT_EQ(plain.categories().first(), "Send Feedback");
    EXPECT_EQ(plain.categories().last(), "About");

    HVXPreferencesViewController special(sources(QStringLiteral("For our friends")));
    // The edition message and the support flag together bring the list from 9 sections to 11, with
    // one new entry at each end.
    special.setShowsSupportSection(true);
    const QStringList categories = special.categories();
    EXPECT_EQ(categories.size(), 11);
    EXPECT_EQ(categories.first(), "Special Edition");
    EXPECT_EQ(categories.at(6), "Tempo");
    EXPECT_EQ(categories.last(), "Debug");
    special.setSelectedSection(6);
    EXPECT_EQ(special.currentPage(), "Personalize\\Tempo");
    // With no row selected, the page path is the bare "Personalize", without a section after the
    // backslash.
    special.setSelectedSection(-1);
    EXPECT_EQ(special.currentPage(), "Personalize");
    // An identifier that matches no section must not select a row.
    special.selectSectionWithIdentifier(QStringLiteral("Nowhere"));
    EXPECT_EQ(special.selectedSection(), -1);
}

TEST_F(HVXPreferencesRulesTest, RetaggingNeedsATagSettingAndNoAnalysis) {
    HVXPreferencesViewController preferences(sources());
    // All four tag settings are switched off explicitly, so the result does not rest on their
    // default values; a single one switched on is then enough.
    for (const QString& key : {HVXWritesID3TagKey, HVXWritesID3KeyFieldKey,
                               HVXWritesID3TempoFieldKey, HVXWritesEnergyGroupingFieldKey})
        defaults.setBool(key, false);
    EXPECT_FALSE(preferences.canRetag());
    defaults.setBool(HVXWritesID3TempoFieldKey, true);
    EXPECT_TRUE(preferences.canRetag());
    analysis.setAnalyzing(true);
    EXPECT_FALSE(preferences.canRetag());
    EXPECT_FALSE(preferences.canEditTaggingOptions());
    EXPECT_EQ(preferences.retagButtonTitle(), "RE-TAG EXISTING FILES");
    // The pair is files done and files in total, so 10 - 3 leaves 7. Nothing is shown once none
    // remain or when no run is active.
    EXPECT_EQ(HVXPreferencesViewController::retagProgressTitle(true, {3, 10}), "remaining: 7");
    EXPECT_EQ(HVXPreferencesViewController::retagProgressTitle(true, {10, 10}), "");
    EXPECT_EQ(HVXPreferencesViewController::retagProgressTitle(false, {3, 10}), "");
}

TEST_F(HVXPreferencesRulesTest, TheExportProgressLineNamesTheBusyCollection) {
    struct Row {
        int traktorStage;
        bool traktorOn;
        int rekordboxStage;
        bool rekordboxOn;
        const char* line;
    };
    // The first and fifth rows have the same input but differ in result, because by the fifth the
    // controller has seen a busy export. Traktor is named first when both are loading, and a
    // collection that is switched off is passed over even if its stage is busy.
    const Row rows[] = {
        {0, true, 0, true, ""},
        {2, true, 0, true, "Loading Traktor cue points"},
        {2, false, 4, true, "Saving Rekordbox cue points"},
        {2, true, 1, true, "Loading Traktor cue points"},
        {0, true, 0, true, "Finished exporting"},
        {3, false, 3, false, "Finished exporting"},
    };
    HVXPreferencesSources given = sources();
    given.isTraktorDBAvailable = [] { return true; };
    given.isRekordboxDBAvailable = [] { return true; };
    HVXPreferencesViewController preferences(given);
    preferences.checkCollectionAvailability();
    // qWaitFor keeps the event loop running for up to five seconds, so an availability result that
    // is delivered later can still arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preferences.isRekordboxDBAvailable(); }, 5000));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        traktorStage = row.traktorStage;
        rekordboxStage = row.rekordboxStage;
        defaults.setBool(HVXExportCuePointsToTraktorKey, row.traktorOn);
        defaults.setBool(HVXExportCuePointsToRekordboxKey, row.rekordboxOn);
        EXPECT_EQ(preferences.reExportCuePointsProgressTitle(), row.line);
    }
    // Rekordbox also still stands at stage 3 with its switch off from the last row, so the lock
    // follows the stages and not the switches.
    traktorStage = 2;
    defaults.setBool(HVXExportCuePointsToTraktorKey, false);
    EXPECT_FALSE(preferences.canEditCuePointOptions()) << "a busy queue locks the options";
    EXPECT_EQ(preferences.reExportCuePointsButtonTitle(), "EXPORT CUE POINTS FOR EXISTING FILES");
    // The count done starts at zero while the title counts from one, so 0 of 25 reads as file 1.
    EXPECT_EQ(HVXPreferencesViewController::processingFileTitle({0, 25}), "Processing file 1 / 25");
}

// Neither collection can be used (Traktor's file cannot be read, no Rekordbox file is chosen):
// the switches read their settings, and the lines say why nothing reaches a switched-on program.
TEST_F(HVXPreferencesRulesTest, AnUnusableCollectionsSwitchReadsItsSettingAndTheLinesSayWhy) {
    QFile unreadable(path("collection.nml"));
    ASSERT_TRUE(unreadable.open(QIODevice::WriteOnly));
    unreadable.close();
    // The chosen file is static state shared beyond this controller, which is why the end of the
    // test sets it back to an empty URL.
    HVXDJ::HVXTraktorDatabase::setUserTraktorDatabaseFileURL(
        QUrl::fromLocalFile(unreadable.fileName()));
    HVXDJ::HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(QUrl());
    HVXPreferencesSources given = sources();
    given.isTraktorDBAvailable = [] { return false; };
    given.isRekordboxDBAvailable = [] { return false; };
    // The reload fails at once, inside the call, and its description "Unreadable." is the text
    // that opens the Traktor status.
    given.reloadTraktorDB = [](const HVXDJCollectionCompletion& completion) {
        completion(false, HVXError(HVXTagErrorDomain, 1,
                                   {{HVXLocalizedDescriptionKey, QStringLiteral("Unreadable.")}}));
    };
    HVXPreferencesViewController preferences(given);
    preferences.checkCollectionAvailability();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preferences.collectionStatus().isEmpty(); }, 5000));

    const QString traktor = "Unreadable. No cue points are exported to Traktor.";
    const QString rekordbox =
        "No Rekordbox collection file is chosen. No cue points are exported to Rekordbox.";
    struct Row {
        bool traktorOn, rekordboxOn;
        int traktorStage, rekordboxStage;
        QString status, line;
    };
    // The status gives a collection's reason even when its switch is off, and adds the "No cue
    // points" sentence only when it is on. The progress line leaves out switched-off collections,
    // and a loading queue takes it over from the reasons: in the third row Traktor at stage 2
    // hides both.
    const Row rows[] = {
        {false, false, 0, 0, "Unreadable.", ""},
        {true, false, 1, 0, traktor, traktor},
        {true, true, 2, 1, traktor + "\n" + rekordbox, "Loading Traktor cue points"},
        {true, true, 1, 1, traktor + "\n" + rekordbox, traktor + "\n" + rekordbox},
        {false, true, 0, 0, "Unreadable.\n" + rekordbox, rekordbox},
        {false, false, 0, 0, "Unreadable.", "Finished exporting"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        defaults.setBool(HVXExportCuePointsToTraktorKey, row.traktorOn);
        defaults.setBool(HVXExportCuePointsToRekordboxKey, row.rekordboxOn);
        traktorStage = row.traktorStage;
        rekordboxStage = row.rekordboxStage;
        EXPECT_EQ(preferences.traktorCuePointExportEnabled(), row.traktorOn);
        EXPECT_EQ(preferences.rekordboxCuePointExportEnabled(), row.rekordboxOn);
        EXPECT_EQ(preferences.collectionStatus(), row.status);
        EXPECT_EQ(preferences.reExportCuePointsProgressTitle(), row.line);
    }
    HVXDJ::HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl());
}

// A run that did not deliver its cue points is told whatever the switches say afterwards, and a
// queue that waits only to retry it leaves the options free; "Finished exporting" comes back once
// a run delivers.
TEST_F(HVXPreferencesRulesTest, ARunThatDeliveredNothingIsToldUntilOneDelivers) {
    using Kind = HVXDJ::HVXDJExportFailure::Kind;
    // The expected sentence takes the file name from the end of this path and its cause from the
    // error's failure reason.
    const HVXDJ::HVXDJExportFailure unwritable{
        Kind::Unwritable, "/dj/collection.nml",
        HVXError(HVXTagErrorDomain, 1004,
                 {{HVXLocalizedFailureReasonKey, QStringLiteral("Operation not permitted")}})};
    // This kind needs neither path nor error, since its sentence names no file or cause.
    const HVXDJ::HVXDJExportFailure nowhere{Kind::NoCollectionFile, QString(), HVXError()};
    const QString traktor =
        "The Traktor collection \u201ccollection.nml\u201d cannot be saved: Operation not "
        "permitted. Cue points wait to be exported to Traktor and are tried again every few "
        "minutes.";
    const QString rekordbox =
        "No Rekordbox collection file is chosen. The cue points waiting for Rekordbox were not "
        "exported.";
    HVXPreferencesSources given = sources();
    given.isTraktorDBAvailable = [] { return true; };
    given.isRekordboxDBAvailable = [] { return true; };
    HVXPreferencesViewController preferences(given);
    preferences.checkCollectionAvailability();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preferences.isRekordboxDBAvailable(); }, 5000));
    struct Row {
        const char* name;
        bool traktorOn, rekordboxOn;
        int traktorStage, rekordboxStage;
        bool traktorFails, rekordboxFails;
        QString line;
        bool optionsFree;
    };
    // Stage 1 locks the options on a first run but frees them once a failure is recorded, because
    // the queue then only waits to retry. At stage 4 the retry is really running, so its progress
    // replaces both failure texts and the options lock again.
    const Row rows[] = {
        {"the first run waits", true, true, 1, 0, false, false, "Waiting to export to Traktor",
         false},
        {"it could not save", true, true, 1, 0, true, false, traktor, true},
        {"switched off", false, true, 1, 0, true, false, traktor, true},
        {"both switched off", false, false, 1, 0, true, true, traktor + "\n" + rekordbox, true},
        {"the retry saves", true, true, 4, 0, true, true, "Saving Traktor cue points", false},
        {"it delivered", true, true, 0, 0, false, true, rekordbox, true},
        {"all delivered", false, false, 0, 0, false, false, "Finished exporting", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        defaults.setBool(HVXExportCuePointsToTraktorKey, row.traktorOn);
        defaults.setBool(HVXExportCuePointsToRekordboxKey, row.rekordboxOn);
        traktorStage = row.traktorStage;
        rekordboxStage = row.rekordboxStage;
        // Both failures are assigned anew for each row, so one that a row does not list is
        // cleared, as a delivering run would leave it.
        traktorFailure = row.traktorFails ? std::optional(unwritable) : std::nullopt;
        rekordboxFailure = row.rekordboxFails ? std::optional(nowhere) : std::nullopt;
        EXPECT_EQ(preferences.reExportCuePointsProgressTitle(), row.line);
        EXPECT_EQ(preferences.canEditCuePointOptions(), row.optionsFree);
        // The status keeps the Traktor failure even while the progress line shows the retry
        // saving. Only containment is checked, since the status can hold other text too.
        EXPECT_EQ(preferences.collectionStatus().contains(traktor), row.traktorFails);
    }
}

// This uses plain TEST with a suite name of its own, because the checked function is static and
// GoogleTest does not allow TEST and TEST_F in one suite.
TEST(HVXPreferencesViewController, TheTraktorChoiceShowsFoldersAndCollectionFilesOnly) {
    struct Row {
        QString path;
        bool enabled;
    };
    const QString home = HVXTestHome();
    // The extension matches in any letter case and may be followed by a further suffix, as in
    // collection.nml.backup, while a folder stays enabled so that the user can open it.
    const Row rows[] = {
        {home + "/rekordbox.xml", false}, {home, true},
        {home + "/COLLECTION.NML", true}, {home + "/collection.nml.backup", true},
        {home + "/notes.txt", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(HVXPreferencesViewController::traktorPanelShouldEnable(row.path), row.enabled);
    }
}

#include "HVXPreferencesRulesTest.moc"
