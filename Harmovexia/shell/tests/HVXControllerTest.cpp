/*
 * Drives the application controller, with the settings, network monitor and analytics code around
 * it, and checks what they store, report, ask and send. The controller reaches the rest of the
 * program through hooks; here these are lambdas that record calls or return local variables, so a
 * case steers the controller by changing a variable. A replaced terminator counts quits instead of
 * ending the process. The user defaults, the notification center, the theme manager and the
 * analytics queue are shared by the whole process, so cases set the values they rely on and clear
 * or restore some of them. Steps that finish later, such as sends and dialogs, are awaited by
 * running the event loop up to a time limit.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>

#include "Harmovexia/analysisqueue/HVXAnalysisServiceTransport.h"
#include "Harmovexia/analysisqueue/HVXWaveformAnalyzerWaveform.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/settings/HVXSettingsReading.h"
#include "Harmovexia/shell/HVXController.h"
#include "Harmovexia/shell/HVXMainWindowState.h"
#include "Harmovexia/shell/HVXSettings.h"
#include "Harmovexia/shell/VQNetworkMonitor.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/tests/HVXBothLooks.h"
#include "platform/crashreporting/HVXCrashReporter.h"
#include "platform/foundation/HVXApplicationSupport.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/managedobjects/HVXSQLiteStore.h"
#include "platform/toolkit/HVXCrashMonitor.h"
#include "platform/toolkit/HVXFeedbackController.h"
#include "platform/toolkit/HVXGoogleAnalyticsClient.h"
#include "platform/toolkit/HVXToolkitSending.h"
#include "store/HVXDataEntities.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXCannedAnswerServer.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTestSupport.h"
#include "update/framework/HVXBasicUpdateDriver.h"

namespace {

// Holds on to the callback it is given, so that a test plays the network by calling it with flags.
// The count of starts tells a real restart from a host name that was merely set again.
class FakeReachability : public HVXReachability {
public:
    bool start(const QString& host, Callback callback) override {
        ++starts;
        startedHost = host;
        // The parameter hides the member of the same name, so "this->" is needed for the move to
        // reach the member.
        this->callback = std::move(callback);
        return true;
    }
    void stop() override { callback = nullptr; }
    int starts = 0;
    QString startedHost;
    Callback callback;
};

// A delayed perform on a clock the test moves.
class FakePerformer : public VQDelayedPerformer {
public:
    // There is a single slot: a new block replaces a waiting one together with its due time, which
    // counts from the fake clock. A replaced block never runs, even without cancelAll.
    void performAfter(std::chrono::milliseconds delay, std::function<void()> block) override {
        m_due = m_now + delay;
        m_block = std::move(block);
    }
    void cancelAll() override { m_block = nullptr; }
    void advance(std::chrono::milliseconds by) {
        m_now += by;
        // The slot is emptied before the block runs. A block that schedules another one therefore
        // keeps it, and a later advance cannot run the same block twice.
        if (m_block && m_now >= m_due) std::exchange(m_block, nullptr)();
    }

private:
    std::chrono::milliseconds m_now{0}, m_due{0};
    std::function<void()> m_block;
};

// These are the process-wide settings, so what one case writes is still there for the next unless
// it is set again or removed.
HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

// Makes an empty file, or empties one that exists, and returns its path so that the call can sit
// inside a list of paths. The file is closed when the local QFile goes out of scope.
QString touch(const QString& path) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    return path;
}

}  // namespace

TEST(HVXSettings, RegistrationAndKeyViewMigration) {
    QFile resource(HVXSettings::kDefaultsResource);
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    HVXUserDefaults store(HVXTestHome() + "/settings.ini");
    HVXSettings::registerDefaults(store, resource.readAll(), true);
    EXPECT_FALSE(store.boolForKey(HVXEliteKey));
    EXPECT_EQ(store.integerForKey(HVXTempoMinimumKey), 70);
    EXPECT_EQ(store.integerForKey(HVXTempoMaximumKey), 140);
    EXPECT_TRUE(store.boolForKey(HVXDarkModeEnabledKey));
    EXPECT_TRUE(store.boolForKey(HVXDrawCuePointsOnWaveformsKey));
    EXPECT_FALSE(store.boolForKey(HVXWritesID3TagKey));
    EXPECT_EQ(store.stringForKey(HVXAnalysisServerKey), "");
    EXPECT_EQ(store.stringForKey(HVXAnalyticsPropertyIDKey), "UA-71605937-2");
    // Every key of the table has a registered value (the sort order is the table's own).
    for (const QString& key : {HVXKeyViewOptionKey,
                               HVXPadKeywheelKeysWithZeroKey,
                               HVXReferenceKeyOptionKey,
                               HVXDarkModeEnabledKey,
                               HVXWritesID3TagKey,
                               HVXID3TagValueKey,
                               HVXID3TagOptionKey,
                               HVXWritesID3KeyFieldKey,
                               HVXWritesID3TempoFieldKey,
                               HVXKeepExistingID3TempoValuesKey,
                               HVXWritesEnergyGroupingFieldKey,
                               HVXExportCuePointsToSeratoKey,
                               HVXExportCuePointsToTraktorKey,
                               HVXExportCuePointsToRekordboxKey,
                               HVXOverwriteExistingCuePointsKey,
                               HVXDrawCuePointsOnWaveformsKey,
                               HVXTempoPrecisionKey,
                               HVXAdjustTempoKey,
                               HVXTempoMinimumKey,
                               HVXTempoMaximumKey,
                               HVXAutomaticallyRenameFilesKey,
                               HVXFileRenamingFormatKey,
                               HVXShowSongDragDialogKey,
                               HVXShowAudioQualityWarningsKey,
                               HVXEliteKey,
                               HVXVolumeKey,
                               HVXAutoplayOptionKey,
                               HVXCachesWaveformsKey,
                               HVXStartsTrackWithOffsetKey,
                               HVXSuppressSplitSegmentAlertKey,
                               HVXLogJSONRequestsKey,
                               HVXLaunchCountKey,
                               HVXRatingPanelShownKey,
                               HVXEliteNotificationKey,
                               HVXMigrationAlertBeingShownKey,
                               HVXShowKeySegmentsKey,
                               HVXShowEnergySegmentsKey,
                               HVXAnalysisServerKey,
                               HVXAnalyticsServerKey,
                               HVXCrashReportServerKey,
                               HVXFeedbackServerKey,
                               HVXAnalyticsPropertyIDKey}) {
        SCOPED_TRACE(key.toStdString());
        // This looks in the table of registered values itself: reading the setting could also find
        // a stored value, and a false or empty answer would not show where it came from.
        EXPECT_TRUE(store.registeredDefaults().contains(key));
    }
    // Nothing is written into files until the user asks.
    for (const QString& key :
         {HVXWritesID3KeyFieldKey, HVXWritesID3TempoFieldKey, HVXWritesEnergyGroupingFieldKey,
          HVXAutomaticallyRenameFilesKey, HVXExportCuePointsToSeratoKey}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(store.boolForKey(key));
    }

    // "migrated" is the number in the store after the migration, "read" what keyViewOption makes
    // of it. 1 becomes 3 and 2 becomes 4, while 3 and 4 stay, so a second migration changes
    // nothing more. 7 survives the migration but reads as 0, since the range is applied only on
    // reading.
    const struct {
        QVariant stored;
        qint64 migrated;
        qint64 read;
    } cases[] = {{1, 3, 3}, {2, 4, 4}, {0, 0, 0}, {3, 3, 3}, {4, 4, 4}, {7, 7, 0}, {"abc", 0, 0}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.stored.toString().toStdString());
        store.setObject(HVXKeyViewOptionKey, row.stored);
        HVXSettings::migrateStoredSettings(store);
        EXPECT_EQ(store.integerForKey(HVXKeyViewOptionKey), row.migrated);
        EXPECT_EQ(HVXSettings::keyViewOption(store), row.read);
    }

    // With a property list that breaks off in the middle, the dark mode key is still registered,
    // here as false like the last argument, so this default does not depend on the list being
    // readable.
    HVXUserDefaults broken(HVXTestHome() + "/broken.ini");
    HVXSettings::registerDefaults(broken, "<plist><dict><key>x", false);
    EXPECT_FALSE(broken.boolForKey(HVXDarkModeEnabledKey));
    EXPECT_TRUE(broken.registeredDefaults().contains(HVXDarkModeEnabledKey));
}

TEST(HVXSettings, UnreadableValuesGoBackToTheirDefaultsTheRestIsKept) {
    QFile resource(HVXSettings::kDefaultsResource);
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    HVXUserDefaults store(HVXTestHome() + "/unreadable.ini");
    HVXSettings::registerDefaults(store, resource.readAll(), false);
    // Values fail by type or by range: "maybe" is no boolean, though the text "true" is one,
    // "fast" is no number, and 500, -1, 9 and 3.5 lie outside what their keys take. For the two
    // keys listed twice, one value is kept and one is not.
    const struct {
        const QString& key;
        QVariant stored;
        bool kept;
    } rows[] = {
        {HVXEliteKey, "maybe", false},
        {HVXCachesWaveformsKey, "true", true},
        {HVXTempoMinimumKey, 500, false},
        {HVXTempoMaximumKey, "fast", false},
        {HVXTempoPrecisionKey, 1, true},
        {HVXFileRenamingFormatKey, -1, false},
        {HVXKeyViewOptionKey, 4, true},
        {HVXKeyViewOptionKey, 9, false},
        {HVXVolumeKey, 0.25, true},
        {HVXVolumeKey, 3.5, false},
        {HVXAnalysisServerKey, "http://127.0.0.1:9", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key.toStdString() + " = " + row.stored.toString().toStdString());
        store.setObject(row.key, row.stored);
        // A key the table does not know must be neither removed nor reported. It is set again for
        // each row, so a row that dropped it would fail by itself.
        store.setObject("a key of another version", "kept");
        const QStringList reset = HVXSettings::resetUnreadableSettings(store);
        // The list holds at most this row's key: a value refused in an earlier row has been
        // removed by then, and a kept one is valid, so neither adds to the count.
        EXPECT_EQ(reset.size(), row.kept ? 0 : 1);
        EXPECT_EQ(store.hasStoredValue(row.key), row.kept);
        if (!row.kept) {
            // The reset removes the stored value instead of writing the default over it, so
            // reading falls through to the registered one.
            EXPECT_EQ(store.valueForKey(row.key), store.registeredDefaults().value(row.key));
        }
        EXPECT_EQ(store.stringForKey("a key of another version"), "kept");
    }
}

// A hand-edited settings file with every kind of fault: defaults for what is wrong, the rest
// kept, and one log line naming each wrong value once; the window's restoring adds none.
TEST(HVXSettings, ABadSettingsFileGetsDefaultsForWhatIsWrongAndOneLogLine) {
    QFile resource(HVXSettings::kDefaultsResource);
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QString path = HVXTestHome() + "/hand-edited.ini";
    const QVariantList sort{QVariantMap{{"key", "name"}, {"ascending", false}}};
    {
        // QSettings writes its changes out when it is destroyed. The block ends before the store
        // opens the same path, so the store reads the finished file.
        QSettings file(path, QSettings::IniFormat);
        file.setValue(HVXTempoMinimumKey, "fast");
        file.setValue(HVXVolumeKey, 3.5);
        file.setValue(HVXMainWindowState::kMaximizedKey, "maybe");
        file.setValue(HVXSongTableSortDescriptorsKey, "by name");
        file.setValue(HVXMainWindowState::kFrameKey, "9000 9000 600 400");
        // The list is mended entry by entry instead of being dropped whole. The first entry names
        // an unknown column and the last has a word where the others have a number; only
        // "name:260:0" is left afterwards.
        file.setValue(HVXMainWindowState::kColumnsKey,
                      QStringList{"no such column:100:0", "name:260:0", "key:wide:1"});
        file.setValue(HVXTempoMaximumKey, 180);
        file.setValue(HVXMainWindowState::kSelectedCollectionKey, "Warm Up");
        file.setValue("a key of another version", "kept");
    }
    HVXUserDefaults store(path);
    // Everything prepare writes to the error stream is caught and split at line ends, so five bad
    // settings and two bad columns reported on separate lines would fail the count of one.
    testing::internal::CaptureStderr();
    HVXSettings::prepare(store, resource.readAll(), false);
    const QStringList lines = QString::fromStdString(testing::internal::GetCapturedStderr())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
    // Each wrong value is searched for with its key or kind beside it, and must be found exactly
    // once. Two reports of one value, as from two checks that both look at it, would fail here.
    for (const char* wrong :
         {"'tempo minimum' ('fast')", "'volume' ('3.5')", "'main window maximized' ('maybe')",
          "'song table sort descriptors 7.0'", "window frame '9000 9000 600 400'",
          "column 'no such column:100:0'", "column 'key:wide:1'"})
        EXPECT_EQ(lines[0].count(QLatin1String(wrong)), 1) << wrong;
    EXPECT_FALSE(lines[0].contains("name:260:0"));

    // Wrong values must be gone from the store, not just ignored on reading; otherwise the next
    // start would find and log them again.
    for (const QString& key : {HVXTempoMinimumKey, HVXVolumeKey, HVXMainWindowState::kMaximizedKey,
                               HVXSongTableSortDescriptorsKey, HVXMainWindowState::kFrameKey}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(store.hasStoredValue(key));
    }
    EXPECT_EQ(store.integerForKey(HVXTempoMinimumKey), 70);
    EXPECT_FALSE(store.boolForKey(HVXMainWindowState::kMaximizedKey));
    EXPECT_EQ(store.integerForKey(HVXTempoMaximumKey), 180);
    EXPECT_EQ(store.valueForKey(HVXMainWindowState::kColumnsKey).toStringList(),
              QStringList{"name:260:0"});
    EXPECT_EQ(store.stringForKey(HVXMainWindowState::kSelectedCollectionKey), "Warm Up");
    EXPECT_EQ(store.stringForKey("a key of another version"), "kept");

    // A sort that reads is kept; one that sorts by nothing, or names no key, is not.
    const struct {
        const char* name;
        QVariant stored;
        bool kept;
    } sorts[] = {{"by name, descending", sort, true},
                 {"empty", QVariantList(), false},
                 {"no key", QVariantList{QVariantMap{{"ascending", true}}}, false},
                 {"direction not a boolean",
                  QVariantList{QVariantMap{{"key", "name"}, {"ascending", "down"}}}, false}};
    for (const auto& row : sorts) {
        SCOPED_TRACE(row.name);
        store.setObject(HVXSongTableSortDescriptorsKey, row.stored);
        EXPECT_EQ(HVXSettings::resetUnreadableSettings(store).isEmpty(), row.kept);
        EXPECT_EQ(store.hasStoredValue(HVXSongTableSortDescriptorsKey), row.kept);
    }
    // The last row of the table left no stored sort, so a good one is put back before the window
    // is restored from these settings.
    store.setObject(HVXSongTableSortDescriptorsKey, sort);

    QWidget window;
    // prepare has already taken out every wrong value, so restoring the window from the same store
    // has nothing left to complain about. A second check with rules of its own would show up here
    // as a log line or a returned entry.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(
        HVXMainWindowState::restoreWindow(store, window, nullptr, QSize(720, 580)).isEmpty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(VQNetworkMonitor, FirstAnswerAtOnceLaterOnesAfterQuiet) {
    auto reachability = std::make_unique<FakeReachability>();
    auto performer = std::make_unique<FakePerformer>();
    // The monitor takes ownership of both fakes below. The plain pointers are taken before the
    // moves and stay good as long as the monitor lives, which is until the end of this case.
    FakeReachability* source = reachability.get();
    FakePerformer* clock = performer.get();
    VQNetworkMonitor monitor(std::move(reachability), std::move(performer));
    QList<quint32> posted;
    auto observer = HVXNotificationCenter::defaultCenter().addObserver(
        VQReachabilityChanged, &monitor, [&](const HVXNotification& note) {
            posted.append(note.userInfo().value(VQReachabilityFlagsKey).toUInt());
        });
    monitor.setHostName(QStringLiteral("localhost"));
    // Joining two pieces makes a separate string with equal contents, so this passes only if the
    // names are compared by value.
    monitor.setHostName(QString("local") + "host");  // an equal value: no restart
    EXPECT_EQ(source->starts, 1);
    source->callback(0);  // down, still posted at once
    EXPECT_EQ(posted, QList<quint32>{0});
    // The first answer came at 0 s and was posted at once. The next ones come at 0 s, 3 s and 6 s,
    // and each starts the wait of 8 s again, so nothing is posted until 14 s. Only the last flags,
    // 2, are posted then; the 6 in between is dropped.
    source->callback(2);
    clock->advance(std::chrono::seconds(3));
    source->callback(6);
    clock->advance(std::chrono::seconds(3));
    source->callback(2);
    clock->advance(std::chrono::milliseconds(7999));
    EXPECT_EQ(posted.size(), 1);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(posted, (QList<quint32>{0, 2}));
    monitor.setHostName(QStringLiteral("example.org"));
    EXPECT_EQ(source->starts, 2);
    EXPECT_EQ(source->startedHost, "example.org");
}

TEST(HVXController, OpenedFilesBeforeAndAfterLaunch) {
    HVXSettings::initialize();
    defaults().setBool(HVXShowKeySegmentsKey, true);
    // The launch count is kept in the shared defaults and may not start from zero, so the case
    // compares with the value found here.
    const qint64 launches = defaults().integerForKey(HVXLaunchCountKey);
    QList<QUrl> queued;
    HVXControllerHooks hooks;
    // Without these two hooks set this way the launch could stop at the licence or start crash
    // reporting; with them it runs straight through to the visible window.
    hooks.shouldShowEULA = [] { return false; };
    hooks.startCrashReporting = [] {};
    hooks.addFileURLs = [&](const QList<QUrl>& urls) { queued.append(urls); };
    HVXController controller(hooks);
    QTemporaryDir folder;
    const QString mp3 = touch(folder.filePath("a.MP3"));
    const QString flac = touch(folder.filePath("b.flac"));
    const QString text = touch(folder.filePath("notes.txt"));

    // A file whose name is not UTF-8 is named by its bytes; text with those bytes replaced names a
    // missing file.
    const QByteArray rawName = QFile::encodeName(folder.path()) + "/\xff\xfe.mp3";
    QFile raw;
    // A QString cannot hold these name bytes unchanged, so the file is made with fopen from the
    // raw bytes. AutoCloseHandle makes the close below close the C stream as well.
    ASSERT_TRUE(raw.open(fopen(rawName.constData(), "w"), QIODevice::WriteOnly,
                         QFileDevice::AutoCloseHandle));
    raw.close();
    // openFiles returns false when no path was taken; in the next call one good file beside a
    // refused one is enough for true.
    EXPECT_FALSE(controller.openFiles(
        {text, folder.filePath("missing.mp3"), QString::fromLocal8Bit(rawName)}));
    EXPECT_TRUE(controller.openFiles({mp3, text}));
    EXPECT_TRUE(controller.openFiles({flac}));
    // Files accepted before the launch are held back by the controller. The launch then hands them
    // to the hook in the order they were opened, a.MP3 before b.flac, and the upper-case ending
    // does not matter.
    EXPECT_TRUE(queued.isEmpty());
    ASSERT_TRUE(controller.applicationDidFinishLaunching());
    EXPECT_EQ(queued, (QList<QUrl>{QUrl::fromLocalFile(mp3), QUrl::fromLocalFile(flac)}));
    EXPECT_FALSE(defaults().boolForKey(HVXShowKeySegmentsKey));
    EXPECT_EQ(defaults().integerForKey(HVXLaunchCountKey), launches + 1);
    EXPECT_TRUE(controller.window()->isVisible());
    // The refused files are named to the user over the window, each once, with why.
    const auto refusedMessage = [&] {
        return controller.window()->findChild<QMessageBox*>("refusedFilesMessage");
    };
    QMessageBox* refused = refusedMessage();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(refused));
    // Four refusals were made but three files are named: notes.txt was refused in two calls and
    // counts once, next to missing.mp3 and the name whose bytes were replaced.
    EXPECT_EQ(refused->text(), "These 3 files were not added for analysis:");
    EXPECT_EQ(refused->informativeText().count("notes.txt: not a kind of file Harmovexia reads"), 1)
        << refused->informativeText().toStdString();
    EXPECT_TRUE(refused->informativeText().contains("missing.mp3: it cannot be read"));
    EXPECT_TRUE(refused->informativeText().contains("Harmovexia reads wav, mp3"));
    HVXSaveScreenshot(*refused, QStringLiteral("refused-files-message"));
    QTest::keyClick(refused, Qt::Key_Return);
    // The message has to be gone before the next refusal. That one then opens a message of its own
    // with the wording for a single file, instead of adding to the three already answered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !refusedMessage(); }));
    EXPECT_FALSE(controller.openFiles({text}));
    ASSERT_TRUE(refusedMessage());
    EXPECT_EQ(refusedMessage()->text(), "This file was not added for analysis:");
    refusedMessage()->close();
    EXPECT_TRUE(controller.openFiles({flac}));
    // b.flac was queued at the launch and is queued again here, giving three entries: the
    // controller passes a repeated file on and does not filter duplicates.
    EXPECT_EQ(queued.size(), 3);
    // The same file as the refused one above, this time with its name converted by HVXFilePath,
    // which keeps the odd bytes. Converting the queued path back must give the very same bytes.
    EXPECT_TRUE(controller.openFiles({HVXFilePath::fromNative(rawName)}));
    ASSERT_EQ(queued.size(), 4);
    EXPECT_EQ(HVXFilePath::toNative(queued.last().toLocalFile()), rawName);

    // Reachability flags: available only when reachable and no connection is required.
    for (const quint32 flags : {2u, 6u, 0u, 3u}) {
        SCOPED_TRACE(flags);
        controller.networkChanged(
            HVXNotification(VQReachabilityChanged, nullptr, {{VQReachabilityFlagsKey, flags}}));
        // Bit 2 says reachable and bit 4 that a connection is required first. 2 & 6 and 3 & 6 both
        // give 2, so the network counts as available; 6 & 6 gives 6 and 0 & 6 gives 0, so it does
        // not.
        EXPECT_EQ(controller.isNetworkAvailable(), (flags & 6) == 2);
    }
}

TEST(HVXController, ClassInitializationFixesTheStoreFolderAndTheWaveformCap) {
    // Both settings are first given values other than the expected ones, so the checks can pass
    // only if initialize sets them.
    HVXDatabase::setUsesLegacyAppSupportPath(false);
    HVXWaveformAnalyzerWaveform::setMaximumWaveformSize(0);
    HVXController::initialize();
    EXPECT_TRUE(HVXDatabase::usesLegacyAppSupportPath());
    EXPECT_EQ(HVXWaveformAnalyzerWaveform::maximumWaveformSize(), 3000);
}

TEST(HVXController, ThemesAndTheLook) {
    HVXSettings::initialize();
    // The shipped theme becomes current, with its own notification, when the manager is made.
    HVXThemeManager::sharedManager();
    QList<QVariantMap> posts;
    // The observer is added after the manager is made, so the post for the shipped theme is not
    // among those counted.
    HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
        HVXThemeChangedNotification, nullptr,
        [&](const HVXNotification& note) { posts.append(note.userInfo()); });
    defaults().setBool(HVXDarkModeEnabledKey, false);
    QList<QUrl> queued;
    HVXControllerHooks hooks;
    hooks.addFileURLs = [&](const QList<QUrl>& urls) { queued.append(urls); };
    HVXController controller(hooks);
    // By the end of the constructor there has been exactly one post, carrying the stored look, so
    // a listener learns the look without waiting for a change. Changing the setting afterwards
    // adds exactly one more.
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.last().value(HVXDarkModeEnabledKey), QVariant(false));
    defaults().setBool(HVXDarkModeEnabledKey, true);
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts.last().value(HVXDarkModeEnabledKey), QVariant(true));

    // One theme folder opened alone becomes the current theme; with other paths it is no theme.
    QTemporaryDir folder;
    const QString themePath = folder.filePath("Night.hvxtheme");
    // A theme is a folder with a theme.plist in it. An empty plist is enough here, as only the
    // path of the current theme is compared.
    ASSERT_TRUE(QDir().mkpath(themePath));
    touch(themePath + "/theme.plist");
    const QString mp3 = touch(folder.filePath("a.mp3"));
    EXPECT_TRUE(controller.openFiles({themePath}));
    ASSERT_TRUE(controller.themeManager().currentTheme());
    EXPECT_EQ(controller.themeManager().currentTheme()->path(), themePath);
    EXPECT_TRUE(controller.openFiles({themePath, mp3}));
    // The theme folder is left out of the opened files when it comes along with a song, and it
    // does not keep the song from being taken.
    EXPECT_EQ(controller.openedFiles(), QList<QUrl>{QUrl::fromLocalFile(mp3)});

    // A theme handed over by a later start whose texts hold a NUL opens without those texts.
    const QString hostilePath = folder.filePath("Hostile.hvxtheme");
    ASSERT_TRUE(QDir().mkpath(hostilePath));
    QFile hostile(hostilePath + "/theme.plist");
    ASSERT_TRUE(hostile.open(QIODevice::WriteOnly));
    // The NUL is added as a single character, because the conversion from a C string would stop at
    // a NUL inside the literal.
    hostile.write(QByteArray("<plist version=\"1.0\"><dict><key>name</key><string>a") + '\0' +
                  "b</string></dict></plist>");
    hostile.close();
    // A hand-over message is a run of encoded paths with a NUL after each, so this one carries a
    // single path.
    controller.openHandOver(QFile::encodeName(hostilePath) + '\0');
    ASSERT_TRUE(controller.themeManager().currentTheme());
    EXPECT_EQ(controller.themeManager().currentTheme()->path(), hostilePath);
    EXPECT_TRUE(controller.themeManager().currentTheme()->name().isNull());
    // The shared manager outlives the case: the shipped theme is current again for the next ones.
    controller.themeManager().readThemes();
    defaults().setBool(HVXDarkModeEnabledKey, false);
}

TEST(HVXController, EveryRefusedFileIsReportedOnceWithItsReason) {
    HVXSettings::initialize();
    HVXControllerHooks hooks;
    QList<QUrl> queued;
    hooks.addFileURLs = [&](const QList<QUrl>& urls) { queued.append(urls); };
    HVXController controller(hooks);
    QTemporaryDir folder;
    const QString song = touch(folder.filePath("song.mp3"));
    ASSERT_TRUE(QDir().mkpath(folder.filePath("folder.mp3")));
    // The fifo has an ending the program reads, so only a look at the kind of file can refuse it.
    // Opening a fifo for reading waits for a writer, so trying to read it first could hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath("fifo.flac")).constData(), 0644), 0);
    const QString unreadable = touch(folder.filePath("locked.wav"));
    // Only the owner's write permission is left: the file exists and has a known ending, but
    // reading it fails.
    QFile(unreadable).setPermissions(QFileDevice::WriteOwner);
    struct Row {
        const char* label;
        QString path;
        const char* reason;
    };
    std::vector<Row> rows = {
        {"unsupported type", touch(folder.filePath("notes.txt")), "unsupported file type"},
        {"fifo", folder.filePath("fifo.flac"), "not a regular file"},
        {"missing", folder.filePath("missing.mp3"), "the file cannot be read"},
    };
    // Permissions do not keep the superuser out.
    if (::geteuid() != 0) rows.push_back({"unreadable", unreadable, "the file cannot be read"});
    QStringList paths{song};
    for (const Row& row : rows) paths.append(row.path);

    // Both calls run under one capture, so the counts below cover the whole log. The line about a
    // missing theme must not appear for plain files or for a folder that is no theme.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(controller.openFiles(paths));
    // A folder is taken, to be searched for files as the Add Files panel's are.
    EXPECT_TRUE(controller.openFiles({folder.filePath("folder.mp3")}));
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(controller.openedFiles(),
              (QList<QUrl>{QUrl::fromLocalFile(song),
                           QUrl::fromLocalFile(folder.filePath("folder.mp3"))}));
    EXPECT_FALSE(log.contains(QStringLiteral("No theme at path")));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The whole line is matched, with path and reason, and must occur once. That catches a
        // missing report, a wrong reason and a file reported by two checks alike.
        EXPECT_EQ(log.count(QStringLiteral("File not analysed: %1: %2")
                                .arg(row.path, QLatin1String(row.reason))),
                  1);
    }
}

TEST(HVXController, HandOverMessages) {
    // Messages with a NUL inside are given their length, since a plain C string would end at the
    // first one: "/a/x.mp3" and "/b/y.flac" with a NUL after each make 8 + 1 + 9 + 1 = 19 bytes.
    // In the row of paths that are not absolute, 5 bytes of "x.mp3" and 2 control bytes make the 7
    // refused; separators are not counted. One byte over the limit refuses the whole message.
    const struct {
        const char* name;
        QByteArray message;
        QStringList paths;
        qint64 refusedBytes;
    } cases[] = {
        {"empty", "", {}, 0},
        {"two paths", QByteArray("/a/x.mp3\0/b/y.flac\0", 19), {"/a/x.mp3", "/b/y.flac"}, 0},
        {"no final separator", "/a/x.mp3", {"/a/x.mp3"}, 0},
        {"only separators", QByteArray(64, '\0'), {}, 0},
        {"bytes of any file name",
         QByteArray("/a/\xff\xfe\nx.wav"),
         {HVXFilePath::fromNative("/a/\xff\xfe\nx.wav")},
         0},
        {"not absolute paths", QByteArray("x.mp3\0\x01\x02\0/a.mp3", 15), {"/a.mp3"}, 7},
        {"oversized",
         QByteArray(HVXController::kMaxHandOverBytes + 1, 'a'),
         {},
         HVXController::kMaxHandOverBytes + 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const HVXController::HandOver handOver = HVXController::pathsFromHandOver(row.message);
        EXPECT_EQ(handOver.paths, row.paths);
        EXPECT_EQ(handOver.refusedBytes, row.refusedBytes);
    }

    // The log gets a summary of a message, never its bytes.
    HVXController controller;
    testing::internal::CaptureStderr();
    // The bytes before the NUL form one piece that is no absolute path, so all 4096 are refused.
    // The piece after it counts as a path even though no such file exists: the summary is about
    // the message, not the files.
    controller.openHandOver(QByteArray(4096, '\x07') + QByteArray("\0/none.mp3", 10));
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(log.contains("Files handed over by a later start: 1 paths, 4096 bytes refused"));
    EXPECT_FALSE(log.contains(QChar(0x07)));
}

TEST(HVXController, RefusedLicenceQuitsBeforeTheStoreOpens) {
    HVXControllerHooks hooks;
    hooks.startCrashReporting = [] {};
    hooks.shouldShowEULA = [] { return true; };
    hooks.showEULA = [] { return false; };
    int savedQueues = 0;
    hooks.saveQueueState = [&] { ++savedQueues; };
    HVXController controller(hooks);
    int terminations = 0;
    // Refusing the licence quits from inside applicationDidFinishLaunching, so the counting
    // terminator has to be in place before the launch.
    controller.setTerminator([&] { ++terminations; });
    bool loaded = false;
    auto observer = HVXNotificationCenter::defaultCenter().addObserver(
        HVXDatabaseControllerDatabaseWasLoadedNotification, nullptr,
        [&](const HVXNotification&) { loaded = true; });
    EXPECT_FALSE(controller.applicationDidFinishLaunching());
    EXPECT_EQ(terminations, 1);
    // Before the store is saved, and again after it.
    EXPECT_EQ(savedQueues, 2);
    EXPECT_TRUE(controller.isTerminating());
    // The notification that the store was loaded never came, so the refusal ended the launch
    // before the user's library was opened.
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(controller.appLaunched());
}

TEST(HVXController, QuitTable) {
    struct Case {
        bool analysing, copying, edits;
        HVXController::QuitSheet sheet;
        const char* title;  // empty: the sheet's own
        const char* messageFragment;
    };
    using Sheet = HVXController::QuitSheet;
    const Case cases[] = {
        {false, false, false, Sheet::None, "", ""},
        {true, true, true, Sheet::ProcessingAndUnsaved, "", "processing and copying"},
        {true, true, false, Sheet::ProcessingAndCopying, "", "processing and copying"},
        {true, false, true, Sheet::ProcessingAndUnsaved, "", "still processing files"},
        {false, true, true, Sheet::ProcessingAndUnsaved,
         "You have unsaved changes and files still copying", "still copying files"},
        {false, true, false, Sheet::ProcessingOrCopying, "Harmovexia is still copying",
         "still copying files"},
        {true, false, false, Sheet::ProcessingOrCopying, "", "still processing files"},
        {false, false, true, Sheet::UnsavedEdits, "", "unsaved changes"},
    };
    // The hooks read these by reference, so each row sets the program's state just before it asks
    // the controller to quit.
    bool analysing = false, copying = false, edits = false;
    QStringList calls;
    HVXControllerHooks hooks;
    hooks.isAnalyzing = [&] { return analysing; };
    hooks.isCopying = [&] { return copying; };
    hooks.hasTagChanges = [&] { return edits; };
    // Every hook records its own name in one shared list, which lets the checks compare which were
    // called and in what order. The name is copied into the lambda; it points at a literal, so it
    // outlives the loop.
    for (const char* name :
         {"saveQueueState", "cancelAnalysis", "cancelCopying", "bringCopyingWindowToFront",
          "saveAllTagChanges", "discardAllTagChanges"}) {
        std::function<void()> hook = [&calls, name] { calls.append(name); };
        if (QString(name) == "saveQueueState") hooks.saveQueueState = hook;
        if (QString(name) == "cancelAnalysis") hooks.cancelAnalysis = hook;
        if (QString(name) == "cancelCopying") hooks.cancelCopying = hook;
        if (QString(name) == "bringCopyingWindowToFront") hooks.bringCopyingWindowToFront = hook;
        if (QString(name) == "saveAllTagChanges") hooks.saveAllTagChanges = hook;
        if (QString(name) == "discardAllTagChanges") hooks.discardAllTagChanges = hook;
    }
    HVXController controller(hooks);
    int terminations = 0;
    controller.setTerminator([&] { ++terminations; });
    // Every row after a cancelled quit while copying, so leftover wording would show.
    for (const Case& row : cases) {
        SCOPED_TRACE(
            QString("%1%2%3").arg(row.analysing).arg(row.copying).arg(row.edits).toStdString());
        analysing = row.analysing, copying = row.copying, edits = row.edits;
        calls.clear();
        // With nothing pending the answer is Now and the queue is saved on the way. Otherwise the
        // answer is Later: the sheet is open, the quit is undecided, and no hook is called until
        // the user answers.
        const auto reply = controller.applicationShouldTerminate();
        EXPECT_EQ(controller.quitSheetKind(), row.sheet);
        if (row.sheet == Sheet::None) {
            EXPECT_EQ(reply, HVXController::TerminateReply::Now);
            EXPECT_EQ(calls, QStringList{"saveQueueState"});
            continue;
        }
        EXPECT_EQ(reply, HVXController::TerminateReply::Later);
        ASSERT_NE(controller.quitSheet(), nullptr);
        const QString title = controller.quitSheet()->findChild<QLabel*>("title")->text();
        const QString message = controller.quitSheet()->findChild<QLabel*>("message")->text();
        // An empty string starts with its NUL, so this skips the title check for rows that leave
        // the title to the sheet.
        if (*row.title) {
            EXPECT_EQ(title, row.title);
        }
        // The same controller serves all rows, and earlier ones show wording about copying, so a
        // sheet that kept its old text would fail here.
        if (!row.copying) {
            EXPECT_FALSE(title.contains("copying") || message.contains("copying"));
        }
        if (!row.edits) {
            EXPECT_FALSE(message.contains("unsaved"));
        }
        EXPECT_TRUE(message.contains(row.messageFragment)) << message.toStdString();
        controller.cancelQuit();
        EXPECT_EQ(controller.quitSheet(), nullptr);
        // Cancelling calls this one hook whatever was pending, even in rows where nothing is
        // copied. The exact list also shows that no edits were saved or thrown away and no work
        // was stopped.
        EXPECT_EQ(calls, QStringList{"bringCopyingWindowToFront"});
    }
    EXPECT_EQ(terminations, 0);

    // The answer is now to save and quit, with processing and edits pending. The expected order is
    // part of the check: edits are saved before the rest is discarded, and the queue is saved
    // last, after the work was cancelled. cancelCopying is called although nothing is being
    // copied.
    analysing = edits = true, copying = false;
    calls.clear();
    controller.window()->close();  // closing the window is Quit
    EXPECT_EQ(controller.quitSheetKind(), Sheet::ProcessingAndUnsaved);
    controller.saveTagsAndQuit();
    EXPECT_EQ(calls, (QStringList{"saveAllTagChanges", "discardAllTagChanges", "cancelAnalysis",
                                  "cancelCopying", "saveQueueState"}));
    EXPECT_EQ(terminations, 1);
}

namespace {

// A run whose end is counted instead of ending the test.
struct QuitRun {
    // The terminator holds a pointer to this object, so a QuitRun must stay where it was built and
    // not be copied or moved. The window is shown because some cases start the quit by closing it.
    explicit QuitRun(const HVXControllerHooks& hooks) : controller(hooks) {
        controller.setTerminator([this] { ++terminations; });
        controller.window()->show();
    }
    HVXController controller;
    int terminations = 0;
};

// Finds a button by its exact visible text and returns null if there is none. Callers assert on
// the result before they click.
QPushButton* sheetButton(QDialog* sheet, const QString& text) {
    for (QPushButton* found : sheet->findChildren<QPushButton*>())
        if (found->text() == text) return found;
    return nullptr;
}

// The label is used without a null check, so the name must be one that every quit sheet has,
// "title" or "message".
QString sheetText(QDialog* sheet, const char* name) {
    return sheet->findChild<QLabel*>(name)->text();
}

}  // namespace

// The question asked while files are processed leaves the window usable and follows the work it
// is about, driven through its buttons.
TEST(HVXController, QuitQuestionFollowsTheWorkItWaitsFor) {
    using Sheet = HVXController::QuitSheet;
    // This is only an upper limit: the waits below return as soon as their condition holds, so a
    // fast machine does not spend this time.
    constexpr int kStateWaitMs = 30000;
    bool analysing = true;
    HVXControllerHooks hooks;
    hooks.isAnalyzing = [&] { return analysing; };
    int savedQueues = 0;
    hooks.saveQueueState = [&] { ++savedQueues; };

    // Left unanswered: once nothing is pending the question says so, and Quit ends the run.
    {
        analysing = true;
        QuitRun run(hooks);
        run.controller.window()->close();
        // The QPointer turns null if the dialog is deleted, so the later checks see a lost sheet
        // as null instead of using a dead pointer.
        QPointer<QDialog> sheet = run.controller.quitSheet();
        ASSERT_TRUE(sheet);
        EXPECT_FALSE(sheet->isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(sheetText(sheet, "message").contains("still processing"));
        HVXSaveScreenshotsInBothLooks(*sheet, "quit-question-processing");
        // A second close brings the same question forward.
        run.controller.window()->close();
        EXPECT_EQ(run.controller.quitSheet(), sheet);

        // Only the variable changes and no notification is posted, so the controller has to notice
        // the end of the work by asking the hook again while the event loop runs.
        analysing = false;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return run.controller.quitSheetKind() == Sheet::Finished; }, kStateWaitMs));
        for (const char* name : {"title", "message"}) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(sheetText(sheet, name).contains("processing"))
                << sheetText(sheet, name).toStdString();
        }
        HVXSaveScreenshotsInBothLooks(*sheet, "quit-question-finished");
        // The end of the work alone must not quit: until the user has chosen, the sheet just
        // changes its text and buttons.
        EXPECT_EQ(run.terminations, 0);
        ASSERT_TRUE(sheetButton(sheet, "Quit"));
        QTest::mouseClick(sheetButton(sheet, "Quit"), Qt::LeftButton);
        EXPECT_EQ(run.terminations, 1);
        EXPECT_EQ(run.controller.quitSheet(), nullptr);
    }

    // Quit When Done: the question says that the quit waits, and the run ends once nothing is
    // processed any more, with the queue saved.
    {
        analysing = true;
        QuitRun run(hooks);
        run.controller.requestQuit();
        QPointer<QDialog> sheet = run.controller.quitSheet();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(sheetButton(sheet, "Quit When Done"));
        QTest::mouseClick(sheetButton(sheet, "Quit When Done"), Qt::LeftButton);
        EXPECT_EQ(run.controller.quitSheetKind(), Sheet::WaitingToQuit);
        EXPECT_TRUE(sheetText(sheet, "message").contains("as soon as"));
        HVXSaveScreenshotsInBothLooks(*sheet, "quit-question-waiting");
        EXPECT_TRUE(sheetButton(sheet, "Quit Now"));
        EXPECT_EQ(run.terminations, 0);
        // The count is set back right before the work ends, so a save made earlier, such as on
        // opening the question, cannot satisfy the check after the quit.
        savedQueues = 0;
        analysing = false;
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.terminations == 1; }, kStateWaitMs));
        EXPECT_GE(savedQueues, 1);
        EXPECT_EQ(run.controller.quitSheet(), nullptr);
    }

    // Escape answers as Cancel: the run goes on, and the next request asks afresh.
    {
        analysing = true;
        QuitRun run(hooks);
        run.controller.requestQuit();
        ASSERT_TRUE(run.controller.quitSheet());
        QTest::keyClick(run.controller.quitSheet(), Qt::Key_Escape);
        EXPECT_EQ(run.controller.quitSheet(), nullptr);
        // With the work over, a new request ends the run directly. Exactly one termination shows
        // that the cancelled request left nothing behind that would quit as well.
        analysing = false;
        run.controller.requestQuit();
        EXPECT_EQ(run.terminations, 1);
    }
}

// A quit with cue points waiting for DJ collections exports them first; a collection that does not
// take them is named, Cancel keeps the program running, and Quit Anyway ends it.
TEST(HVXController, AQuitExportsWaitingCuePointsAndNamesTheCollectionsThatDidNotTakeThem) {
    using Sheet = HVXController::QuitSheet;
    bool waiting = true;
    std::function<void(const QStringList&)> exportDone;
    HVXControllerHooks hooks;
    hooks.hasWaitingCueExports = [&] { return waiting; };
    // The callback is kept instead of being called, so the test decides when the export ends and
    // with which failures. An empty list means every collection took its cue points.
    hooks.exportWaitingCuePoints = [&](std::function<void(const QStringList&)> done) {
        exportDone = std::move(done);
    };
    const QString reason =
        "The Traktor collection \u201ccollection.nml\u201d cannot be saved: Operation not "
        "permitted.";

    // Delivered: the run ends once the export is done, without a question.
    {
        QuitRun run(hooks);
        run.controller.requestQuit();
        ASSERT_TRUE(exportDone);
        EXPECT_EQ(run.terminations, 0) << "the quit waits for the export";
        // A second request while the export is still running must not count as a second quit:
        // after the callback runs once there is exactly one termination.
        run.controller.requestQuit();
        // Taking the callback out before calling it leaves exportDone empty, so finding it set
        // later means that a new export was started.
        std::exchange(exportDone, nullptr)({});
        EXPECT_EQ(run.terminations, 1);
        EXPECT_EQ(run.controller.quitSheet(), nullptr);
    }
    // Not delivered: the question names the collection and why, with Cancel as its default.
    {
        QuitRun run(hooks);
        run.controller.window()->close();
        std::exchange(exportDone, nullptr)({reason});
        QPointer<QDialog> sheet = run.controller.quitSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(run.controller.quitSheetKind(), Sheet::CueExportsFailed);
        EXPECT_TRUE(sheetText(sheet, "message").contains(reason));
        ASSERT_TRUE(sheetButton(sheet, "Cancel") && sheetButton(sheet, "Quit Anyway"));
        EXPECT_TRUE(sheetButton(sheet, "Cancel")->isDefault());
        HVXSaveScreenshotsInBothLooks(*sheet, "quit-question-cue-exports");
        QTest::mouseClick(sheetButton(sheet, "Cancel"), Qt::LeftButton);
        EXPECT_EQ(run.controller.quitSheet(), nullptr);
        // After Cancel the cue points are still waiting and the run goes on, so the request below
        // goes through the export again instead of asking straight away.
        EXPECT_EQ(run.terminations, 0);

        // Asked again: the export is tried again; Quit Anyway ends the run without a third try.
        run.controller.requestQuit();
        std::exchange(exportDone, nullptr)({reason});
        sheet = run.controller.quitSheet();
        ASSERT_TRUE(sheet && sheetButton(sheet, "Quit Anyway"));
        QTest::mouseClick(sheetButton(sheet, "Quit Anyway"), Qt::LeftButton);
        // Quit Anyway passes over the export: the hook was not called again, although the cue
        // points are still reported as waiting.
        EXPECT_FALSE(exportDone);
        EXPECT_EQ(run.terminations, 1);
    }
    // Nothing waits: the quit is at once.
    {
        waiting = false;
        QuitRun run(hooks);
        run.controller.requestQuit();
        EXPECT_FALSE(exportDone);
        EXPECT_EQ(run.terminations, 1);
    }
}

// Both questions about unsaved tag edits take the keyboard as they open, away from the field the
// DJ was typing in: Return would answer with their default button, and Escape cancels at once.
TEST(HVXController, UnsavedTagQuestionsTakeTheKeyboardAsTheyOpen) {
    HVXControllerHooks hooks;
    hooks.hasTagChanges = [] { return true; };
    QuitRun run(hooks);
    // The field belongs to the window, which deletes it. It takes the focus before each question,
    // so the checks can tell a question that fetched the keyboard from one that merely opened.
    auto* typing = new QLineEdit(run.controller.window());
    typing->show();
    run.controller.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(run.controller.window()));
    typing->setFocus();
    // Where the keys go, and whether Escape typed there closed the question.
    const auto answerWithEscape = [](QDialog& question, const QString& defaultTitle,
                                     const QString& shot) {
        // All of this has to hold at once: the question is the active window, and the focus is on
        // a button inside it that is the default and has the expected text. Activation comes
        // through the window system, so the condition is waited for and not checked once.
        const auto keysGoToTheDefaultButton = [&] {
            auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
            return QApplication::activeWindow() == &question && focused &&
                   focused->window() == &question && focused->isDefault() &&
                   focused->text() == defaultTitle;
        };
        EXPECT_TRUE(QTest::qWaitFor(keysGoToTheDefaultButton));
        HVXSaveScreenshotsInBothLooks(question, shot);
        // The key goes to whatever has the focus, as a real key press would, and not to the dialog
        // directly.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    };

    run.controller.requestQuit();
    QPointer<QDialog> sheet = run.controller.quitSheet();
    ASSERT_TRUE(sheet);
    answerWithEscape(*sheet, "Save and Quit", "quit-question-unsaved-edits");
    EXPECT_EQ(run.controller.quitSheet(), nullptr) << "Escape cancels the quit";
    EXPECT_EQ(run.terminations, 0);

    run.controller.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(run.controller.window()));
    typing->setFocus();
    bool asked = false;
    QTimer watch;
    // checkForUnsavedTagChanges does not return until its question is answered, so the answer has
    // to come from a timer that fires in the event loop running inside that call. The timer is
    // therefore started before the call.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* question = run.controller.window()->findChild<QDialog*>("tagChangeSheet");
        if (!question || !question->isVisible() || asked) return;
        // Set before answering, because answerWithEscape runs the event loop and this timer fires
        // again inside it; without the flag the same question would be answered twice.
        asked = true;
        answerWithEscape(*question, "Save", "tag-change-question");
    });
    watch.start(10);
    EXPECT_FALSE(run.controller.checkForUnsavedTagChanges()) << "Escape stays with the edits";
    EXPECT_TRUE(asked);
}

TEST(HVXAnalyticsClient, HitsCountersAndCrashDates) {
    defaults().setBool(HVXEliteKey, true);
    defaults().setInteger(HVXFileRenamingFormatKey, 4);
    // The date of the last reported crash is stored in the defaults. Removing it makes the crash
    // below count as new, whatever ran earlier.
    defaults().removeObjectForKey(HVXAnalyticsRecentCrashDate);
    std::optional<QDateTime> crash = QDateTime::currentDateTimeUtc().addSecs(3600);
    HVXAnalyticsClient client([&] { return crash; });
    HVXGoogleAnalyticsClient::discardQueuedHits();
    // Reads the queue and empties it, so each check sees only the hits made since the one before.
    auto takeHits = [] {
        const QList<QByteArray> hits = HVXGoogleAnalyticsClient::queuedHits();
        HVXGoogleAnalyticsClient::discardQueuedHits();
        return hits;
    };

    client.logAction("Change Key View");  // no page yet
    EXPECT_TRUE(takeHits().isEmpty());
    client.logPage("Analyze and Browse");
    client.logAction("Visit Community Website", "Button");
    auto hits = takeHits();
    ASSERT_EQ(hits.size(), 2);
    EXPECT_TRUE(hits[1].contains("cd=Analyze%20and%20Browse") && hits[1].contains("el=Button"));

    // Two exports to Serato and one to Rekordbox become one hit each, with the number of exports
    // in "ev"; Traktor, with none, sends nothing. Three renames become the third hit. The second
    // call to log the exports adds nothing, as the counts start from zero after logging.
    for (int i = 0; i < 2; ++i) client.queueExportCuePointsLog(true, false, false);
    client.queueExportCuePointsLog(false, false, true);
    for (int i = 0; i < 3; ++i) client.queueFileRenameLog();
    client.logQueuedExportCuePointLogs();
    client.logQueuedFileRenameLogs();
    client.logQueuedExportCuePointLogs();
    hits = takeHits();
    ASSERT_EQ(hits.size(), 3);
    EXPECT_TRUE(hits[0].contains("Serato") && hits[0].contains("ev=2"));
    EXPECT_TRUE(hits[1].contains("Rekordbox") && hits[1].contains("ev=1"));
    EXPECT_TRUE(hits[2].contains("Rename%20Files%20(Tempo%20-%20Key%20-%20Original%20Filename)"));
    EXPECT_TRUE(hits[2].contains("ev=3"));

    client.logCrashIfNeeded();  // future date: queue time 0, sent once
    client.logCrashIfNeeded();
    hits = takeHits();
    ASSERT_EQ(hits.size(), 1);
    EXPECT_TRUE(hits[0].contains("t=exception") && hits[0].contains("qt=0") &&
                hits[0].contains("exf=1"));

    // The crash date moves on by a minute, so this crash would count as new; only the switched-off
    // setting keeps it and the page from being queued.
    defaults().setBool(HVXEliteKey, false);
    crash = crash->addSecs(60);
    client.logCrashIfNeeded();
    client.logPage("Edit File Tags");
    EXPECT_TRUE(takeHits().isEmpty());
}

// Sends run on worker threads; a machine running many builds can take seconds to reach them.
constexpr int kLoadedMachineWaitMs = 30000;

TEST(HVXController, AvailableNetworkSendsWhatWaitedOnlyUnderTheRule) {
    // Atomic because the service lambda may run on a worker thread while the test thread reads the
    // count.
    std::atomic<int> versionRequests{0};
    HVXAnalysisServiceTransport::setInProcessService(
        [&](const QByteArray& method, const QString& path, const QByteArray&, int* status) {
            if (method == "GET" && path == "/Services/Analysis/LatestAlgorithmVersions")
                ++versionRequests;
            *status = 200;
            return QByteArray("{}");
        });
    HVXController::installAlgorithmVersionsTransport();
    HVXCannedAnswerServer collector;
    collector.setAnswer({200, "{}"});
    HVXFeedbackController::setHostInfo({{HVXFeedbackProduct, "Harmovexia"}});
    HVXFeedbackController& feedback = HVXFeedbackController::sharedController();
    feedback.setSubject("subject");
    feedback.setMessage("message");
    ASSERT_TRUE(feedback.sendFeedback());
    {
        // The block closes the file, and so writes the record out, before the reporter looks for
        // it.
        QFile record(QDir(HVXApplicationSupport::createFolder()).filePath("CrashRecord"));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write(HVXCrashRecord::encode(11, 1, 99, 1700000000, 0));
    }
    HVXCrashReporter& crashes = HVXCrashReporter::sharedReporter();
    crashes.loadPendingReport();
    HVXGoogleAnalyticsClient::discardQueuedHits();

    // What waited stays queued (and nothing arrives) under each failing condition.
    const struct {
        const char* name;
        bool elite, available, address;
    } refused[] = {{"opt-in off", false, true, true},
                   {"network down", true, false, true},
                   {"no address", true, true, false}};
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        // Each row breaks one condition and leaves the others met, so a sender that skipped a
        // single check would reach the collector in the row for that check.
        defaults().setBool(HVXEliteKey, row.elite);
        for (const QString& key :
             {HVXAnalyticsServerKey, HVXFeedbackServerKey, HVXCrashReportServerKey}) {
            // Feedback needs no opt-in: the opt-in row gives it no address.
            const bool feedbackWithoutOptIn = key == HVXFeedbackServerKey && !row.elite;
            if (row.address && !feedbackWithoutOptIn)
                defaults().setObject(key, collector.address() + "/" + key.section(' ', 0, 0));
            else
                defaults().removeObjectForKey(key);
        }
        HVXToolkitSending::setNetworkAvailable(row.available);
        HVXAnalyticsClient::sharedClient().logPage("Analyze and Browse");
        EXPECT_EQ(HVXGoogleAnalyticsClient::flushQueuedAnalytics(), 0);
        EXPECT_EQ(feedback.flushQueuedFeedback(), 0);
        EXPECT_FALSE(crashes.sendPendingReportNow());
        EXPECT_EQ(collector.requestCount(), 0);
    }
    // The message is still queued after three refused tries: a flush that sends nothing must not
    // drop what it holds.
    ASSERT_EQ(feedback.queuedMessagePaths().size(), 1);

    defaults().setBool(HVXEliteKey, true);
    for (const QString& key :
         {HVXAnalyticsServerKey, HVXFeedbackServerKey, HVXCrashReportServerKey})
        defaults().setObject(key, collector.address() + "/" + key.section(' ', 0, 0));
    HVXAnalyticsClient::sharedClient().logPage("Edit File Tags");
    // The opt-in and the addresses are now right and only the network is missing, so the
    // notification below is what sets the waiting items off.
    HVXToolkitSending::setNetworkAvailable(false);
    // The count covers the whole process, so the case keeps the value from before and later checks
    // that it did not grow.
    const int transfersBefore = HVXBasicUpdateDriver::transferCount();
    HVXControllerHooks hooks;
    hooks.startCrashReporting = [] {};
    HVXController controller(hooks);
    const HVXNotification available(VQReachabilityChanged, nullptr, {{VQReachabilityFlagsKey, 2u}});
    controller.networkChanged(available);
    // Searches everything received so far, because the three senders work independently and their
    // requests can arrive in any order.
    auto arrived = [&](const QString& path) {
        for (const HVXCannedRequest& request : collector.requests())
            if (request.path == path) return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return versionRequests >= 1 && arrived("/analytics") && arrived("/feedback") &&
                   arrived("/crash");
        },
        kLoadedMachineWaitMs));
    // The sender removes a message once its answer is read, after the server saw the request.
    EXPECT_TRUE(QTest::qWaitFor([&] { return feedback.queuedMessagePaths().isEmpty(); },
                                kLoadedMachineWaitMs));

    // Every available post repeats the request; without an update server the background update
    // check contacts nothing.
    // (The shared network monitor, started by an earlier launch in this process, may post too.)
    const int requestsBefore = versionRequests;
    controller.networkChanged(available);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return versionRequests > requestsBefore; }, kLoadedMachineWaitMs));
    EXPECT_EQ(HVXBasicUpdateDriver::transferCount(), transfersBefore);
    // The collector must have seen nothing but the three expected paths; the version request goes
    // to the in-process service and not to this server.
    for (const HVXCannedRequest& request : collector.requests()) {
        SCOPED_TRACE(request.path.toStdString());
        EXPECT_TRUE(request.path == "/analytics" || request.path == "/feedback" ||
                    request.path == "/crash");
    }
    // The service lambda refers to the local count, so it has to be removed before this function
    // returns; later cases would otherwise call into a variable that is gone.
    HVXAnalysisServiceTransport::setInProcessService(nullptr);
    HVXToolkitSending::setNetworkAvailable(false);
}

TEST(HVXController, OlderStoreMigratesWithProgressAndOffersReanalysisOnlyWithSongs) {
    HVXSettings::initialize();
    HVXDatabase::setUsesLegacyAppSupportPath(true);
    const QString storePath = HVXDatabase::HVXDatabaseURL().toLocalFile();
    for (const int songs : {0, 2}) {
        SCOPED_TRACE(songs);
        // SQLite keeps unfinished changes in the "-wal" and "-shm" files beside the store. They go
        // together with it, so that nothing from an earlier store is mixed into the new one.
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(storePath + suffix);
        QDir().mkpath(QFileInfo(storePath).absolutePath());
        {
            HVXError error;
            ASSERT_TRUE(HVXSQLiteStore::open(
                storePath, HVXDataModelWithVersion(HVXDataModelPathVersion), &error));
        }
        sqlite3* old = nullptr;
        // The rows are written with plain SQL into a store made with the older model, so the file
        // is still in the old form when the controller opens it.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath).constData(), &old), SQLITE_OK);
        sqlite3_exec(old, "INSERT INTO Collection (Z_PK, name, isLibrary) VALUES (1, 'Library', 1)",
                     nullptr, nullptr, nullptr);
        for (int i = 1; i <= songs; ++i) {
            // The one argument fills every %1, so song 2 becomes (2, 'Song 2', '/none/2.mp3') and
            // is linked to library collection 1. The files do not exist; only the rows matter for
            // the migration and the count.
            const QString insert =
                QString(
                    "INSERT INTO Song (Z_PK, name, path) VALUES (%1, 'Song %1', '/none/%1.mp3');"
                    "INSERT INTO Collection_songs VALUES (1, %1)")
                    .arg(i);
            ASSERT_EQ(sqlite3_exec(old, insert.toUtf8().constData(), nullptr, nullptr, nullptr),
                      SQLITE_OK);
        }
        sqlite3_close(old);

        QList<double> progress;
        bool progressWindowShown = false;
        auto observer = HVXNotificationCenter::defaultCenter().addObserver(
            HVXDatabaseMigrationDidProgressNotification, nullptr, [&](const HVXNotification& note) {
                progress.append(note.userInfo().value(HVXDatabaseMigrationProgressKey).toDouble());
                // The progress window is looked for from inside the notification, since it is gone
                // again by the time the launch returns.
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (widget->isVisible() && widget->findChild<QProgressBar*>("progressBar"))
                        progressWindowShown = true;
            });
        QStringList alerts;
        // The question about reanalysis is modal and holds up the launch, so a timer running in
        // the dialog's own event loop has to answer it. It also records the text, which shows
        // afterwards whether and what the user was asked.
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            alerts.append(box->text());
            for (QAbstractButton* button : box->buttons())
                if (button->text() == "Reanalyze All Songs") button->click();
        });
        answerer.start(10);
        int reanalysed = 0;
        HVXControllerHooks hooks;
        hooks.startCrashReporting = [] {};
        hooks.shouldShowEULA = [] { return false; };
        hooks.reanalyzeAllSongs = [&] { ++reanalysed; };
        {
            HVXController controller(hooks);
            ASSERT_TRUE(controller.applicationDidFinishLaunching());
            answerer.stop();
            ASSERT_FALSE(progress.isEmpty());
            EXPECT_TRUE(progressWindowShown);
            // Progress may repeat a value but never go back, and it has to end at exactly 1.
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
            EXPECT_GE(progress.first(), 0.0);
            EXPECT_DOUBLE_EQ(progress.last(), 1.0);
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                EXPECT_FALSE(widget->isVisible() && widget->findChild<QProgressBar*>());
            }
            // The count shows once the list's songs are read from the store.
            const QLabel* status = controller.window()->findChild<QLabel*>("statusLine");
            const QString counted = songs ? "2 songs" : "No songs";
            EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == counted; }))
                << status->text().toStdString();
        }
        // An empty library is migrated with the same progress, but there is nothing to analyse
        // again, so neither the question nor the hook call may come; with two songs each comes
        // once.
        EXPECT_EQ(alerts, songs ? QStringList{"Reanalyze Your Songs"} : QStringList{});
        EXPECT_EQ(reanalysed, songs ? 1 : 0);
    }
}
