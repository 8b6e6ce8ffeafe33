// The built program, run as a user would: offscreen, in a home of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTest>
#include <algorithm>

#include "HVXProgramHome.h"
#include "Harmovexia/analysisqueue/HVXAnalysisServiceClient.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXCannedAnswerServer.h"
#include "tests/support/HVXHostilePropertyLists.h"

using namespace hvxprogram;

TEST(HarmovexiaProgram, AnalysesListsQuitsOnSigtermAndStartsAgainWithoutNewAnalysis) {
    ProgramHome home;
    HVXSignal chords;
    chords.kind = HVXSignal::Kind::Chord;
    chords.seconds = 12;
    const std::string mp3 = HVXWriteAudioFixture(home.path("music/a.mp3").toStdString(), chords,
                                                 HVXFixtureFormat::Mp3Cbr);
    HVXSignal drums;
    drums.kind = HVXSignal::Kind::Drums;
    drums.seconds = 12;
    const std::string flac = HVXWriteAudioFixture(home.path("music/b.flac").toStdString(), drums,
                                                  HVXFixtureFormat::Flac16);
    ASSERT_FALSE(mp3.empty() || flac.empty());

    // The user has asked for the key and tempo fields.
    {
        const auto settings = home.settingsFile();
        settings->setValue("writes id3 key field", true);
        settings->setValue("writes id3 tempo field", true);
    }
    auto first = home.start({QString::fromStdString(mp3), QString::fromStdString(flac)});
    ASSERT_TRUE(first->waitForStarted());

    // The pending queue is on disk from queueing until the queue runs empty. It is looked for
    // before a second start, which on a busy machine may take longer than the analyses.
    const QString savedQueue = QDir(home.supportFolder()).filePath("SavedQueueState");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(savedQueue); }, kStartTimeoutMs));
    ASSERT_TRUE(home.waitUntilListening());

    // A later start hands its files to the running instance and ends.
    auto second = home.start({QString::fromStdString(mp3), home.path("music")});
    ASSERT_TRUE(second->waitForFinished(kStartTimeoutMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(savedQueue); }, kStartTimeoutMs));
    quitWithSigterm(*first);
    const QMap<QString, double> analysed = home.storedSongs();
    // Each analysis wrote the key and tempo fields.
    for (const std::string& file : {mp3, flac}) {
        SCOPED_TRACE(file);
        const auto tag = HVXTag::tagAtPath(QString::fromStdString(file), true);
        ASSERT_TRUE(tag);
        EXPECT_FALSE(tag->initialKey().isEmpty());
        if (file == flac) EXPECT_GT(tag->tempo(), 0) << "the drums have a tempo";
    }
    {
        const auto settings = home.settingsFile();
        EXPECT_EQ(settings->value("LaunchCount").toInt(), 1);
    }

    // The second start is busy when the signal comes: its analysis waits on a server that never
    // answers, the song editor plays a listed song and the tag editor loads the library's tags.
    HVXCannedAnswerServer hangingServer;
    hangingServer.setAnswer({200, "{}", "application/json", 600000});
    home.settings().setValue("analysis server", hangingServer.address());
    home.settings().setValue("selected collection", "Library");
    home.settings().setValue("autoplay option", 0);
    home.settings().sync();
    const std::string waiting = HVXWriteAudioFixture(home.path("music/c.flac").toStdString(), drums,
                                                     HVXFixtureFormat::Flac16);
    ASSERT_FALSE(waiting.empty());
    home.driveTheWindows();
    auto again = home.start({QString::fromStdString(waiting)});
    ASSERT_TRUE(again->waitForStarted());
    ASSERT_TRUE(home.waitUntilListening());
    // The waiting file's analysis request, after its local analysis: slow on a busy machine.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<HVXCannedRequest> requests = hangingServer.requests();
            return std::any_of(requests.begin(), requests.end(), [](const auto& request) {
                return request.path == HVXAnalysisServicePath;
            });
        },
        kStartTimeoutMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(home.busyFile()); }, kStartTimeoutMs));
    EXPECT_EQ(again->state(), QProcess::Running);
    quitWithSigterm(*again, kHungQuitTimeoutMs);
    {
        const auto settings = home.settingsFile();
        EXPECT_EQ(settings->value("LaunchCount").toInt(), 2);
    }
    // The waiting file is queued for the next start; what was analysed is unchanged.
    EXPECT_TRUE(QFile::exists(savedQueue));
    const QMap<QString, double> stored = home.storedSongs();
    for (auto song = analysed.begin(); song != analysed.end(); ++song) {
        SCOPED_TRACE(song.key().toStdString());
        EXPECT_EQ(stored.value(song.key()), song.value());
    }

    EXPECT_EQ(analysed.size(), 2);
    for (auto song = analysed.begin(); song != analysed.end(); ++song) {
        SCOPED_TRACE(song.key().toStdString());
        EXPECT_GT(song.value(), 0.0);  // analysed, not a placeholder
    }
}

TEST(HarmovexiaProgram, AStartBesideAnotherUsersSocketRunsAloneAndASignalEndsItsBusyRun) {
    ProgramHome home;
    // The runtime folder is open to all, and someone else listens there under the socket's name.
    ASSERT_EQ(::chmod(QFile::encodeName(home.runtimeFolder()).constData(), 0777), 0);
    QLocalServer planted;
    const QString plantedPath = QDir(home.runtimeFolder()).filePath("harmovexia-instance");
    ASSERT_TRUE(planted.listen(plantedPath));
    if (::getuid() == 0)
        ASSERT_EQ(::chown(QFile::encodeName(plantedPath).constData(), 65534, 0), 0);

    HVXSignal chords;
    chords.kind = HVXSignal::Kind::Chord;
    chords.seconds = 4;
    const std::string mp3 = HVXWriteAudioFixture(home.path("music/a.mp3").toStdString(), chords,
                                                 HVXFixtureFormat::Mp3Cbr);
    ASSERT_FALSE(mp3.empty());
    // The analysis stays busy: its service never answers.
    HVXCannedAnswerServer hangingServer;
    hangingServer.setAnswer({200, "{}", "application/json", 600000});
    home.settings().setValue("analysis server", hangingServer.address());
    home.settings().sync();

    auto program = home.start({QString::fromStdString(mp3)});
    ASSERT_TRUE(program->waitForStarted());
    EXPECT_TRUE(
        home.waitUntilListening(home.path(".cache/Harmovexia/instance/harmovexia-instance")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return hangingServer.requestCount() > 0; }, kStartTimeoutMs));
    EXPECT_FALSE(planted.hasPendingConnections());
    EXPECT_EQ(program->state(), QProcess::Running);

    // A signal asks no one: the run ends and the queue waits for the next start.
    quitWithSigterm(*program, kHungQuitTimeoutMs);
    EXPECT_TRUE(QFile::exists(QDir(home.supportFolder()).filePath("SavedQueueState")));
}

namespace {

// Column entries with the width of a hidden column left out: it has none while hidden.
QStringList shownColumns(QStringList entries) {
    for (QString& entry : entries)
        if (entry.endsWith(":1")) entry = entry.section(':', 0, 0) + ":hidden";
    return entries;
}

}  // namespace

TEST(HarmovexiaProgram, DeepThemeListsHandedToTheRunningInstanceAreRefusedSayingWhy) {
    ProgramHome home;
    auto running = home.start({}, QProcess::ForwardedOutputChannel);
    ASSERT_TRUE(running->waitForStarted());
    ASSERT_TRUE(home.waitUntilListening());
    QString errors;
    int folders = 0;
    for (const HVXDeepXMLPropertyList& deep : HVXDeepXMLPropertyLists()) {
        SCOPED_TRACE(deep.label);
        const QString folder = home.path(QStringLiteral("deep%1.hvxtheme").arg(++folders));
        ASSERT_TRUE(QDir().mkpath(folder + "/images"));
        QFile list(folder + "/theme.plist");
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        ASSERT_EQ(list.write(deep.list), deep.list.size());
        list.close();
        auto handing = home.start({folder});
        ASSERT_TRUE(handing->waitForFinished(kStartTimeoutMs));
        EXPECT_EQ(handing->exitCode(), 0);
        const QString refusal = QStringLiteral("Theme properties '%1/theme.plist' not read: %2")
                                    .arg(folder, deep.reason);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                errors += QString::fromUtf8(running->readAllStandardError());
                return errors.contains(refusal) || running->state() != QProcess::Running;
            },
            kStartTimeoutMs))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(refusal)) << errors.toStdString();
        ASSERT_EQ(running->state(), QProcess::Running);
    }
    quitWithSigterm(*running);
}

TEST(HarmovexiaProgram, WhatTheUserChoseReadsBackAfterAQuitAndAStart) {
    ProgramHome home;
    const QVariantList sort{QVariantMap{{"key", "name"}, {"ascending", false}}};
    const QStringList columns{"key:140:0", "name:260:0", "artist:180:0", "comment:120:1"};
    // Every choice of the preferences and the menus away from its default, and the window; "show
    // key segments" is left out, as every start switches it off.
    const std::vector<std::pair<QString, QVariant>> chosen{
        {"elite", true},
        {"key view option", 4},
        {"pad Keywheel keys with zero", true},
        {"ReferenceKeyOption", 1},
        {"darkModeEnabled", true},
        {"writes id3 tag", true},
        {"id3 tag value", 3},
        {"id3 tag option", 2},
        {"writes id3 key field", true},
        {"writes id3 tempo field", true},
        {"keep existing id3 tempo values", false},
        {"writes energy grouping field", true},
        {"export cue points to Serato", true},
        {"overwrite existing cue points on export", true},
        {"draw cue points on waveforms", false},
        {"tempo precision", 2},
        {"adjust tempo", true},
        {"tempo minimum", 80},
        {"tempo maximum", 180},
        {"automatically rename files", true},
        {"file renaming format", 3},
        {"show song drag dialog", false},
        {"show audio quality warnings", false},
        {"volume", 0.25},
        {"autoplay option", 1},
        {"caches waveforms", true},
        {"starts track with offset", true},
        {"log JSON requests", true},
        {"show energy segments", false},
        {"song table sort descriptors 7.0", sort},
        {"main window frame", "40 30 700 500"},
        {"main window maximized", true},
        {"song table columns", columns},
        {"selected collection", "Library"},
    };
    {
        const auto settings = home.settingsFile();
        for (const auto& [key, value] : chosen) settings->setValue(key, value);
    }
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        auto program = home.start({});
        ASSERT_TRUE(program->waitForStarted());
        ASSERT_TRUE(home.waitUntilListening());
        quitWithSigterm(*program);
        const auto settings = home.settingsFile();
        for (const auto& [key, value] : chosen) {
            SCOPED_TRACE(key.toStdString());
            const QVariant stored = settings->value(key);
            if (value.typeId() == QMetaType::QStringList)  // the first columns; the rest follow
                EXPECT_EQ(shownColumns(stored.toStringList().mid(0, columns.size())),
                          shownColumns(columns));
            else if (value.typeId() == QMetaType::QVariantList)
                EXPECT_EQ(stored.toList(), value.toList());
            else
                EXPECT_EQ(stored.toString(), value.toString());
        }
    }
}
