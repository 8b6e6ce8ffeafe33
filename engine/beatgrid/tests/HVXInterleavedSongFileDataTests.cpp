/*
 * Checks how a song file is turned into one interleaved block of samples in a requested format,
 * with separate blocks for the tracks of a stems file. Fixtures are synthesized into a temporary
 * folder shared by the suite, loaded through a URL, and compared byte for byte with another route
 * to the same audio: the audio layer, or a float load followed by a conversion. The stems files
 * are built once and then copied or rewritten under new names, so tests do not disturb each other.
 * Files or formats that cannot be handled must leave no data and a frame count of 0.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstring>
#include <memory>
#include <vector>

#include "audiofile/HVXAudioFile.h"
#include "engine/beatgrid/ConvertAudio.h"
#include "engine/beatgrid/HVXInterleavedSongFileData.h"
#include "engine/waveform/HVXNewWaveform.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXCannedAnswerServer.h"
#include "tests/support/HVXHostileMedia.h"

namespace {

// Describes interleaved packed samples, where a packet is a single frame. The frame size follows
// from the other values: two 32-bit channels give 2 * 32 / 8 = 8 bytes. Depth and rate are not
// checked, so the same helper can describe formats that the loader must refuse.
AudioStreamBasicDescription pcmFormat(double rate, UInt32 channels, UInt32 bits, bool isFloat) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsPacked |
                     (isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger);
    f.mBitsPerChannel = bits;
    f.mChannelsPerFrame = channels;
    f.mBytesPerFrame = channels * bits / 8;
    f.mBytesPerPacket = f.mBytesPerFrame;
    f.mFramesPerPacket = 1;
    return f;
}

// One frame is 8 bytes, which is where the factors of 8 between frame counts and byte counts in
// the tests come from.
const AudioStreamBasicDescription kFloatStereo = pcmFormat(44100, 2, 32, true);

// The whole file through HVXAudio's own build of the audio-file layer, in 4096-frame reads.
QByteArray readWithAudioLayer(const QString& path) {
    HVXAudioFile* file = nullptr;
    if (HVXAudioFileOpen(&file, path.toUtf8().constData()) != 0) return {};
    QByteArray data;
    std::vector<float> block(4096 * 2);
    if (HVXAudioFileSetReadStreamFormat(file, &kFloatStereo) == 0) {
        for (;;) {
            // The buffer list is set up again on each pass, so that every read is offered the full
            // 4096 * 2 * 4 = 32768 bytes whatever the previous one left in it.
            AudioBufferList list{};
            list.mNumberBuffers = 1;
            list.mBuffers[0] = {2, static_cast<UInt32>(block.size() * 4), block.data()};
            // Holds the room in the block on the way in and the frames delivered on the way out.
            // Zero frames mean the end; an error also ends the loop, and what was read before it
            // is kept.
            UInt32 frames = 4096;
            if (HVXAudioFileRead(file, &frames, &list) != 0 || frames == 0) break;
            data.append(reinterpret_cast<const char*>(block.data()), frames * 8);
        }
    }
    // Reached after a refused format as well, so a file that was opened is released in either
    // case.
    HVXAudioFileDispose(file);
    return data;
}

// A file that cannot be opened gives a null array, so callers see it as having no bytes.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as failure, so a test stops at its setup instead of loading half a file.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Appends moov/udta/stem with the payload; ffmpeg writes the moov box last, so growing it
// moves no sample data.
bool addStemBox(const QString& from, const QString& to, const QByteArray& payload) {
    QByteArray bytes = readAll(from);
    qsizetype position = 0;
    while (position + 8 <= bytes.size()) {
        const quint32 size = qFromBigEndian<quint32>(bytes.constData() + position);
        // A size below 8 cannot cover the header itself, and a size of 0 would keep the loop at
        // the same position forever.
        if (size < 8) return false;
        if (bytes.mid(position + 4, 4) == "moov") {
            if (position + size != bytes.size()) return false;
            QByteArray stem(8, 0);
            // Each enclosing box must count what is put inside it. A payload of 20 bytes makes
            // stem 28 and udta 36 bytes long, and moov grows by those 36.
            qToBigEndian<quint32>(8 + payload.size(), stem.data());
            stem.replace(4, 4, "stem");
            QByteArray udta(8, 0);
            qToBigEndian<quint32>(16 + payload.size(), udta.data());
            udta.replace(4, 4, "udta");
            // The new boxes go at the end of the file, which is inside moov because moov was just
            // found to end there.
            qToBigEndian<quint32>(size + 16 + payload.size(), bytes.data() + position);
            return writeAll(to, bytes + udta + stem + payload);
        }
        position += size;
    }
    return false;
}

}  // namespace

class HVXInterleavedSongFileDataTest : public ::testing::Test {
protected:
    // Writes the two shared MP4 files once for the whole suite, since encoding them for each test
    // would be wasted work. The folder has to exist first because file() builds its paths from it.
    // An empty path afterwards means that writing failed, which the stem tests check.
    static void SetUpTestSuite() {
        s_folder = std::make_unique<QTemporaryDir>();
        std::vector<std::vector<float>> tracks;
        for (int i = 0; i < 5; ++i) {
            HVXSignal signal;
            // Tones of 220, 440, 660, 880 and 1100 Hz make the tracks differ, so a mixed-up or
            // repeated track can be noticed.
            signal.frequency = 220.0 * (i + 1);
            signal.seconds = 1.0;
            tracks.push_back(HVXSynthesize(signal));
        }
        s_stems = HVXWriteMultiTrackMp4(file("stems.mp4").toStdString(), tracks, 44100, 2,
                                        HVXTrackCodec::Aac);
        // The second file has the same tracks without the last, so the track count is what sets it
        // apart from a stems file.
        tracks.pop_back();
        s_fourTracks = HVXWriteMultiTrackMp4(file("four.mp4").toStdString(), tracks, 44100, 2,
                                             HVXTrackCodec::Aac);
    }
    // Destroying the temporary folder object also deletes the files in it.
    static void TearDownTestSuite() { s_folder.reset(); }

    static QString file(const QString& name) { return s_folder->filePath(name); }
    static QUrl url(const QString& name) { return QUrl::fromLocalFile(file(name)); }
    static QString stems() { return QString::fromStdString(s_stems); }

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline std::string s_stems;
    static inline std::string s_fourTracks;
};

TEST_F(HVXInterleavedSongFileDataTest, ReadsAFlacExactlyAsTheAudioLayerDoes) {
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Harmonic;
    signal.seconds = 180.0;
    const auto flac = QString::fromStdString(
        HVXWriteAudioFixture(file("long.flac").toStdString(), signal, HVXFixtureFormat::Flac16));
    ASSERT_FALSE(flac.isEmpty());

    HVXInterleavedSongFileData song;
    song.loadURL(QUrl::fromLocalFile(flac), kFloatStereo);
    EXPECT_EQ(song.frameCount(), 180u * 44100u);
    // 180 s at 44100 Hz are 7938000 frames, or 63504000 bytes of stereo float.
    EXPECT_EQ(song.data().size(), static_cast<qsizetype>(song.frameCount() * 8));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both arrays on a mismatch.
    EXPECT_TRUE(song.data() == readWithAudioLayer(flac));
    EXPECT_TRUE(song.stemData().isEmpty());
    // No waveform is made unless analysis was switched on before loading.
    EXPECT_EQ(song.waveform(), nullptr);
}

TEST_F(HVXInterleavedSongFileDataTest, FormatsTheReaderLacksAreConvertedOrRefused) {
    HVXSignal signal;
    signal.seconds = 0.5;
    const auto flac = QString::fromStdString(
        HVXWriteAudioFixture(file("short.flac").toStdString(), signal, HVXFixtureFormat::Flac16));
    ASSERT_FALSE(flac.isEmpty());

    struct Row {
        const char* name;
        AudioStreamBasicDescription format;
        HVX::PcmFormat pcm;
    };
    const Row rows[] = {
        {"16-bit mono", pcmFormat(44100, 1, 16, false), {44100, 1, 16, false, 0}},
        {"24-bit stereo", pcmFormat(44100, 2, 24, false), {44100, 2, 24, false, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The float version is loaded with the row's own channel count, so any change of channels
        // has already happened in both loads and the conversion is left with the sample type
        // alone.
        const HVX::PcmFormat floatPcm{44100, row.pcm.channels, 32, true, 0};
        HVXInterleavedSongFileData floats;
        floats.loadURL(QUrl::fromLocalFile(flac),
                       pcmFormat(44100, static_cast<UInt32>(row.pcm.channels), 32, true));
        HVXInterleavedSongFileData song;
        song.loadURL(QUrl::fromLocalFile(flac), row.format);
        // Has to stop the test on a mismatch, because the conversion below reads song.frameCount()
        // frames from the float buffer.
        ASSERT_EQ(song.frameCount(), floats.frameCount());
        QByteArray expected(static_cast<qsizetype>(song.frameCount()) * row.pcm.BytesPerFrame(), 0);
        ASSERT_TRUE(HVX::ConvertAudio(floats.data().constData(), floatPcm, expected.data(), row.pcm,
                                      static_cast<int>(song.frameCount())));
        EXPECT_TRUE(song.data() == expected);
    }

    // The file is the one that loaded above, so it is the requested format that makes these loads
    // fail.
    const struct {
        const char* name;
        AudioStreamBasicDescription format;
    } refused[] = {
        {"12-bit", pcmFormat(44100, 2, 12, false)},
        {"16-bit float", pcmFormat(44100, 2, 16, true)},
        {"rate 0", pcmFormat(0, 2, 32, true)},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        HVXInterleavedSongFileData song;
        song.loadURL(QUrl::fromLocalFile(flac), row.format);
        EXPECT_TRUE(song.data().isNull());
        EXPECT_EQ(song.frameCount(), 0u);
    }
}

TEST_F(HVXInterleavedSongFileDataTest, AFileThatCannotBeOpenedGivesNoData) {
    for (const char* name : {"missing.flac", "missing.mp4", "missing.wav"}) {
        SCOPED_TRACE(name);
        HVXInterleavedSongFileData song;
        song.loadURL(url(name), kFloatStereo);
        EXPECT_TRUE(song.data().isNull());
        EXPECT_EQ(song.frameCount(), 0u);
        // The right extension is not enough: missing.mp4 is no stems file, because its tracks
        // cannot be counted.
        EXPECT_FALSE(HVXInterleavedSongFileData::isStemFileURL(url(name)));
    }
}

// The analysis reads a song as the format its name says and within the bounds of its bytes: a
// playlist between the tag and the frames is never fetched, and a stems file declaring more
// samples than it holds gives no data rather than an index of them.
TEST_F(HVXInterleavedSongFileDataTest, ASongReadsNothingButItsOwnBoundedBytes) {
    HVXCannedAnswerServer server;
    HVXSignal signal;
    signal.seconds = 1.0;
    const QByteArray mp3 = readAll(QString::fromStdString(
        HVXWriteAudioFixture(file("plain.mp3").toStdString(), signal, HVXFixtureFormat::Mp3Cbr)));
    ASSERT_TRUE(writeAll(file("playlist.mp3"),
                         HVXWithTextBeforeFrames(mp3, HVXPlaylistNaming(server.address()))));
    HVXInterleavedSongFileData song;
    song.loadURL(url("playlist.mp3"), kFloatStereo);
    // At least the full second must be decoded, which shows that the frames behind the inserted
    // text were still found.
    EXPECT_GE(song.frameCount(), 44100u);
    EXPECT_EQ(server.requestCount(), 0);

    ASSERT_TRUE(writeAll(file("many.mp4"), HVXWithDeclaredSamples(readAll(stems()), 100'000'000)));
    HVXInterleavedSongFileData many;
    many.loadURL(url("many.mp4"), kFloatStereo);
    EXPECT_TRUE(many.data().isNull());
    EXPECT_EQ(many.frameCount(), 0u);
}

TEST_F(HVXInterleavedSongFileDataTest, StemFilesAreFiveTrackMp4s) {
    // Checked first, because a fixture that was never written would also be reported as no stems
    // file and the last expectation would pass for the wrong reason.
    ASSERT_FALSE(s_stems.empty());
    ASSERT_FALSE(s_fourTracks.empty());
    ASSERT_TRUE(QFile::copy(stems(), file("upper.MP4")));
    ASSERT_TRUE(QFile::copy(stems(), file("five.m4a")));
    EXPECT_TRUE(HVXInterleavedSongFileData::isStemFileURL(url("stems.mp4")));
    EXPECT_TRUE(HVXInterleavedSongFileData::isStemFileURL(url("upper.MP4")));
    // Same bytes as stems.mp4, so the extension alone decides here, while the case of the letters
    // in upper.MP4 makes no difference.
    EXPECT_FALSE(HVXInterleavedSongFileData::isStemFileURL(url("five.m4a")));
    EXPECT_FALSE(HVXInterleavedSongFileData::isStemFileURL(url("four.mp4")));
}

TEST_F(HVXInterleavedSongFileDataTest, StemsDecodeEveryTrackWithTheirNames) {
    const QByteArray four = R"({"stems":[{"name":"Drums"},{"name":"Bass"},{"name":"Synth"},)"
                            R"({"name":"Vocals"}]})";
    const QByteArray five = R"({"stems":[{"name":"A"},{"name":"B"},{"name":"C"},{"name":"D"},)"
                            R"({"name":"E"}]})";
    // Four names describe the parts, so Master is put in front for the first track; five names are
    // used as they stand. Metadata that cannot be used gives an empty list of names, and the audio
    // must load all the same.
    const struct {
        const char* name;
        QByteArray metadata;  // null: no stem box
        QStringList names;
    } rows[] = {
        {"four names", four, {"Master", "Drums", "Bass", "Synth", "Vocals"}},
        {"five names", five, {"A", "B", "C", "D", "E"}},
        {"no metadata", QByteArray(), {}},
        {"not JSON", "{stems", {}},
        {"wrong shape", R"({"stems":{"name":"A"}})", {}},
        {"names not text", R"({"stems":[{"name":1}]})", {}},
    };
    QByteArray mix;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QStringLiteral("%1.mp4").arg(row.name).replace(' ', '-');
        if (row.metadata.isNull()) {
            ASSERT_TRUE(QFile::copy(stems(), file(name)));
        } else {
            ASSERT_TRUE(addStemBox(stems(), file(name), row.metadata));
        }
        HVXInterleavedSongFileData song;
        song.loadURL(url(name), kFloatStereo);
        EXPECT_EQ(song.stemNames(), row.names);
        ASSERT_EQ(song.stemData().size(), 5);
        // The main data of a stems file is its first track, not a sum of the tracks.
        EXPECT_TRUE(song.data() == song.stemData().first());
        // AAC works in blocks of 1024 frames, so one second may come back longer or shorter by
        // about a block.
        EXPECT_NEAR(static_cast<double>(song.frameCount()), 44100.0, 1100.0);
        qsizetype longest = 0;
        for (const auto& track : song.stemData()) longest = std::max(longest, track.size());
        // The frame count follows the longest track, so a shorter one may hold fewer than
        // frameCount() * 8 bytes and must be read by its own size.
        EXPECT_EQ(static_cast<uint64_t>(longest), song.frameCount() * 8);
        EXPECT_NE(song.stemData()[0], song.stemData()[4]);
        // The first row supplies the reference that the later rows are compared with.
        if (mix.isNull()) mix = song.data();
        EXPECT_TRUE(song.data() == mix);  // metadata changes nothing of the audio
    }

    // 16-bit output is the float output converted.
    HVXInterleavedSongFileData floats;
    floats.loadURL(QUrl::fromLocalFile(stems()), kFloatStereo);
    HVXInterleavedSongFileData shorts;
    shorts.loadURL(QUrl::fromLocalFile(stems()), pcmFormat(44100, 2, 16, false));
    ASSERT_EQ(shorts.frameCount(), floats.frameCount());
    // A stereo frame shrinks from 8 to 4 bytes, hence half the size here, while the frame count
    // passed below is the float size divided by 8.
    QByteArray expected(static_cast<qsizetype>(floats.data().size() / 2), 0);
    HVX::ConvertAudio(floats.data().constData(), {44100, 2, 32, true, 0}, expected.data(),
                      {44100, 2, 16, false, 0}, static_cast<int>(floats.data().size() / 8));
    EXPECT_TRUE(shorts.data() == expected);
}

TEST_F(HVXInterleavedSongFileDataTest, OneUnreadableTrackLosesTheWholeStemsFile) {
    QByteArray bytes = readAll(stems());
    // The last track loses its sample description, so it has no decoder.
    const qsizetype last = bytes.lastIndexOf("stsd");
    ASSERT_GT(last, 0);
    // The replacement has the same length, so box sizes and sample offsets stay valid and nothing
    // but this one box becomes unknown.
    bytes.replace(last, 4, "zzzz");
    ASSERT_TRUE(writeAll(file("broken.mp4"), bytes));
    // The file still counts as a stems file with five tracks, so the load below takes the stems
    // path and gives up there, without returning the four good tracks.
    ASSERT_TRUE(HVXInterleavedSongFileData::isStemFileURL(url("broken.mp4")));
    HVXInterleavedSongFileData song;
    song.loadURL(url("broken.mp4"), kFloatStereo);
    EXPECT_TRUE(song.data().isNull());
    EXPECT_TRUE(song.stemData().isEmpty());
    EXPECT_EQ(song.frameCount(), 0u);
}

TEST_F(HVXInterleavedSongFileDataTest, AStemsFileOfAnUnsupportedRateIsRefused) {
    // One sample at one hertz per track: resampled to the target rate, each decoded block would
    // need gigabytes.
    const std::vector<std::vector<float>> tracks(5, std::vector<float>(4096 * 2, 0.25f));
    const std::string written = HVXWriteMultiTrackMp4(file("one-hertz.mp4").toStdString(), tracks,
                                                      1, 2, HVXTrackCodec::Alac);
    ASSERT_FALSE(written.empty());
    ASSERT_TRUE(HVXInterleavedSongFileData::isStemFileURL(url("one-hertz.mp4")));
    HVXInterleavedSongFileData song;
    song.loadURL(url("one-hertz.mp4"), kFloatStereo);
    EXPECT_TRUE(song.stemData().isEmpty());
    EXPECT_EQ(song.frameCount(), 0u);
}

TEST_F(HVXInterleavedSongFileDataTest, TheWaveformPathReadsAStemsFileAsAnOrdinaryFile) {
    HVXInterleavedSongFileData song;
    // Has to be set before loading. With analysis on, the file is read like any other song, so
    // there are no stems and no names, but there is a waveform.
    song.setShouldAnalyzeWaveform(true);
    song.loadURL(QUrl::fromLocalFile(stems()), kFloatStereo);
    EXPECT_TRUE(song.stemData().isEmpty());
    EXPECT_TRUE(song.stemNames().isEmpty());
    ASSERT_GT(song.frameCount(), 0u);
    EXPECT_EQ(song.data().size(), static_cast<qsizetype>(song.frameCount() * 8));
    ASSERT_NE(song.waveform(), nullptr);
    EXPECT_DOUBLE_EQ(song.waveform()->duration(), song.frameCount() / 44100.0);

    HVXInterleavedSongFileData plain;
    plain.setDisableStemsDecoding(true);
    plain.loadURL(QUrl::fromLocalFile(stems()), kFloatStereo);
    EXPECT_TRUE(plain.stemData().isEmpty());
    // Switching stems off leads to the same samples as switching analysis on; the difference is
    // that no waveform is made.
    EXPECT_TRUE(plain.data() == song.data());
    EXPECT_EQ(plain.waveform(), nullptr);
}
