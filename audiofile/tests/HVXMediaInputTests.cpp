// Audio opened through FFmpeg is a local, bounded job: whatever a song file holds, reading it
// opens nothing but the file and builds no index its bytes cannot back.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QtEndian>

#include "AudioFileTestSupport.h"
#include "audiofile/HVXMP4SampleBound.h"
#include "audiofile/HVXMediaInput.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXCannedAnswerServer.h"
#include "tests/support/HVXHostileMedia.h"

namespace {

QByteArray fixture(const std::string& path, HVXFixtureFormat format) {
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Harmonic;
    signal.seconds = 1.0;
    const std::vector<unsigned char> bytes =
        HVXLoadBytes(HVXWriteAudioFixture(path, signal, format));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

void save(const std::string& path, const QByteArray& bytes) {
    HVXSaveBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

QByteArray box(const char* type, const QByteArray& payload) {
    QByteArray header(8, '\0');
    qToBigEndian<quint32>(quint32(8 + payload.size()), header.data());
    header.replace(4, 4, type, 4);
    return header + payload;
}

QByteArray fields(std::initializer_list<quint32> values) {
    QByteArray bytes;
    for (const quint32 value : values) {
        char word[4];
        qToBigEndian(value, word);
        bytes.append(word, 4);
    }
    return bytes;
}

QByteArray sampleTable(const QByteArray& sizes) {
    return box("moov", box("trak", box("mdia", box("minf", box("stbl", sizes)))));
}

}  // namespace

class HVXMediaInputTest : public HVXAudioFileFolderTest {};

// The playlist or manifest the song names is never fetched, from a server that answers or from
// one that never does, whatever format the song's name says: the song reads as the MP3 it is.
TEST_F(HVXMediaInputTest, AURLTheSongNamesIsNeverFetched) {
    const QByteArray song = fixture(file("fixture.mp3"), HVXFixtureFormat::Mp3Cbr);
    const HVXReadResult plain = HVXReadFile(file("fixture.mp3"), 44100);
    ASSERT_EQ(plain.status, 0);
    const struct {
        const char* label;
        QByteArray (*text)(const QString& address);
        int delayMs;
    } rows[] = {
        {"playlist, server answering", HVXPlaylistNaming, 0},
        {"playlist, server silent", HVXPlaylistNaming, 20'000},
        {"manifest, server answering", HVXManifestNaming, 0},
        {"manifest, server silent", HVXManifestNaming, 20'000},
    };
    for (const auto& row : rows) {
        for (const char* name : {"song.mp3", "song.m4a"}) {
            SCOPED_TRACE(std::string(row.label) + ", " + name);
            HVXCannedAnswerServer server;
            server.setAnswer({200, song, "audio/mpeg", row.delayMs});
            save(file(name), HVXWithTextBeforeFrames(song, row.text(server.address())));
            const HVXReadResult read = HVXReadFile(file(name), 44100);
            EXPECT_EQ(read.status, 0);
            // The text hides the encoder's delay and padding from the demuxer: a frame or two
            // more.
            EXPECT_GE(read.samples.size(), plain.samples.size());
            EXPECT_EQ(server.requestCount(), 0);
        }
    }
}

// Collections hold songs named as another of the program's formats than they hold: each reads as
// what it holds, sample for sample as under its own name.
TEST_F(HVXMediaInputTest, ASongNamedAsAnotherFormatReadsAsTheFormatItHolds) {
    const struct {
        const char* ownName;
        HVXFixtureFormat format;
        const char* misnamed;
        const char* kind;
    } rows[] = {
        {"aac.m4a", HVXFixtureFormat::M4aAac, "aac.mp3", "MP4"},
        {"alac.m4a", HVXFixtureFormat::M4aAlac, "alac.wav", "MP4"},
        {"cbr.mp3", HVXFixtureFormat::Mp3Cbr, "cbr.wav", "MP3"},
        {"vbr.mp3", HVXFixtureFormat::Mp3VbrNoXing, "vbr.m4a", "MP3"},
        {"pcm.wav", HVXFixtureFormat::Wav16, "pcm.mp3", "WAV"},
        {"pcm.aiff", HVXFixtureFormat::Aiff16, "pcm.m4a", "AIFF"},
        {"lossless.flac", HVXFixtureFormat::Flac16, "lossless.mp3", "FLAC"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.misnamed);
        save(file(row.misnamed), fixture(file(row.ownName), row.format));
        HVXMediaInput* input = nullptr;
        ASSERT_EQ(HVXMediaInputOpen(&input, file(row.misnamed).c_str()), 0);
        EXPECT_STREQ(HVXMediaInputKind(input), row.kind);
        HVXMediaInputClose(&input);
        const HVXReadResult own = HVXReadFile(file(row.ownName), 44100);
        const HVXReadResult read = HVXReadFile(file(row.misnamed), 44100);
        ASSERT_EQ(own.status, 0);
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.samples, own.samples);
    }
}

// A file the reader cannot bound is refused before FFmpeg reads it, and the refusal says which
// bound it met.
TEST_F(HVXMediaInputTest, AFileBeyondABoundIsRefusedNamingTheBound) {
    const QByteArray m4a = fixture(file("fixture.m4a"), HVXFixtureFormat::M4aAac);
    save(file("many.m4a"), HVXWithDeclaredSamples(m4a, 100'000'000));
    save(file("many.mp3"), HVXWithDeclaredSamples(m4a, 100'000'000));
    save(file("song.ogg"), fixture(file("fixture.mp3"), HVXFixtureFormat::Mp3Cbr));
    // A pipe no one writes to: opening it to read would wait for a writer.
    ASSERT_EQ(::mkfifo(file("pipe.mp3").c_str(), 0600), 0);
    const struct {
        const char* name;
        int status;
        const char* printed;
    } rows[] = {
        {"many.m4a", kHVXMediaTooManySamples,
         "its sample tables declare more samples than its bytes can hold"},
        {"many.mp3", kHVXMediaTooManySamples,
         "its sample tables declare more samples than its bytes can hold"},
        {"song.ogg", kHVXMediaUnknownFormat,
         "its name does not say an audio format the program reads"},
        {"pipe.mp3", kHVXMediaNotRegularFile, "it is not a regular file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HVXMediaInput* input = nullptr;
        EXPECT_EQ(HVXMediaInputOpen(&input, file(row.name).c_str()), row.status);
        EXPECT_EQ(input, nullptr);
        HVXAudioFile* handle = nullptr;
        testing::internal::CaptureStdout();
        EXPECT_EQ(HVXAudioFileOpen(&handle, file(row.name).c_str()), 1);
        EXPECT_THAT(HVXCapturedStdout(), testing::HasSubstr(row.printed));
        EXPECT_EQ(handle, nullptr);
    }
}

// A step that runs out of time refuses the song, the refusal naming the bound: an opener given no
// time at all never starts reading.
TEST_F(HVXMediaInputTest, AStepPastItsDeadlineRefusesTheSongNamingTheBound) {
    fixture(file("song.mp3"), HVXFixtureFormat::Mp3Cbr);
    fixture(file("song.m4a"), HVXFixtureFormat::M4aAac);
    for (const char* name : {"song.mp3", "song.m4a"}) {
        SCOPED_TRACE(name);
        HVXMediaInput* input = nullptr;
        const int status = HVXMediaInputOpenWithin(&input, file(name).c_str(), 0);
        EXPECT_EQ(status, kHVXMediaTimedOut);
        EXPECT_EQ(input, nullptr);
        EXPECT_THAT(HVXMediaInputRefusal(status),
                    testing::StrEq("reading it took longer than 20 seconds at one step"));
        ASSERT_EQ(HVXMediaInputOpenWithin(&input, file(name).c_str(), 60'000), 0);
        HVXMediaInputClose(&input);
    }
}

// Every sample takes a byte at the least, its table's size when it gives one, wherever the
// demuxer would read the table: the counts of all tables together must fit the file.
TEST_F(HVXMediaInputTest, DeclaredSamplesMustFitTheFilesBytes) {
    const auto stsz = [](quint32 size, quint32 count) {
        return box("stsz", fields({0, size, count}));
    };
    const auto trun = [](quint32 count) {
        return box("moof", box("traf", box("trun", fields({0, count}))));
    };
    // Audio data in a box with a 64-bit size.
    const QByteArray wide =
        fields({1}) + QByteArray("mdat", 4) + fields({0, 16 + 4096}) + QByteArray(4096, '\0');
    const struct {
        const char* label;
        QByteArray file;
        quint32 padding;  // bytes added at the end, making room for samples
        bool fits;
    } rows[] = {
        {"one-byte samples filling the file", sampleTable(stsz(1, 4096)), 4096, true},
        {"one-byte samples beyond the file", sampleTable(stsz(1, 4096 + 100)), 4096, false},
        {"samples of a stated size", sampleTable(stsz(1024, 5)), 4096, false},
        {"sizes of their own, one byte each at the least", sampleTable(stsz(0, 5000)), 4096, false},
        {"compact sizes", sampleTable(box("stz2", fields({0, 8, 5000}))), 4096, false},
        {"two tracks together", sampleTable(stsz(1, 3000)) + sampleTable(stsz(1, 3000)), 4096,
         false},
        {"a fragment's run", trun(5000), 4096, false},
        {"a table in the user data", box("moov", box("udta", stsz(1, 5000))), 4096, false},
        {"a table where no sample table is read", box("moov", box("free", stsz(1, 5000))), 4096,
         true},
        {"after a box of a 64-bit size", wide + sampleTable(stsz(1, 5000)), 0, false},
        {"a table cut short, left to the demuxer", sampleTable(stsz(1, 5000)).left(52), 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        save(file("song.m4a"), row.file + QByteArray(qsizetype(row.padding), '\0'));
        const int descriptor = ::open(file("song.m4a").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        struct stat status;
        ASSERT_EQ(::fstat(descriptor, &status), 0);
        EXPECT_EQ(HVXMP4SamplesFit(descriptor, status.st_size), row.fits ? 1 : 0);
        ::close(descriptor);
    }
}
