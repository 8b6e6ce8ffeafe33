/*
 * Plays short generated WAV tones through HVXAudioFilePlayer with null outputs instead of a sound
 * device, and checks position, end of file, channel count, volume and pausing. The output factory
 * set before each test gives the player outputs whose sink records what was played in a shared
 * Heard. Tests start playback, let waitFor run the event loop until the player reports a stop, and
 * then read the record. The tones are written once for the whole suite.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "audiofile/HVXAudioFilePlayer.h"
#include "platform/audiooutput/NullAudioOutput.h"
#include "tests/support/HVXAudioFixtures.h"

namespace {

// What the null outputs of one player heard.
struct Heard {
    // The fields are atomic so that the sink can write them from whichever thread the output calls
    // it on while the test reads them.
    std::atomic<float> peak{0.0f};
    std::atomic<int> channels{0};
    std::atomic<long> frames{0};
};

void useFastOutput(HVXAudioFilePlayer& player, const std::shared_ptr<Heard>& heard) {
    // Both lambdas capture the shared pointer by value, so the record lives as long as an output
    // that may still write to it.
    player.setOutputFactory([heard] {
        auto output = std::make_unique<NullAudioOutput>(NullAudioOutput::Pace::AsFastAsPossible);
        output->setSink([heard](const float* samples, unsigned long frames, int channels) {
            float peak = heard->peak.load();
            // The samples are interleaved, so one pass over frames * channels values covers all
            // the channels.
            for (unsigned long i = 0; i < frames * static_cast<unsigned long>(channels); ++i) {
                peak = std::max(peak, std::fabs(samples[i]));
            }
            heard->peak.store(peak);
            heard->channels.store(channels);
            heard->frames.fetch_add(static_cast<long>(frames));
        });
        return output;
    });
}

// Runs the event loop until the condition holds or five seconds pass.
template <class Condition>
bool waitFor(Condition condition) {
    // The deadline keeps a player that does not stop from hanging the run; the caller's assertion
    // fails instead.
    QDeadlineTimer deadline(5000);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Evaluated once more, so a condition met during the last round of events still counts.
    return condition();
}

}  // namespace

class HVXAudioFilePlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<QTemporaryDir>();
        for (const int channels : {1, 2, 6}) {
            HVXSignal signal;
            signal.sampleRate = 48000;
            signal.channels = channels;
            // Half a second at 48000 Hz is 24000 frames, or 22050 frames at 44100 Hz; the expected
            // numbers in the tests come from these.
            signal.seconds = 0.5;
            signal.amplitude = 0.5;
            HVXWriteAudioFixture(path(channels).toStdString(), signal, HVXFixtureFormat::Wav16);
        }
    }
    // Deletes the folder with the suite instead of leaving it to the destruction of statics at
    // program exit.
    static void TearDownTestSuite() { s_folder.reset(); }

    static QString path(int channels) {
        return s_folder->filePath(QStringLiteral("tone%1.wav").arg(channels));
    }
    static QUrl url(int channels = 2) { return QUrl::fromLocalFile(path(channels)); }

    std::shared_ptr<Heard> m_heard = std::make_shared<Heard>();
    HVXAudioFilePlayer m_player;

    void SetUp() override { useFastOutput(m_player, m_heard); }

    static inline std::unique_ptr<QTemporaryDir> s_folder;
};

TEST_F(HVXAudioFilePlayerTest, DurationAndSeekingOnA48kHzFile) {
    ASSERT_TRUE(m_player.openURL(url()));
    EXPECT_EQ(m_player.fileFrames(), 24000);
    EXPECT_DOUBLE_EQ(m_player.playbackDuration(), 24000 / 48000.0);
    EXPECT_EQ(m_player.URL(), url());

    const struct {
        double progress;
        double position;  // 44100 Hz frames
    } rows[] = {
        {0.5, 12000 * 44100 / 48000.0},
        {1.0, std::round(23999 * 44100 / 48000.0)},
        {-0.3, 0},
        {0.0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.progress);
        m_player.seekToProgress(row.progress);
        EXPECT_DOUBLE_EQ(m_player.playbackTime() * 44100.0, row.position);
        EXPECT_FALSE(m_player.isFinished());
    }
    // The last row left the position at 0, so the halfway point is sought again.
    m_player.seekToProgress(0.5);
    EXPECT_DOUBLE_EQ(m_player.playbackTime(), m_player.playbackDuration() / 2);
    EXPECT_FLOAT_EQ(m_player.playbackProgress(), 0.5f);
}

TEST_F(HVXAudioFilePlayerTest, PlaysToTheEndAndRestartsFromTheStart) {
    ASSERT_TRUE(m_player.openURL(url()));
    std::atomic<int> stops{0};
    std::atomic<bool> offMainThread{false};
    // Connected without a receiver object, the lambda runs in the thread that emits the signal,
    // which is what makes the thread check meaningful.
    QObject::connect(&m_player, &HVXAudioFilePlayer::playingChanged, [&](bool playing) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMainThread = true;
        if (!playing) ++stops;
    });

    m_player.togglePlayback();
    EXPECT_TRUE(m_player.audioQueueIsPlaying());
    ASSERT_TRUE(waitFor([&] { return stops > 0; }));
    EXPECT_FALSE(m_player.isPlaying());
    EXPECT_FALSE(offMainThread);
    EXPECT_TRUE(m_player.isFinished());
    const double end = m_player.playbackTime();
    EXPECT_NEAR(end, 0.5, 1.0 / 44100);
    // A lower bound of 0.5 s at 44100 Hz; the output may be handed more than the file holds.
    EXPECT_GE(m_heard->frames.load(), 22050);
    EXPECT_NEAR(m_heard->peak.load(), 0.5f, 0.01f);

    // A toggle after the end plays again from the start, and once more to the end.
    m_player.togglePlayback();
    ASSERT_TRUE(waitFor([&] { return stops > 1; }));
    EXPECT_NEAR(m_player.playbackTime(), end, 1.0 / 44100);
    // The frame count is not reset between the two runs, so it must reach twice the length of the
    // file.
    EXPECT_GE(m_heard->frames.load(), 2 * 22050);
}

TEST_F(HVXAudioFilePlayerTest, PlaysAtMostTwoChannels) {
    const struct {
        int fileChannels;
        int played;
    } rows[] = {{1, 1}, {2, 2}, {6, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fileChannels);
        // The same player opens one file after another, so its channel count has to follow the
        // newly opened file.
        ASSERT_TRUE(m_player.openURL(url(row.fileChannels)));
        EXPECT_EQ(m_player.channels(), static_cast<uint32_t>(row.played));
        m_player.togglePlayback();
        ASSERT_TRUE(waitFor([&] { return m_player.isFinished(); }));
        EXPECT_EQ(m_heard->channels.load(), row.played);
    }
}

// The volume is stored as given but limited to 0 through 1 when played: with a tone of amplitude
// 0.5, volume 1.7 still peaks at 0.5, 0.5 gives 0.25 and -1 gives silence.
TEST_F(HVXAudioFilePlayerTest, VolumeIsStoredAndPlayedWithinFullAndSilent) {
    const struct {
        float volume;
        float peak;
    } rows[] = {{1.7f, 0.5f}, {0.5f, 0.25f}, {-1.0f, 0.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.volume);
        // The sink can only raise the peak, so the one from the louder row before must be cleared.
        m_heard->peak = 0.0f;
        ASSERT_TRUE(m_player.openURL(url()));
        m_player.setVolume(row.volume);
        EXPECT_EQ(m_player.volume(), row.volume);
        m_player.togglePlayback();
        ASSERT_TRUE(waitFor([&] { return m_player.isFinished(); }));
        EXPECT_NEAR(m_heard->peak.load(), row.peak, 0.01f);
    }
}

TEST_F(HVXAudioFilePlayerTest, PausingAndSeekingWhilePlaying) {
    // A real-time output: the file lasts half a second, long enough to act while it plays.
    m_player.setOutputFactory([] { return std::make_unique<NullAudioOutput>(); });
    ASSERT_TRUE(m_player.openURL(url()));
    m_player.startPlayback(true);
    EXPECT_TRUE(m_player.isPlaying());
    m_player.seekToProgress(0.9);
    EXPECT_TRUE(m_player.isPlaying());
    // 0.9 of half a second is 0.45 s; playback goes on during the check, so the time may already
    // be later.
    EXPECT_GE(m_player.playbackTime(), 0.45);
    m_player.stopPlayback(true);
    EXPECT_FALSE(m_player.isPlaying());
    EXPECT_FALSE(m_player.audioQueueIsPlaying());
    const double paused = m_player.playbackTime();
    // An output still running would move the position by about 1300 frames in 30 ms.
    QThread::msleep(30);
    EXPECT_EQ(m_player.playbackTime(), paused);
    m_player.togglePlayback();
    EXPECT_TRUE(m_player.isPlaying());
    EXPECT_TRUE(waitFor([&] { return !m_player.isPlaying(); }));
    EXPECT_TRUE(m_player.isFinished());
}

TEST_F(HVXAudioFilePlayerTest, AnUnreadableFileLeavesNothingToPlay) {
    // Opening a good file first shows that the failed open also drops the file held before it.
    ASSERT_TRUE(m_player.openURL(url()));
    EXPECT_FALSE(m_player.openURL(QUrl::fromLocalFile(s_folder->filePath("missing.wav"))));
    EXPECT_FALSE(m_player.hasFile());
    EXPECT_EQ(m_player.fileFrames(), 0);
    EXPECT_EQ(m_player.playbackDuration(), 0.0);
    m_player.togglePlayback();
    EXPECT_FALSE(m_player.isPlaying());
    EXPECT_FALSE(m_player.hasAudioQueue());
    m_player.seekToProgress(0.5);
    EXPECT_EQ(m_player.playbackTime(), 0.0);
}
