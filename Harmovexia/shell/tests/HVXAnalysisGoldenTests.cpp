// The whole local analysis of generated songs against recorded outputs: any change to an
// analyzer that alters its results (beyond rounding of an equivalent formula) fails here.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cctype>
#include <string>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "tests/support/HVXAnalysisPipeline.h"
#include "tests/support/HVXGoldenOutputs.h"

namespace {

struct GoldenSong {
    const char* name;
    HVXPipelineSong song;
    HVXFixtureFormat format;
};

const GoldenSong kSongs[] = {
    {"drums-a-minor-120.wav", {30.0, 120.0, 9, true}, HVXFixtureFormat::Wav16},
    {"drums-c-major-128.mp3", {24.0, 128.0, 0, false}, HVXFixtureFormat::Mp3Cbr},
    {"drums-f-sharp-minor-93.flac", {12.0, 93.0, 6, true}, HVXFixtureFormat::Flac16},
};

// A valid answer of one key segment over the song: the golden outputs are what the request
// carries, not what it gets back.
QByteArray cannedAnswer(const QByteArray&, const QString&, const QByteArray& body, int* status) {
    const double duration =
        QJsonDocument::fromJson(body).object().value("DurationInSeconds").toDouble();
    *status = 200;
    const QJsonObject segment{
        {"StartTime", 0}, {"EndTime", duration}, {"Key", "8A"}, {"KeyConfidence", 0.5}};
    return QJsonDocument(QJsonObject{{"KeySummary", QJsonObject{{"MainKey", "8A"}}},
                                     {"Segments", QJsonArray{segment}},
                                     {"EnergyLevelSegments", QJsonArray{}},
                                     {"CuePoints", QJsonArray{}},
                                     {"OverallEnergy", 5}})
        .toJson();
}

// One test a song, so that test shards share the slow songs out.
class AnalysisGolden : public ::testing::TestWithParam<GoldenSong> {};

TEST_P(AnalysisGolden, GeneratedSongsGiveTheRecordedOutputs) {
    const GoldenSong& golden = GetParam();
    // The recorded requests are those of a user who shares no track information.
    HVXUserDefaults::standardUserDefaults().setBool(HVXEliteKey, false);
    QTemporaryDir folder;
    HVXRequestRecorder recorder(&cannedAnswer);
    const std::string path =
        HVXWriteAudioFixture(folder.filePath(golden.name).toStdString(),
                             HVXSynthesizePipelineSong(golden.song), 44100, 2, golden.format);
    ASSERT_FALSE(path.empty());
    const auto operation = HVXAnalysisOperationFor(QString::fromStdString(path));
    ASSERT_TRUE(operation);
    ASSERT_TRUE(HVXRunAnalysisOperations({operation}, 1));
    ASSERT_TRUE(operation->succeeded());
    const std::vector<QByteArray> requests = recorder.takeRequests();
    ASSERT_EQ(requests.size(), 1u);
    const QString goldenPath = QDir(HVX_TEST_SOURCE_DIR "/Harmovexia/shell/tests/golden")
                                   .filePath(QString::fromLatin1(golden.name) + ".json");
    const QString difference =
        HVXCheckGolden(goldenPath, HVXAnalysisOutputs(*operation->analyzer(), requests[0]));
    EXPECT_TRUE(difference.isEmpty()) << difference.toStdString();
}

// Test names take letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Songs, AnalysisGolden, ::testing::ValuesIn(kSongs), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
