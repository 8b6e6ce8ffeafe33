/*
 * Drives an audio player through loading, seeking, volume changes and failures, using audio files
 * written to a temporary folder. A song goes from writeSong, which returns a path, through songAt,
 * which wraps it in a database object, to setSong, which loads the file. Playback needs an output
 * from the factory installed in SetUp. Settings live in the shared user defaults, so a test writes
 * the ones it depends on before the call that reads them.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "Harmovexia/editor/HVXAudioPlayer.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "analysis/HVXBeats.h"
#include "platform/audiooutput/NullAudioOutput.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

namespace {

HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

class HVXAudioPlayerTest : public HVXTemporaryFolderTest {
protected:
    // Resets settings that tests here change, so a value such as a stored volume of 2.0 does not
    // carry over into the next test.
    void SetUp() override {
        defaults().setInteger(HVXAutoplayOptionKey, 1);
        defaults().setBool(HVXStartsTrackWithOffsetKey, false);
        defaults().setObject(HVXVolumeKey, 1.0);
        m_database =
            std::make_unique<HVXDatabase>(QUrl::fromLocalFile(path(QStringLiteral("Lib.hvxdb"))));
        m_player.setOutputFactory([] { return std::make_unique<NullAudioOutput>(); });
    }

    QString writeSong(const QString& name, double seconds) {
        HVXSignal signal;
        signal.kind = HVXSignal::Kind::Drums;
        signal.seconds = seconds;
        return QString::fromStdString(
            HVXWriteAudioFixture(path(name).toStdString(), signal, HVXFixtureFormat::Flac16));
    }

    // Makes a new song object on each call, even for a path used before; the reload check in the
    // first test depends on that.
    std::shared_ptr<HVXDataSong> songAt(const QString& file) {
        auto song = m_database->newLibrarySong();
        song->setFileURL(QUrl::fromLocalFile(file));
        return song;
    }

    // Declared before the player and so destroyed after it: the database outlives a player that
    // may still hold one of its songs.
    std::unique_ptr<HVXDatabase> m_database;
    HVXAudioPlayer m_player;
};

TEST_F(HVXAudioPlayerTest, LoadsOnceAFileAndPlaysOnlyWhenAskedTo) {
    const QString file = writeSong(QStringLiteral("a.flac"), 10.0);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(m_player.canPlay());  // an empty file player before the first load
    EXPECT_EQ(m_player.songKey(), QStringLiteral(" "));
    EXPECT_FALSE(m_player.playbackTimeString());

    auto song = songAt(file);
    // The explicit false decides against playing, whatever the autoplay setting says.
    m_player.setSong(song, false);
    EXPECT_FALSE(m_player.isPlaying());
    EXPECT_NEAR(m_player.duration(), 10.0, 0.01);
    EXPECT_EQ(m_player.playbackTimeString()->string(), QStringLiteral("00:00 / 00:10"));

    // Another object for the same file: no reload, playback goes on.
    m_player.togglePlayback();
    ASSERT_TRUE(m_player.isPlaying());
    EXPECT_TRUE(m_player.isDisplayTimerActive());
    // The address of the inner player serves as the mark of a reload: the same pointer means that
    // the file was not opened again.
    HVXAudioFilePlayer* loaded = m_player.player();
    // The false does not pause anything either, because a song with the file already loaded leaves
    // playback as it is.
    m_player.setSong(songAt(file), false);
    EXPECT_EQ(m_player.player(), loaded);
    EXPECT_TRUE(m_player.isPlaying());

    // The autoplay setting decides a load without an explicit choice.
    defaults().setInteger(HVXAutoplayOptionKey, 0);
    m_player.setSong(songAt(writeSong(QStringLiteral("b.flac"), 5.0)));
    EXPECT_NE(m_player.player(), loaded);
    EXPECT_TRUE(m_player.isPlaying());

    // Attached only now, so the count covers just the stop caused by clearing the song.
    QSignalSpy playing(&m_player, &HVXAudioPlayer::playingChanged);
    m_player.setSong(nullptr);
    EXPECT_FALSE(m_player.isPlaying());
    EXPECT_FALSE(m_player.canPlay());
    EXPECT_FALSE(m_player.isDisplayTimerActive());
    EXPECT_EQ(playing.count(), 1);
    EXPECT_FALSE(m_player.playbackTimeString());
    EXPECT_EQ(m_player.songKey(), QStringLiteral(" "));
}

TEST_F(HVXAudioPlayerTest, PlaysASongWhoseFileNameIsNotUtf8) {
    HVXSignal signal;
    signal.seconds = 3.0;
    // The byte 0xff never occurs in UTF-8, so the name cannot pass through an ordinary text
    // conversion. It is joined as native bytes, and fromNative turns it into a string that still
    // leads back to the same file.
    const QString file = HVXFilePath::fromNative(QByteArray::fromStdString(HVXWriteAudioFixture(
        (HVXFilePath::toNative(path(QStringLiteral("a"))) + "\xe9\xff.flac").toStdString(), signal,
        HVXFixtureFormat::Flac16)));
    // Confirms that the converted name finds the file on disk, so a failure further down concerns
    // the player and not the path.
    ASSERT_TRUE(HVXFilePath::isRegularFile(file));
    const auto song = songAt(file);
    m_player.setSong(song, true);
    EXPECT_EQ(m_player.song(), song);
    EXPECT_NEAR(m_player.duration(), 3.0, 0.01);
    EXPECT_TRUE(m_player.isPlaying());
}

TEST_F(HVXAudioPlayerTest, SeeksSnapToBeatsExceptTheOffsetStart) {
    auto song = songAt(writeSong(QStringLiteral("a.flac"), 10.0));
    song->setBeats(HVXBeats::beatsWithBeatTimes({0.5, 1.5, 2.5, 3.5, 9.3}));
    defaults().setBool(HVXStartsTrackWithOffsetKey, true);
    m_player.setSong(song, false);
    EXPECT_NEAR(m_player.playbackTime(), 2.5, 0.001);  // a quarter, not snapped
    EXPECT_TRUE(m_player.snapsToBeat());

    // The step is a pointer to a member function, which lets one loop run both directions. At 9.3
    // of 10 seconds only 0.7 remain, so forward goes to the end.
    const struct {
        const char* name;
        void (HVXAudioPlayer::*step)();
        double from;
        double expected;
    } rows[] = {
        {"forward snaps", &HVXAudioPlayer::forward, 2.5, 3.5},
        {"back from the first beat lands on 0", &HVXAudioPlayer::back, 0.5, 0.0},
        {"forward in the last second: the end", &HVXAudioPlayer::forward, 9.3, 10.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Snapping is off while the start position is set, so the step begins at exactly that
        // time, and on again for the step itself.
        m_player.setSnapsToBeat(false);
        m_player.setPlaybackTime(row.from);
        m_player.setSnapsToBeat(true);
        (m_player.*row.step)();
        EXPECT_NEAR(m_player.playbackTime(), row.expected, 0.001);
    }
    // 1.9 is 0.4 away from the beat at 1.5 and 0.6 away from the one at 2.5.
    m_player.setPlaybackTime(1.9);
    EXPECT_NEAR(m_player.playbackTime(), 1.5, 0.001);
}

TEST_F(HVXAudioPlayerTest, ForwardInTheLastSecondPausesAtTheEnd) {
    m_player.setSong(songAt(writeSong(QStringLiteral("a.flac"), 4.0)), true);
    ASSERT_TRUE(m_player.isPlaying());
    // Leaves 0.5 of 4 seconds, less than the one second that makes forward jump to the end.
    m_player.setPlaybackTime(3.5);
    m_player.forward();
    EXPECT_FALSE(m_player.isPlaying());
    EXPECT_NEAR(m_player.playbackTime(), m_player.duration(), 0.001);
}

TEST_F(HVXAudioPlayerTest, TimeTextRoundsDownAndNeverWrapsMinutes) {
    // Seconds are cut off, not rounded, so 59.99 stays 00:59. Minutes run on past an hour: 3725 =
    // 62 * 60 + 5 gives 62:05, and 6000 / 60 = 100 widens the field to three digits.
    const struct {
        double elapsed, total;
        const char* text;
    } rows[] = {
        {65, 270, "01:05 / 04:30"},
        {59.99, 3725, "00:59 / 62:05"},
        {6000, 6001, "100:00 / 100:01"},
        {0, 0, "00:00 / 00:00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(HVXAudioPlayer::timeText(row.elapsed, row.total), QLatin1String(row.text));
    }
}

TEST_F(HVXAudioPlayerTest, TimeStringGreysTheElapsedPartInEitherLook) {
    m_player.setSong(songAt(writeSong(QStringLiteral("a.flac"), 3.0)), false);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The song stays loaded while the look changes, so the string has to take its colours from
        // the setting at the time it is asked for.
        defaults().setBool(HVXDarkModeEnabledKey, dark);
        const HVXAttributedString string = *m_player.playbackTimeString();
        // The first run is the elapsed time with its trailing space; the slash and the total form
        // the second.
        ASSERT_EQ(string.runs().size(), 2);
        EXPECT_EQ(string.runs()[0].text, QStringLiteral("00:00 "));
        EXPECT_EQ(string.runs()[0].color,
                  dark ? HVXColors::darkTextGrayColor() : HVXColors::lightTextColor());
        EXPECT_EQ(string.runs()[1].color, dark ? QColor(Qt::white) : QColor(Qt::black));
        EXPECT_EQ(string.runs()[1].font.family(), HVXFonts::shared().family("Roboto"));
    }
}

TEST_F(HVXAudioPlayerTest, BadFilesAreLoggedAndClearPlayerAndSong) {
    const QString empty = path(QStringLiteral("empty.flac"));
    // Opening for writing is enough to create the file with zero bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    const QString text = path(QStringLiteral("text.flac"));
    {
        // The block closes the file, and so flushes the text to disk, before the player opens it.
        QFile file(text);
        file.open(QIODevice::WriteOnly);
        file.write("not audio at all, only words");
    }
    const QString good = writeSong(QStringLiteral("good.flac"), 3.0);
    const QString truncated = path(QStringLiteral("truncated.flac"));
    QFile::copy(good, truncated);
    // Cuts inside the header: the FLAC marker, the first block header and the stream information
    // take 4 + 4 + 34 = 42 bytes.
    QFile(truncated).resize(40);
    // A WAV file without a single sample: the format is valid, yet the player must refuse it like
    // the unreadable ones.
    const QString silent = QString::fromStdString(
        HVXWriteAudioFixture(path(QStringLiteral("zero.wav")).toStdString(), std::vector<float>{},
                             44100, 2, HVXFixtureFormat::Wav16));
    struct Row {
        const char* name;
        QString file;
        const char* log;
    };
    std::vector<Row> rows = {
        {"missing", path(QStringLiteral("gone.flac")), "file not found at file location:"},
        {"empty", empty, "Audio player could not open file"},
        {"not audio", text, "Audio player could not open file"},
        {"truncated", truncated, "Audio player could not open file"},
        {"no frames", silent, "Audio player could not open file"},
    };
    // A file this user may not read; the superuser reads every file, so it has no such row.
    const QString locked = path(QStringLiteral("locked.flac"));
    QFile::copy(good, locked);
    QFile(locked).setPermissions({});
    if (QFile unreadable(locked); !unreadable.open(QIODevice::ReadOnly)) {
        rows.push_back({"protected", locked, "Audio player could not open file"});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.file.isEmpty());
        // A good song is loaded before each bad one; otherwise the checks for an empty song and
        // player could pass without anything having been cleared.
        m_player.setSong(songAt(good), false);
        testing::internal::CaptureStderr();
        m_player.setSong(songAt(row.file), true);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(row.log), std::string::npos) << log;
        EXPECT_FALSE(m_player.song());
        EXPECT_FALSE(m_player.canPlay());
        // Without a loaded file, seeking, stepping and toggling must do nothing, which leaves the
        // time at 0.
        m_player.setPlaybackTime(2.0);
        m_player.forward();
        m_player.back();
        m_player.togglePlayback();
        EXPECT_EQ(m_player.playbackTime(), 0.0);
        EXPECT_FALSE(m_player.isPlaying());
    }
}

TEST_F(HVXAudioPlayerTest, DeletingThePlayingSongStopsItAndOthersChangeNothing) {
    auto song = songAt(writeSong(QStringLiteral("a.flac"), 5.0));
    auto other = songAt(writeSong(QStringLiteral("b.flac"), 5.0));
    HVXManagedObjectContext* context = song->managedObjectContext();
    ASSERT_TRUE(context);
    ASSERT_TRUE(m_database->save());
    m_player.setSong(song, true);
    context->deleteObject(other);
    // The checks follow without a turn of the event loop, so the player has to have reacted by the
    // time this call returns.
    context->processPendingChanges();
    EXPECT_EQ(m_player.song(), song);
    EXPECT_TRUE(m_player.isPlaying());
    context->deleteObject(song);
    context->processPendingChanges();
    EXPECT_FALSE(m_player.song());
    EXPECT_FALSE(m_player.isPlaying());
}

TEST_F(HVXAudioPlayerTest, VolumeSettingReachesThePlayerAtOnce) {
    defaults().setObject(HVXVolumeKey, 0.4);
    m_player.setSong(songAt(writeSong(QStringLiteral("a.flac"), 3.0)), true);
    EXPECT_FLOAT_EQ(m_player.player()->volume(), 0.4f);
    // Changes the setting with the song already loaded: the new volume must arrive without another
    // setSong.
    defaults().setObject(HVXVolumeKey, 0.7);
    EXPECT_FLOAT_EQ(m_player.player()->volume(), 0.7f);
    // Stored values outside 0 to 1 are never applied raw.
    const struct {
        QVariant stored;
        float applied;
    } rows[] = {{std::nan(""), 0.0f},
                {-0.5, 0.0f},
                {1.5, 1.0f},
                {QStringLiteral("loud"), 0.0f},
                {0.25, 0.25f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored.toString().toStdString());
        defaults().setObject(HVXVolumeKey, row.stored);
        EXPECT_FLOAT_EQ(m_player.player()->volume(), row.applied);
    }
    // The limit also holds on the loading path: 2.0 is stored first, and the new file then starts
    // with 1.0.
    defaults().setObject(HVXVolumeKey, 2.0);
    m_player.setSong(songAt(writeSong(QStringLiteral("b.flac"), 3.0)), false);
    EXPECT_FLOAT_EQ(m_player.player()->volume(), 1.0f);
}

TEST_F(HVXAudioPlayerTest, WithoutAnAudioOutputPlayingSaysSoOnceAndStaysPut) {
    // A factory that returns null represents a machine without a usable audio output.
    m_player.setOutputFactory([] { return std::unique_ptr<AudioOutput>(); });
    QSignalSpy told(&m_player, &HVXAudioPlayer::audioOutputUnavailable);
    m_player.setSong(songAt(writeSong(QStringLiteral("a.flac"), 3.0)), false);
    m_player.setPlaybackTime(1.0);
    // Read back instead of assumed to be 1.0, so the final comparison does not depend on where the
    // seek landed.
    const double at = m_player.playbackTime();
    // Each press fails to start playback, but the three together may emit the signal only once.
    for (int press = 0; press < 3; ++press) {
        m_player.togglePlayback();
        EXPECT_FALSE(m_player.isPlaying());
    }
    EXPECT_EQ(told.size(), 1);
    EXPECT_FALSE(m_player.outputMessage().isEmpty());
    // Lets queued events run first, so that a late update moving the position would be noticed.
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(m_player.playbackTime(), at);
}

}  // namespace
