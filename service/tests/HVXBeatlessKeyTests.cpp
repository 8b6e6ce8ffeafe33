// Sounds without beats analysed as the program analyses a file: the analysis operation, its
// request, the local service's answer and the stored song.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "Harmovexia/analysisqueue/HVXAnalysisServiceTransport.h"
#include "analysis/HVXKeyTable.h"
#include "service/HVXLocalAnalysisService.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongKeySegment.h"
#include "tests/support/HVXAnalysisPipeline.h"

namespace {

constexpr double kSeconds = 10.0;

// A tone's pitch class in semitones above A, as key-table rows count tonics.
int pitchClassAboveA(double frequency) {
    return int(std::lround(12.0 * std::log2(frequency / 440.0)) % 12 + 12) % 12;
}

HVXSignal sine(double frequency) {
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Sine;
    signal.frequency = frequency;
    signal.seconds = kSeconds;
    return signal;
}

class BeatlessKey : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<QTemporaryDir>();
        HVXAnalysisServiceTransport::setInProcessService(&HVXLocalAnalysisService::answer);
    }
    static void TearDownTestSuite() {
        HVXAnalysisServiceTransport::setInProcessService(nullptr);
        s_folder.reset();
    }

    // The song the analysis stored for the signal written in the format; null on failure.
    static std::shared_ptr<HVXDataSong> analysedSong(const char* name, const HVXSignal& signal,
                                                     HVXFixtureFormat format) {
        const std::string path =
            HVXWriteAudioFixture(s_folder->filePath(name).toStdString(), signal, format);
        EXPECT_FALSE(path.empty());
        const auto operation = HVXAnalysisOperationFor(QString::fromStdString(path));
        if (!operation || !HVXRunAnalysisOperations({operation}, 1)) return nullptr;
        EXPECT_TRUE(operation->succeeded());
        const auto beats = operation->analyzer()->beats();
        EXPECT_TRUE(!beats || beats->beatTimes().size() < 2) << "the sound has beats";
        return operation->file()->song();
    }

    static std::unique_ptr<QTemporaryDir> s_folder;
};
std::unique_ptr<QTemporaryDir> BeatlessKey::s_folder;

TEST_F(BeatlessKey, ChordReadsItsKey) {
    HVXSignal chord = sine(0.0);
    chord.kind = HVXSignal::Kind::Chord;
    chord.keyRoot = 0;
    const auto song = analysedSong("c-major-chord.flac", chord, HVXFixtureFormat::Flac16);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->key(), "8B");
}

// A lone tone fits its major and minor key alike, and the minor key of which it is the fifth:
// the song's keys must hold a key on the tone, and its main key the tone as tonic or fifth.
TEST_F(BeatlessKey, SineToneReadsAKeyOnItsNote) {
    const struct {
        const char* name;
        double frequency;
        HVXFixtureFormat format;
    } cases[] = {
        {"a-sine.flac", 440.0, HVXFixtureFormat::Flac16},
        {"g-sine.wav", 392.0, HVXFixtureFormat::Wav16},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto song = analysedSong(row.name, sine(row.frequency), row.format);
        ASSERT_TRUE(song);
        const int note = pitchClassAboveA(row.frequency);
        const qint64 mainKey = HVXIndexForKeywheelKey(song->key());
        ASSERT_NE(mainKey, HVXNotFound) << song->key().toStdString();
        const int mainTonic = int(mainKey % 12);
        EXPECT_TRUE(note == mainTonic || note == (mainTonic + 7) % 12) << song->key().toStdString();
        bool keyOnTheNote = false;
        for (const QString& key : {song->key(), song->secondKey()}) {
            const qint64 row = HVXIndexForKeywheelKey(key);
            keyOnTheNote = keyOnTheNote || (row != HVXNotFound && row % 12 == note);
        }
        EXPECT_TRUE(keyOnTheNote) << song->key().toStdString() << "/"
                                  << song->secondKey().toStdString();
    }
}

TEST_F(BeatlessKey, SilenceAndNoiseHaveNoKey) {
    const struct {
        const char* name;
        HVXSignal::Kind kind;
    } cases[] = {
        {"silence.flac", HVXSignal::Kind::Silence},
        {"noise.flac", HVXSignal::Kind::Noise},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        HVXSignal signal = sine(0.0);
        signal.kind = row.kind;
        const auto song = analysedSong(row.name, signal, HVXFixtureFormat::Flac16);
        ASSERT_TRUE(song);
        EXPECT_EQ(song->key(), HVXNoKeyCode);
        EXPECT_TRUE(song->secondKey().isEmpty());
        for (const auto& segment : song->keySegments()) EXPECT_EQ(segment->key(), HVXNoKeyCode);
    }
}

}  // namespace
