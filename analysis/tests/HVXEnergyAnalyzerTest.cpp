/*
 * Runs synthetic sound through the energy analyzer in slices, finishes the analysis and checks the
 * segments that come out. Frames go in as buffer lists, interleaved or with one buffer per
 * channel, and both layouts must reach the extractor as the same frames. finishAnalysis() has to
 * come after the last slice and before the segments are read. The remaining tests cover the
 * segment type itself: reading service dictionaries, writing them and archiving.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <vector>

#include "analysis/HVXEnergyAnalyzer.h"
#include "analysis/HVXEnergySegment.h"
#include "platform/foundation/HVXKeyedArchive.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

namespace {

constexpr int kRate = 44100;

// A buffer list over caller-owned buffers, as the pipeline hands them in.
class BufferList {
public:
    // The list struct ends in an array of variable length, so it lives in raw bytes sized for the
    // count. An index passed to set() must stay below that count.
    explicit BufferList(UInt32 count) : m_storage(HVXAudioBufferListSize(count)) {
        list()->mNumberBuffers = count;
    }
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(m_storage.data()); }
    // Samples counts floats over the channels in this buffer, not frames: 500 stereo frames are
    // 1000 samples. The data is only pointed to, so it must outlive the analyzeFrames call.
    void set(UInt32 index, const float* data, UInt32 samples, UInt32 channels) {
        list()->mBuffers[index] = {channels, static_cast<UInt32>(samples * sizeof(float)),
                                   const_cast<float*>(data)};
    }

private:
    std::vector<unsigned char> m_storage;
};

// Hands over at most 512 frames at a time, with a shorter last slice. Offsets into the data are in
// samples, hence the multiplication by the channel count.
void FeedInterleaved(HVXEnergyAnalyzer& analyzer, const std::vector<float>& pcm, UInt32 channels) {
    const size_t frames = pcm.size() / channels;
    BufferList buffers(1);
    for (size_t start = 0; start < frames; start += 512) {
        const UInt32 count = static_cast<UInt32>(std::min<size_t>(512, frames - start));
        buffers.set(0, pcm.data() + start * channels, count * channels, channels);
        analyzer.analyzeFrames(count, buffers.list());
    }
}

std::vector<float> Noise(int channels, double seconds) {
    HVXSignal noise;
    noise.kind = HVXSignal::Kind::Noise;
    noise.channels = channels;
    noise.seconds = seconds;
    return HVXSynthesize(noise);
}

}  // namespace

TEST(HVXEnergyAnalyzer, SineSegmentsSendTheirRmsLevel) {
    HVXSignal sine;
    sine.seconds = 40;
    sine.amplitude = 0.5;
    // A duration of 0 (a header without a length) still analyses the whole song.
    HVXEnergyAnalyzer analyzer(0, 0, 0);
    FeedInterleaved(analyzer, HVXSynthesize(sine), 2);
    ASSERT_TRUE(analyzer.finishAnalysis());
    ASSERT_GE(analyzer.energySegments().size(), 2);
    for (const auto& segment : analyzer.energySegments()) {
        const QVariantMap dict = segment->JSONDict();
        EXPECT_EQ(dict.size(), 4);
        // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2) = 0.3536, and 20 * log10(0.3536) is
        // -9.03 dB.
        EXPECT_NEAR(dict.value("VolumeRmsDb").toDouble(), -9.03, 0.05);
        EXPECT_EQ(dict.value("Features").toList().size(), 183);
        // The analysis itself leaves the level at 0; in these tests a level comes from a service
        // dictionary.
        EXPECT_EQ(segment->energyLevel(), 0u);
        EXPECT_NEAR(segment->endTime() - segment->startTime(), 15.0, 0.2);
    }
}

TEST(HVXEnergyAnalyzer, SkipFractionsDropSegments) {
    // Silence: tempo 128, three segments of 15 s.
    struct Row {
        double start;
        double end;
        double firstStart;
    } rows[] = {{-0.5, 0.2, 0.0}};
    // This is 1985986 frames, about 45.03 s. Skipping the last 0.2 leaves about 36.03 s, so the
    // segment from 30 to 45 s is dropped and those at 0 and 15 s stay. The negative start fraction
    // counts as 0.
    const size_t frames = 2048 + 682 * 2909;
    const std::vector<float> silence(2 * frames, 0.0f);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        HVXEnergyAnalyzer analyzer(static_cast<double>(frames) / kRate, row.start, row.end);
        FeedInterleaved(analyzer, silence, 2);
        ASSERT_TRUE(analyzer.finishAnalysis());
        // The extractor still holds the three segments; the fractions take effect only in the
        // analyzer's own list.
        EXPECT_EQ(analyzer.extractorPtr()->GetSegmentCount(), 3);
        ASSERT_EQ(analyzer.energySegments().size(), 2);
        EXPECT_DOUBLE_EQ(analyzer.energySegments()[0]->startTime(), row.firstStart);
        EXPECT_DOUBLE_EQ(analyzer.energySegments()[1]->startTime(), row.firstStart + 15.0);
        // Silence has no finite level in decibels, so a fixed floor stands for it.
        EXPECT_EQ(analyzer.energySegments()[0]->volume(), -1000.0);
    }
}

TEST(HVXEnergyAnalyzerDeathTest, FractionsSummingToOneStop) {
    // The sum must stay below 1, or nothing of the song would be left; exactly 1.0 already stops
    // the process. Parentheses and plus are escaped because the expected message is a regular
    // expression.
    EXPECT_DEATH(HVXEnergyAnalyzer(10, 0.5, 0.5),
                 "MAX\\(0.0, startFraction\\) \\+ MAX\\(0.0, endFraction\\) < 1.0");
    // NaN makes the comparison false, so it is stopped by a check as well.
    EXPECT_DEATH(HVXEnergyAnalyzer(10, std::nan(""), 0), "startFraction");
}

TEST(HVXEnergyAnalyzer, BufferListsReachTheExtractorAsInterleavedFrames) {
    const std::vector<float> mono = Noise(1, 0.2);
    std::vector<float> stereo;
    std::vector<float> three;
    for (size_t i = 0; i < mono.size(); ++i) {
        // Mono must act like stereo with the same signal on both sides, so the two analyses are
        // expected to agree exactly.
        stereo.insert(stereo.end(), {mono[i], mono[i]});
        // The three channels differ, so a wrong step or a swapped channel would change the result.
        three.insert(three.end(), {mono[i], 0.5f * mono[i], 0.25f});
    }
    HVXEnergyAnalyzer fromMono(1, 0, 0);
    HVXEnergyAnalyzer fromStereo(1, 0, 0);
    FeedInterleaved(fromMono, mono, 1);
    FeedInterleaved(fromStereo, stereo, 2);
    // Without this, two empty results would compare equal and prove nothing.
    ASSERT_FALSE(fromMono.extractorPtr()->spectralLevels().empty());
    EXPECT_EQ(fromMono.extractorPtr()->spectralLevels(),
              fromStereo.extractorPtr()->spectralLevels());

    // Three buffers of one channel each give the extractor frames with a step of 3.
    HVXEnergyAnalyzer interleaved(1, 0, 0);
    FeedInterleaved(interleaved, three, 3);
    std::vector<std::vector<float>> channels(3);
    // Splits the interleaved samples by channel. Both analyzers then get the same values in the
    // same slices of 512 frames, and only the layout differs.
    for (size_t i = 0; i < three.size(); ++i) channels[i % 3].push_back(three[i]);
    HVXEnergyAnalyzer separate(1, 0, 0);
    BufferList buffers(3);
    for (size_t start = 0; start < mono.size(); start += 512) {
        const UInt32 count = static_cast<UInt32>(std::min<size_t>(512, mono.size() - start));
        for (UInt32 c = 0; c < 3; ++c) buffers.set(c, channels[c].data() + start, count, 1);
        separate.analyzeFrames(count, buffers.list());
    }
    EXPECT_EQ(separate.extractorPtr()->spectralLevels(),
              interleaved.extractorPtr()->spectralLevels());
    EXPECT_EQ(separate.extractorPtr()->bandFlux(), interleaved.extractorPtr()->bandFlux());
}

TEST(HVXEnergyAnalyzer, FrameCountsBeyondTheBuffersAreCut) {
    const std::vector<float> pcm = Noise(2, 0.1);
    const std::vector<float> shortChannel(100, 0.5f);
    HVXEnergyAnalyzer analyzer(1, 0, 0);
    BufferList one(1);
    one.set(0, pcm.data(), 1000, 2);  // 500 frames
    // The requested count is only an upper limit: 1000 samples in 2 channels hold 500 frames, so
    // no more are read.
    analyzer.analyzeFrames(100000, one.list());
    BufferList two(2);
    two.set(0, pcm.data(), 4000, 1);
    two.set(1, shortChannel.data(), 100, 1);
    // The shortest buffer decides, so 100 frames are taken although the first buffer holds 4000.
    // With the empty null buffer that follows it is 0.
    analyzer.analyzeFrames(4000, two.list());
    two.set(1, nullptr, 0, 1);
    analyzer.analyzeFrames(4000, two.list());
    BufferList zeroChannels(1);
    // A channel count of 0 is taken as 1, so the 2048 samples give 2048 frames and there is no
    // division by zero.
    zeroChannels.set(0, pcm.data(), 2048, 0);
    analyzer.analyzeFrames(5000, zeroChannels.list());
    // 500 + 100 + 0 + 2048 frames: one block.
    EXPECT_EQ(analyzer.extractorPtr()->spectralLevels().size(), 1u);
    EXPECT_TRUE(analyzer.finishAnalysis());
}

TEST(HVXEnergyAnalyzer, ShortSongsGiveNoSegments) {
    HVXEnergyAnalyzer analyzer(0.01, 0, 0);
    FeedInterleaved(analyzer, Noise(2, 0.01), 2);
    // Too little sound is not an error: the analysis succeeds with an empty list, so callers must
    // not take success to mean that segments exist.
    EXPECT_TRUE(analyzer.finishAnalysis());
    EXPECT_TRUE(analyzer.energySegments().isEmpty());
}

TEST(HVXEnergySegment, ServiceDictionariesAreReadByTheAccessorRules) {
    // The end is stored as given and not raised to the start: the third row starts at 1 and ends
    // at 0. Levels lose their fraction, so 6.7 gives 6, and negative ones become 0.
    struct Row {
        const char* json;
        double start;
        double end;
        quint64 level;
    } rows[] = {
        {R"({"StartTime": 0, "EndTime": 15.2, "EnergyLevel": 6})", 0, 15.2, 6},
        {R"({"StartTime": "12.5", "EndTime": "20 s", "EnergyLevel": "7"})", 12.5, 20, 7},
        {R"({"StartTime": 1, "EnergyLevel": -1})", 1, 0, 0},
        {R"({"EnergyLevel": 6.7})", 0, 0, 6},
        {R"({"EnergyLevel": -0.5, "EndTime": [1]})", 0, 0, 0},
        {R"({})", 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        const QVariant dictionary = QJsonDocument::fromJson(row.json).object().toVariantMap();
        const auto segment = HVXEnergySegment::segmentWithJSONDictionary(dictionary);
        ASSERT_TRUE(segment);
        EXPECT_DOUBLE_EQ(segment->startTime(), row.start);
        EXPECT_DOUBLE_EQ(segment->endTime(), row.end);
        EXPECT_EQ(segment->energyLevel(), row.level);
        // These come from the analysis and not from the service, so they stay at their defaults.
        EXPECT_EQ(segment->volume(), 0.0);
        EXPECT_EQ(segment->tempo(), 0.0);
        EXPECT_FALSE(segment->features().has_value());
    }
    EXPECT_FALSE(HVXEnergySegment::segmentWithJSONDictionary(QVariant()));
    EXPECT_FALSE(HVXEnergySegment::segmentWithJSONDictionary(QVariantList{1, 2}));
}

TEST(HVXEnergySegment, ArchivesKeepNumbersAndDropFeatures) {
    EnergyFeatureExtractor::SegmentFeatures features;
    features.startTime = 15;
    features.endTime = 30;
    features.volume = -9.5;
    features.tempo = 128;
    features.features = {1.5, 2.5};
    const auto segment = HVXEnergySegment::segmentWithSegmentFeatures(&features);
    ASSERT_TRUE(segment->features());
    EXPECT_EQ(*segment->features(), (QList<double>{1.5, 2.5}));
    EXPECT_EQ(segment->JSONDict().value("Features").toList(), (QVariantList{1.5, 2.5}));

    const auto decoded =
        HVXKeyedArchive::unarchive<HVXEnergySegment>(HVXKeyedArchive::archivedData(*segment));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->startTime(), 15.0);
    EXPECT_EQ(decoded->endTime(), 30.0);
    EXPECT_EQ(decoded->volume(), -9.5);
    EXPECT_EQ(decoded->tempo(), 128.0);
    EXPECT_FALSE(decoded->features().has_value());
    const QJsonObject json = QJsonObject::fromVariantMap(decoded->JSONDict());
    // A missing key would read as undefined, for which isNull() is false. The key must therefore
    // be present with a null value when there are no features.
    EXPECT_TRUE(json.value("Features").isNull());
    EXPECT_EQ(json.value("VolumeRmsDb").toDouble(), -9.5);

    // A null pointer is accepted and gives a segment with default values.
    const auto empty = HVXEnergySegment::segmentWithSegmentFeatures(nullptr);
    EXPECT_EQ(empty->startTime(), 0.0);
    EXPECT_FALSE(empty->features().has_value());

    // Entries of the wrong type or range fall back one by one, and the segment is still created.
    QCborMap wrongTypes;
    wrongTypes.insert(QStringLiteral("HVXEnergySegment_startTimeKey"), QStringLiteral("x"));
    wrongTypes.insert(QStringLiteral("HVXEnergySegment_energyLevelKey"), -3);
    const auto defaults = HVXEnergySegment::decode(wrongTypes);
    EXPECT_EQ(defaults->startTime(), 0.0);
    EXPECT_EQ(defaults->energyLevel(), 0u);
}
