#include <gtest/gtest.h>

#include <QCborMap>
#include <QCborValue>
#include <cmath>
#include <vector>

#include "engine/waveform/HVXNewWaveform.h"
#include "engine/waveform/HVXNewWaveformAnalyzer.h"
#include "engine/waveform/tests/WaveformTestSongs.h"

namespace {

using namespace HVXWaveformTest;

struct Block {
    AudioBufferList list{};
    Block(const float* data, UInt32 channels, UInt32 bytes) {
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = channels;
        list.mBuffers[0].mDataByteSize = bytes;
        list.mBuffers[0].mData = const_cast<float*>(data);
    }
};

std::vector<uint8_t> RecordBytes(const HVXNewWaveform& waveform) {
    std::vector<uint8_t> bytes;
    waveform.waveformData()->Save(bytes);
    return bytes;
}

QByteArray Archive(const QCborMap& keys) {
    QCborMap archive;
    archive.insert(QStringLiteral("$class"), QStringLiteral("HVXNewWaveform"));
    archive.insert(QStringLiteral("$keys"), keys);
    return archive.toCborValue().toCbor();
}

std::shared_ptr<HVXNewWaveform> Beat128(double duration) {
    auto beats = std::make_shared<std::vector<double>>();
    for (double t = 0.5; t < duration; t += 60.0 / 128.0) beats->push_back(t);
    return HVXNewWaveform::waveformWithWaveformData(nullptr, beats, 128.0, duration);
}

TEST(HVXNewWaveform, SixtySecondSongEndToEnd) {
    std::vector<float> song = MakeSong(60.0, 8.0, 8.0, 60.0);
    for (size_t i = 0; i < 2 * 8 * static_cast<size_t>(kRate); ++i)
        song[i] = 1e-4f * static_cast<float>(i % 7);  // near-silent intro
    HVXNewWaveformAnalyzer analyzer;
    for (size_t start = 0; start < song.size(); start += 2 * 512) {
        const UInt32 frames = static_cast<UInt32>(std::min<size_t>(512, (song.size() - start) / 2));
        Block block(song.data() + start, 2, frames * 8);
        EXPECT_EQ(analyzer.analyzeFrames(frames, &block.list), 0);
    }
    ASSERT_TRUE(analyzer.finishAnalysis());
    const auto waveform = analyzer.waveform();
    ASSERT_NE(waveform, nullptr);
    EXPECT_EQ(waveform->duration(), 60.0);
    EXPECT_TRUE(waveform->waveformData()->valid);
    EXPECT_EQ(waveform->sharedWaveformData(), analyzer.analyzer()->GetWaveformData());

    const QByteArray archived = HVXKeyedArchive::archivedData(*waveform);
    const auto restored = HVXKeyedArchive::unarchive<HVXNewWaveform>(archived);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->duration(), 60.0);
    EXPECT_EQ(RecordBytes(*restored), RecordBytes(*waveform));
    EXPECT_TRUE(restored->beatsList().isEmpty());
    EXPECT_EQ(restored->tempo(), 0.0);

    // The store sets tempo and beats by property name.
    QVariantList beats;
    for (double t = 8.0; t < 60.0; t += 60.0 / 128.0) beats.append(t);
    restored->setProperty("tempo", 128.0);
    restored->setProperty("beats", beats);
    EXPECT_EQ(restored->tempo(), 128.0);
    EXPECT_EQ(restored->beatGrid().GetBeats().size(), static_cast<size_t>(beats.size()));
}

TEST(HVXNewWaveformAnalyzer, BlocksAreReadOnlyAsFarAsTheirBytes) {
    const std::vector<float> samples(2 * 8192, 0.25f);
    HVXNewWaveformAnalyzer analyzer;
    struct Case {
        const char* name;
        const float* data;
        UInt32 channels;
        UInt32 bytes;
        UInt32 frames;
        uint64_t expectedTotal;
    };
    const Case cases[] = {
        {"null data", nullptr, 2, 4096, 512, 0},
        {"zero bytes", samples.data(), 2, 0, 512, 0},
        {"zero frames", samples.data(), 2, 4096, 0, 0},
        {"zero channels", samples.data(), 0, 4096, 512, 0},
        {"frames beyond the bytes", samples.data(), 2, 8 * 100 + 5, 512, 100},
        {"mono buffer", samples.data(), 1, 4 * 512, 512, 612},
        {"huge channel count", samples.data(), 0xffffffffu, 4096, 512, 612},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block block(c.data, c.channels, c.bytes);
        analyzer.analyzeFrames(c.frames, &block.list);
        EXPECT_EQ(analyzer.totalFrames(), c.expectedTotal);
    }
    analyzer.analyzeFrames(512, nullptr);
    EXPECT_EQ(analyzer.totalFrames(), 612u);

    HVXNewWaveformAnalyzer empty;
    ASSERT_TRUE(empty.finishAnalysis());
    EXPECT_EQ(empty.waveform()->duration(), 0.0);
    EXPECT_TRUE(empty.waveform()->waveformData()->valid);
    EXPECT_EQ(empty.waveform()->waveformData()->featureArrays[1].frames.GetSize(), 0);
}

TEST(HVXNewWaveform, BadArchivesDecodeWithoutCrashing) {
    auto good = Beat128(30.0);
    good->waveformData()->valid = true;
    const QByteArray goodBytes = HVXKeyedArchive::archivedData(*good);
    const QCborMap goodKeys =
        QCborValue::fromCbor(goodBytes).toMap().value(QStringLiteral("$keys")).toMap();

    struct Case {
        const char* name;
        QCborValue duration;
        bool withData;
        double expectedDuration;
    };
    for (const Case& c : {Case{"no data", QCborValue(12.0), false, 0.0},
                          Case{"NaN duration", QCborValue(NAN), true, 0.0},
                          Case{"negative duration", QCborValue(-3.0), true, 0.0},
                          Case{"text duration", QCborValue(QStringLiteral("60")), true, 0.0},
                          Case{"good", QCborValue(30.0), true, 30.0}}) {
        SCOPED_TRACE(c.name);
        QCborMap keys;
        if (c.withData) keys.insert(QStringLiteral("data"), goodKeys.value(QStringLiteral("data")));
        keys.insert(QStringLiteral("duration"), c.duration);
        const auto waveform = HVXKeyedArchive::unarchive<HVXNewWaveform>(Archive(keys));
        ASSERT_NE(waveform, nullptr);
        EXPECT_EQ(waveform->duration(), c.expectedDuration);
        EXPECT_EQ(waveform->waveformData()->valid.load(), c.withData);
    }
}

TEST(HVXNewWaveform, RecordThatFailedToLoadKeepsItsBytes) {
    const QByteArray corrupt("\x09\x00\x00\x00garbage", 11);
    QCborMap keys;
    keys.insert(QStringLiteral("data"), corrupt);
    keys.insert(QStringLiteral("duration"), 42.0);
    const auto waveform = HVXKeyedArchive::unarchive<HVXNewWaveform>(Archive(keys));
    ASSERT_NE(waveform, nullptr);
    EXPECT_FALSE(waveform->waveformData()->valid);
    for (const auto& object : {waveform, waveform->copy()}) {
        const QCborMap written = QCborValue::fromCbor(HVXKeyedArchive::archivedData(*object))
                                     .toMap()
                                     .value(QStringLiteral("$keys"))
                                     .toMap();
        EXPECT_EQ(written.value(QStringLiteral("data")).toByteArray(), corrupt);
        EXPECT_EQ(written.value(QStringLiteral("duration")).toDouble(), 42.0);
    }

    // A record that never was valid writes neither key.
    QCborMap nothing;
    HVXNewWaveform().encode(nothing);
    EXPECT_TRUE(nothing.isEmpty());
}

TEST(HVXNewWaveform, BeatGridFollowsBeatsTempoAndDuration) {
    const auto waveform = Beat128(60.0);
    EXPECT_FALSE(waveform->beatGrid().GetBeats().empty());  // the duration is set first

    const auto copy = waveform->copy();
    EXPECT_EQ(copy->waveformData(), waveform->waveformData());
    EXPECT_EQ(copy->beats(), waveform->beats());
    EXPECT_FALSE(copy->beatGrid().GetBeats().empty());

    struct Case {
        double tempo;
        bool half;
    };
    for (const Case& c : {Case{99.9, true}, Case{100.0, false}, Case{0.0, false}}) {
        SCOPED_TRACE(c.tempo);
        waveform->setTempo(c.tempo);
        EXPECT_EQ(waveform->halfBeatsEnabled(), c.half);
    }

    const auto unsorted = std::make_shared<std::vector<double>>(std::vector<double>{3.0, 1.0, 2.0});
    const auto withNaN = std::make_shared<std::vector<double>>(std::vector<double>{1.0, NAN, 2.0});
    waveform->setTempo(120.0);
    for (const auto& beats : {unsorted, withNaN}) {
        waveform->setBeats(beats);
        EXPECT_TRUE(waveform->beatGrid().GetBeats().empty());
    }
    waveform->setTempo(NAN);
    EXPECT_TRUE(waveform->beatGrid().GetBeats().empty());
    waveform->setBeats(copy->beats());
    waveform->setTempo(128.0);
    waveform->setDuration(0.0);
    waveform->updateRendererBeats();
    EXPECT_TRUE(waveform->beatGrid().GetBeats().empty());
}

}  // namespace
