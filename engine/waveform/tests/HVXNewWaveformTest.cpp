/*
 * Checks a waveform object all the way from audio input to drawn image. Blocks of samples go
 * through the analyzer, whose finished record becomes the waveform, and that waveform is archived,
 * restored and compared by its serialized bytes. Other tests build archives by hand to see what
 * decoding keeps, change beats, tempo and duration to see when the beat grid is filled, emptied or
 * replaced, and compare images with direct renderer output. Audio has to be fed before
 * finishAnalysis(), and the waveform is read after it. The tests share helpers but no objects.
 */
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

// A buffer list with one interleaved buffer that points at the caller's samples without copying
// them, so the samples must outlive the block. The byte size is passed separately from the channel
// count so that a test can make the two disagree. The const_cast is needed because mData is a
// non-const pointer.
struct Block {
    AudioBufferList list{};
    Block(const float* data, UInt32 channels, UInt32 bytes) {
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = channels;
        list.mBuffers[0].mDataByteSize = bytes;
        list.mBuffers[0].mData = const_cast<float*>(data);
    }
};

// Serializes the record so that two waveforms can be compared by content even when they hold
// different record objects.
std::vector<uint8_t> RecordBytes(const HVXNewWaveform& waveform) {
    std::vector<uint8_t> bytes;
    waveform.waveformData()->Save(bytes);
    return bytes;
}

// Wraps the keys in the same $class/$keys envelope that archivedData() writes, so a test can hand
// the decoder key combinations that a normal save would not produce.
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
    // The song is interleaved stereo, so eight seconds are 2 * 8 * kRate floats. The values
    // written run from 0 to 0.0006.
    for (size_t i = 0; i < 2 * 8 * static_cast<size_t>(kRate); ++i)
        song[i] = 1e-4f * static_cast<float>(i % 7);  // near-silent intro
    HVXNewWaveformAnalyzer analyzer;
    // The index counts floats, not frames, so it advances by 2 * 512. The last block is cut to
    // what is left: 60 s at 44100 Hz is 2646000 frames, which ends in a block of 496. A stereo
    // frame of floats is 8 bytes.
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
    // The waveform holds the analyzer's own record, not a duplicate of it.
    EXPECT_EQ(waveform->sharedWaveformData(), analyzer.analyzer()->GetWaveformData());

    // The round trip has to reproduce the record byte for byte. The restored object starts with no
    // beats and a tempo of 0, which the property writes further down then fill in.
    const QByteArray archived = HVXKeyedArchive::archivedData(*waveform);
    const auto restored = HVXKeyedArchive::unarchive<HVXNewWaveform>(archived);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->duration(), 60.0);
    EXPECT_EQ(RecordBytes(*restored), RecordBytes(*waveform));
    EXPECT_TRUE(restored->beatsList().isEmpty());
    EXPECT_EQ(restored->tempo(), 0.0);

    // The store sets tempo and beats by property name.
    QVariantList beats;
    // Gives 111 beats, from 8 s up to just below 60 s.
    for (double t = 8.0; t < 60.0; t += 60.0 / 128.0) beats.append(t);
    // A property name is a plain string, and QObject accepts an unknown one as a dynamic property,
    // so a misspelling would still compile. Reading back through the typed getters proves that the
    // real properties were reached.
    restored->setProperty("tempo", 128.0);
    restored->setProperty("beats", beats);
    EXPECT_EQ(restored->tempo(), 128.0);
    EXPECT_EQ(restored->beatGrid()->GetBeats().size(), static_cast<size_t>(beats.size()));
}

TEST(HVXNewWaveformAnalyzer, BlocksAreReadOnlyAsFarAsTheirBytes) {
    const std::vector<float> samples(2 * 8192, 0.25f);
    HVXNewWaveformAnalyzer analyzer;
    // The same analyzer runs through all cases, so expectedTotal is the running total after the
    // case, not the frames of that case, and the order of the table matters.
    struct Case {
        const char* name;
        const float* data;
        UInt32 channels;
        UInt32 bytes;
        UInt32 frames;
        uint64_t expectedTotal;
    };
    // The frame count is limited to the whole frames that the bytes hold. 805 bytes at 8 bytes a
    // stereo frame give 100 frames and the odd 5 bytes are dropped. The mono case adds 2048 / 4 =
    // 512, making 612. With 0xffffffff channels, 4096 bytes do not hold even one frame, so the
    // total stays at 612.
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

    // Finishing without any audio still succeeds: the record is valid, its duration is 0 and array
    // 1 is empty.
    HVXNewWaveformAnalyzer empty;
    ASSERT_TRUE(empty.finishAnalysis());
    EXPECT_EQ(empty.waveform()->duration(), 0.0);
    EXPECT_TRUE(empty.waveform()->waveformData()->valid);
    EXPECT_EQ(empty.waveform()->waveformData()->featureArrays[1].frames.GetSize(), 0);
}

TEST(HVXNewWaveform, BadArchivesDecodeWithoutCrashing) {
    auto good = Beat128(30.0);
    // Nothing was analyzed, so the flag is set by hand. A record that never was valid would not be
    // written, and the archive would have no data key to borrow for the cases below.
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
    // A duration survives only together with data and only if it is a usable number. 12.0 without
    // data becomes 0, and so do NaN, -3 and the text "60", which is not parsed. A bad duration
    // does not cost the record its validity.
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
    // The length is explicit because the zero bytes would otherwise end the string early: 4
    // escaped bytes and 7 letters make 11. The last escape stops before the "g", which is not a
    // hexadecimal digit.
    const QByteArray corrupt("\x09\x00\x00\x00garbage", 11);
    QCborMap keys;
    keys.insert(QStringLiteral("data"), corrupt);
    keys.insert(QStringLiteral("duration"), 42.0);
    const auto waveform = HVXKeyedArchive::unarchive<HVXNewWaveform>(Archive(keys));
    ASSERT_NE(waveform, nullptr);
    EXPECT_FALSE(waveform->waveformData()->valid);
    // Both the decoded object and its copy must write the unreadable bytes and the duration back
    // unchanged, so opening and saving again loses nothing.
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
    EXPECT_FALSE(waveform->beatGrid()->GetBeats().empty());  // the duration is set first

    const auto copy = waveform->copy();
    // A copy shares the record and the beat list with its source; it does not duplicate them.
    EXPECT_EQ(copy->waveformData(), waveform->waveformData());
    EXPECT_EQ(copy->beats(), waveform->beats());
    EXPECT_FALSE(copy->beatGrid()->GetBeats().empty());

    struct Case {
        double tempo;
        bool half;
    };
    // Half beats are on for 99.9 and off from exactly 100. A tempo of 0 also turns them off,
    // although it is below the limit.
    for (const Case& c : {Case{99.9, true}, Case{100.0, false}, Case{0.0, false}}) {
        SCOPED_TRACE(c.tempo);
        waveform->setTempo(c.tempo);
        EXPECT_EQ(waveform->halfBeatsEnabled(), c.half);
    }

    const auto unsorted = std::make_shared<std::vector<double>>(std::vector<double>{3.0, 1.0, 2.0});
    const auto withNaN = std::make_shared<std::vector<double>>(std::vector<double>{1.0, NAN, 2.0});
    // The loop above left the tempo at 0. A usable tempo is set again so that the empty grids
    // below come from the beat lists: one out of order, one containing NaN.
    waveform->setTempo(120.0);
    for (const auto& beats : {unsorted, withNaN}) {
        waveform->setBeats(beats);
        EXPECT_TRUE(waveform->beatGrid()->GetBeats().empty());
    }
    waveform->setTempo(NAN);
    EXPECT_TRUE(waveform->beatGrid()->GetBeats().empty());
    // Good beats and a good tempo are put back first, so the empty grid at the end is due to the
    // zero duration alone.
    waveform->setBeats(copy->beats());
    waveform->setTempo(128.0);
    waveform->setDuration(0.0);
    waveform->updateRendererBeats();
    EXPECT_TRUE(waveform->beatGrid()->GetBeats().empty());
}

}  // namespace

namespace {

// Builds a record without an analyzer, with a hit every 21 frames in arrays 1 and 3 and a ramp
// from 10 to 59 in array 2. The valid flag therefore has to be set by hand.
std::shared_ptr<HVX::tarvon::WaveformData> SteadyRecord(double seconds) {
    auto data = std::make_shared<HVX::tarvon::WaveformData>();
    const int frames = static_cast<int>(seconds * data->sampleRate / data->hopSize);
    for (int i = 0; i < frames; ++i) {
        const float beat = i % 21 == 0 ? 20.0f : 0.0f;
        data->featureArrays[0].frames.Add({0.1f, true});
        data->featureArrays[1].frames.Add({beat, true});
        data->featureArrays[2].frames.Add({10.0f + static_cast<float>(i % 50), true});
        data->featureArrays[3].frames.Add({beat, true});
    }
    data->valid = true;
    return data;
}

// Takes the whole pixel buffer, including any padding at the row ends. A 120 x 40 image with 4
// bytes a pixel has none and gives 19200 bytes, the size that the direct rendering returns.
std::vector<uint8_t> Bytes(const QImage& image) {
    return std::vector<uint8_t>(image.constBits(), image.constBits() + image.sizeInBytes());
}

TEST(HVXNewWaveform, ImagesMapStyleScaleAndSize) {
    const auto waveform = HVXNewWaveform::waveformWithWaveformData(
        SteadyRecord(20.0),
        std::make_shared<std::vector<double>>(std::vector<double>{0.0, 0.5, 1.0}), 120.0, 20.0);

    // What the renderer draws for a render style and vertical scale, at 120 x 40.
    auto direct = [&](int style, double scale) {
        std::vector<HVX::ARGB> pixels(120 * 40);
        HVX::tarvon::WaveformRenderArgs args(style);
        args.pixels = pixels.data();
        args.width = 120;
        args.height = 40;
        // The stride is in bytes: 120 pixels of 4 bytes.
        args.stride = 480;
        args.endTime = 20.0;
        args.verticalScale = scale;
        waveform->renderer()->Render(args);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels.data());
        return std::vector<uint8_t>(bytes, bytes + 4 * pixels.size());
    };
    struct Case {
        int64_t style;
        double scale;
        int renderStyle;
        double renderScale;
    };
    // Styles 1 and 2 map to render styles 9 and 10 and have their scale changed, for example 0.35
    // to 0.5. The other values tried, including 7, fall back to render style 5 and keep their
    // scale.
    for (const Case& c : {Case{1, 0.35, 9, 0.5}, Case{1, 0.9, 9, 1.0}, Case{2, 0.35, 10, 0.5},
                          Case{0, 0.35, 5, 0.35}, Case{3, 0.2, 5, 0.2}, Case{7, 0.2, 5, 0.2}}) {
        SCOPED_TRACE(c.style);
        const QImage image =
            waveform->waveformImageWithSize(QSizeF(120, 40), QSizeF(120, 40), c.scale, c.style);
        ASSERT_EQ(image.size(), QSize(120, 40));
        EXPECT_EQ(Bytes(image), direct(c.renderStyle, c.renderScale));
    }
    // Guards the comparison above: it would mean little if both styles drew the same picture.
    EXPECT_FALSE(Bytes(waveform->waveformImageWithSize(QSizeF(120, 40), QSizeF(120, 40), 0.5, 1)) ==
                 Bytes(waveform->waveformImageWithSize(QSizeF(120, 40), QSizeF(120, 40), 0.5, 2)));

    struct Size {
        QSizeF backing;
        double fullWidth;
        QSize expected;  // empty: refused
    };
    // The backing size is rounded to whole pixels: a width of 0.4 becomes 0 and is refused, while
    // 0.5 becomes 1. Negative, NaN and huge sizes and a full width of 0 are refused as well.
    for (const Size& s :
         {Size{QSizeF(0.4, 100), 100, QSize()}, Size{QSizeF(0.5, 100), 100, QSize(1, 100)},
          Size{QSizeF(-3, 10), 100, QSize()}, Size{QSizeF(NAN, 10), 100, QSize()},
          Size{QSizeF(50000, 50000), 100, QSize()}, Size{QSizeF(10, 10), 0, QSize()}}) {
        SCOPED_TRACE(s.backing.width());
        const QImage image =
            waveform->newImageForRect(QRectF(0, 0, 100, 10), s.fullWidth, s.backing, 0.5, 1);
        EXPECT_EQ(image.isNull(), s.expected.isEmpty());
        // A null image reports a size of 0 x 0, while a default QSize is -1 x -1, so sizes are
        // compared only for accepted requests.
        if (!s.expected.isEmpty()) {
            EXPECT_EQ(image.size(), s.expected);
        }
    }
    EXPECT_TRUE(
        HVXNewWaveform().waveformImageWithSize(QSizeF(10, 10), QSizeF(10, 10), 0.5, 1).isNull());
}

// A refresh is detected by the grid being a different object, not by its beats.
TEST(HVXNewWaveform, SameBeatsObjectRefreshesOnce) {
    const auto waveform = Beat128(60.0);
    const auto grid = waveform->beatGrid();
    waveform->setBeats(waveform->beats());
    EXPECT_EQ(waveform->beatGrid(), grid);  // the same list: no refresh
    // An equal list in a new object does count as a change, so the lists are compared by identity
    // and not by content.
    waveform->setBeats(std::make_shared<std::vector<double>>(*waveform->beats()));
    const auto refreshed = waveform->beatGrid();
    EXPECT_NE(refreshed, grid);
    waveform->setTempo(128.0);
    EXPECT_EQ(waveform->beatGrid(), refreshed);  // the current tempo: no refresh
    // NaN is unequal to itself, so setting it a second time does not pass for the current tempo
    // and the grid is replaced again.
    waveform->setTempo(NAN);
    const auto once = waveform->beatGrid();
    waveform->setTempo(NAN);
    EXPECT_NE(waveform->beatGrid(), once);
}

}  // namespace
