// The built program, run as a user would: offscreen, in a home of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "HVXProgramHome.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXCannedAnswerServer.h"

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

    auto first = home.start({QString::fromStdString(mp3), QString::fromStdString(flac)});
    ASSERT_TRUE(first->waitForStarted());
    ASSERT_TRUE(home.waitUntilListening());

    // A later start hands its files to the running instance and ends.
    auto second = home.start({QString::fromStdString(mp3), home.path("music")});
    ASSERT_TRUE(second->waitForFinished(kStartTimeoutMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // The pending queue is on disk from queueing until the queue runs empty.
    const QString savedQueue = QDir(home.supportFolder()).filePath("SavedQueueState");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(savedQueue); }, kStartTimeoutMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(savedQueue); }, kStartTimeoutMs));
    quitWithSigterm(*first);
    const QMap<QString, double> analysed = home.storedSongs();
    {
        const auto settings = home.settingsFile();
        EXPECT_EQ(settings->value("LaunchCount").toInt(), 1);
    }

    // The second start talks to an analysis server that never answers: quitting does not wait.
    HVXCannedAnswerServer hangingServer;
    hangingServer.setAnswer({200, "{}", "application/json", 600000});
    home.settings().setValue("analysis server", hangingServer.address());
    home.settings().sync();
    auto again = home.start({});
    ASSERT_TRUE(again->waitForStarted());
    ASSERT_TRUE(home.waitUntilListening());
    EXPECT_TRUE(QTest::qWaitFor([&] { return hangingServer.requestCount() > 0; }, 60000));
    EXPECT_FALSE(QFile::exists(savedQueue));
    quitWithSigterm(*again, kHungQuitTimeoutMs);
    {
        const auto settings = home.settingsFile();
        EXPECT_EQ(settings->value("LaunchCount").toInt(), 2);
    }
    EXPECT_EQ(home.storedSongs(), analysed);

    EXPECT_EQ(analysed.size(), 2);
    for (auto song = analysed.begin(); song != analysed.end(); ++song) {
        SCOPED_TRACE(song.key().toStdString());
        EXPECT_GT(song.value(), 0.0);  // analysed, not a placeholder
    }
}
