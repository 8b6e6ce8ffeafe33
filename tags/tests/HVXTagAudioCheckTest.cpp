// Every save checks that its new file holds the audio of the file it replaces, packet for packet:
// a new file that would play differently is refused and the file left as it was, in every format.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "HVXTagID3TestBytes.h"
#include "HVXTagTestFiles.h"
#include "HVXTagTestFixtures.h"
#include "HVXTagTestPrograms.h"
#include "platform/foundation/HVXError.h"
#include "tags/HVXTag.h"
#include "tags/HVXTagFileStream.h"
#include "tags/HVXTagMediaCheck.h"
#include "tests/support/HVXCannedAnswerServer.h"
#include "tests/support/HVXHostileMedia.h"

namespace {

QByteArray readAll(int fd) {
    QByteArray bytes(qsizetype(::lseek(fd, 0, SEEK_END)), '\0');
    return ::pread(fd, bytes.data(), size_t(bytes.size()), 0) == bytes.size() ? bytes : "";
}

// Moves the first chunk offset of an M4A's table by 16 bytes: its first samples are then read
// from the wrong bytes, as after a save that grew the file without moving them.
void moveFirstChunkOffset(int copy) {
    const QByteArray bytes = readAll(copy);
    const qsizetype table = bytes.indexOf("stco");
    ASSERT_GT(table, 0);
    const qsizetype first = table + 12;
    const quint32 offset = quint32(quint8(bytes[first])) << 24 | quint8(bytes[first + 1]) << 16 |
                           quint8(bytes[first + 2]) << 8 | quint8(bytes[first + 3]);
    const quint32 moved = offset + 16;
    const char written[4] = {char(moved >> 24), char(moved >> 16), char(moved >> 8), char(moved)};
    ASSERT_EQ(::pwrite(copy, written, 4, first), 4);
}

// Changes the byte in the middle of the file, well inside the audio of these short files.
void changeMiddleByte(int copy) {
    const off_t middle = ::lseek(copy, 0, SEEK_END) / 2;
    char byte = 0;
    ASSERT_EQ(::pread(copy, &byte, 1, middle), 1);
    byte = char(~byte);
    ASSERT_EQ(::pwrite(copy, &byte, 1, middle), 1);
}

// Where the ID3v2 tag that starts the copy ends (a title save gives the MP3 one).
off_t leadingTagEnd(int copy) {
    unsigned char header[10] = {};
    EXPECT_EQ(::pread(copy, header, sizeof header, 0), 10);
    return 10 + (header[6] << 21 | header[7] << 14 | header[8] << 7 | header[9]);
}

// Changes a byte of the first audio frames, 2000 bytes after the tag (past the first frame, which
// holds the encoder's information and which the demuxer passes over).
void changeEarlyAudioByte(int copy) {
    const off_t early = leadingTagEnd(copy) + 2000;
    char byte = 0;
    ASSERT_EQ(::pread(copy, &byte, 1, early), 1);
    byte = char(~byte);
    ASSERT_EQ(::pwrite(copy, &byte, 1, early), 1);
}

// Counts 2000 bytes more in the tag's header: FFmpeg skips the first audio frames with it.
void growLeadingTag(int copy) {
    quint32 size = quint32(leadingTagEnd(copy) - 10 + 2000);
    char bytes[4];
    for (int i = 3; i >= 0; --i, size >>= 7) bytes[i] = char(size & 0x7f);
    ASSERT_EQ(::pwrite(copy, bytes, 4, 6), 4);
}

class HVXTagAudioCheckTest : public HVXTemporaryFolderTest {
protected:
    void TearDown() override { HVXTagFileStream::setBeforeCheckHook({}); }
};

}  // namespace

TEST_F(HVXTagAudioCheckTest, ANewFileThatWouldPlayDifferentlyIsRefused) {
    const struct {
        const char* fileName;
        HVXFixtureFormat format;
        void (*damage)(int copy);
    } rows[] = {
        {"song.mp3", HVXFixtureFormat::Mp3Cbr, changeMiddleByte},
        {"early-frame.mp3", HVXFixtureFormat::Mp3Cbr, changeEarlyAudioByte},
        {"longer-tag.mp3", HVXFixtureFormat::Mp3Cbr, growLeadingTag},
        {"song.m4a", HVXFixtureFormat::M4aAac, moveFirstChunkOffset},
        {"alac.m4a", HVXFixtureFormat::M4aAlac, changeMiddleByte},
        {"song.flac", HVXFixtureFormat::Flac16, changeMiddleByte},
        {"song.wav", HVXFixtureFormat::Wav16, changeMiddleByte},
        {"song.aiff", HVXFixtureFormat::Aiff16, changeMiddleByte},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fileName);
        const QString song = path(QString::fromLatin1(row.fileName));
        const QByteArray before =
            HVXTestAudioFile(row.format, QStringLiteral("fixture-") + row.fileName);
        HVXTestWriteFile(song, before);
        const auto tag = HVXTag::tagAtPath(song);
        ASSERT_TRUE(tag);
        tag->setTitle(QStringLiteral("Title"));
        HVXTagFileStream::setBeforeCheckHook(row.damage);
        HVXError error;
        EXPECT_FALSE(tag->save(&error));
        HVXTagFileStream::setBeforeCheckHook({});
        EXPECT_TRUE(error.localizedDescription().contains(
            QStringLiteral("was not saved: the save would change its audio: the new file's ")))
            << error.localizedDescription().toStdString();
        EXPECT_EQ(HVXTestReadFile(song), before);
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);

        // The same save with its new file left alone.
        EXPECT_TRUE(tag->save(&error)) << error.localizedDescription().toStdString();
        EXPECT_EQ(HVXTag::tagAtPath(song, true)->title(), QStringLiteral("Title"));
        QFile::remove(song);
    }
}

// A fragmented M4A (as cut from a stream) holds offsets in each fragment's header: a save keeps
// every sample, or is refused with the file as it was.
TEST_F(HVXTagAudioCheckTest, AFragmentedM4AKeepsItsAudioOrIsRefusedUnchanged) {
    const struct {
        const char* label;
        QByteArray bytes;
    } files[] = {
        {"offsets from the file's start",
         HVXTestFFmpegFile(
             folder(), QStringLiteral("absolute.m4a"),
             {"-c:a", "aac", "-movflags", "frag_keyframe+empty_moov", "-frag_duration", "200000"})},
        {"offsets from each fragment",
         HVXTestFFmpegFile(
             folder(), QStringLiteral("relative.m4a"),
             {"-c:a", "aac", "-movflags", "frag_keyframe+empty_moov+default_base_moof",
              "-frag_duration", "200000"})},
    };
    const QString song = path(QStringLiteral("song.m4a"));
    const struct {
        const char* label;
        std::function<void(HVXTag&)> edit;
    } edits[] = {
        {"title", [](HVXTag& tag) { tag.setTitle(QStringLiteral("A title long enough to grow")); }},
        {"key and tempo", HVXTestSetKeyAndTempo},
    };
    for (const auto& file : files) {
        HVXTestWriteFile(song, file.bytes);
        const QByteArray audio = HVXTestDecodedAudio(song);
        ASSERT_FALSE(audio.isEmpty());
        for (const auto& edit : edits) {
            SCOPED_TRACE(std::string(file.label) + ", " + edit.label);
            HVXTestWriteFile(song, file.bytes);
            const auto tag = HVXTag::tagAtPath(song);
            ASSERT_TRUE(tag);
            edit.edit(*tag);
            HVXError error;
            if (tag->save(&error)) {
                EXPECT_EQ(HVXTestDecodedAudio(song), audio);
            } else {
                EXPECT_FALSE(error.localizedDescription().isEmpty());
                EXPECT_EQ(HVXTestReadFile(song), file.bytes);
            }
            EXPECT_EQ(
                QDir(folder()).entryList({"song.m4a*", ".song.m4a*"}, QDir::Files | QDir::Hidden),
                QStringList{"song.m4a"});
        }
    }
}

// A save reads both files as one of the program's formats, never as what else their bytes could
// be: a playlist or a manifest between the tag and the frames names a URL the save never fetches,
// from a server that answers or one that never does.
TEST_F(HVXTagAudioCheckTest, ASaveFetchesNoURLTheSongNames) {
    const QByteArray mp3 = HVXTestAudioFile(HVXFixtureFormat::Mp3Cbr, "fixture-song.mp3");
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
    const QString song = path(QStringLiteral("song.mp3"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        HVXCannedAnswerServer server;
        server.setAnswer({200, mp3, "audio/mpeg", row.delayMs});
        HVXTestWriteFile(song, HVXWithTextBeforeFrames(mp3, row.text(server.address())));
        const auto tag = HVXTag::tagAtPath(song);
        ASSERT_TRUE(tag);
        tag->setTitle(QStringLiteral("Title"));
        HVXError error;
        EXPECT_TRUE(tag->save(&error)) << error.localizedDescription().toStdString();
        EXPECT_EQ(HVXTag::tagAtPath(song, true)->title(), QStringLiteral("Title"));
        EXPECT_EQ(server.requestCount(), 0);
    }
}

// An M4A whose table declares a hundred million samples in a few kilobytes is refused before the
// demuxer indexes them, the refusal saying why, and the file is left as it was.
TEST_F(HVXTagAudioCheckTest, ASaveOfAFileDeclaringMoreSamplesThanItHoldsIsRefused) {
    const QByteArray before = HVXWithDeclaredSamples(
        HVXTestAudioFile(HVXFixtureFormat::M4aAac, "fixture-song.m4a"), 100'000'000);
    ASSERT_FALSE(before.isEmpty());
    const QString song = path(QStringLiteral("song.m4a"));
    HVXTestWriteFile(song, before);
    const auto tag = HVXTag::tagAtPath(song);
    ASSERT_TRUE(tag);
    tag->setTitle(QStringLiteral("Title"));
    HVXError error;
    EXPECT_FALSE(tag->save(&error));
    EXPECT_TRUE(error.localizedDescription().contains(
        QStringLiteral("its sample tables declare more samples than its bytes can hold")))
        << error.localizedDescription().toStdString();
    EXPECT_EQ(HVXTestReadFile(song), before);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"song.m4a"});
}

// An MP3 whose last frame is cut short by its ID3v1 tag: decoders take the tag's first bytes as
// the frame's end. A save that would change them (the title's) is refused, the file left as it
// was; one that changes the tag past them (the year) is made.
TEST_F(HVXTagAudioCheckTest, TheTagBytesAnMP3sLastFrameRunsIntoAreKept) {
    constexpr int kCutShort = 40;
    const QByteArray audio = HVXTestUntaggedMP3().chopped(kCutShort);
    const QByteArray before = audio + HVXTestID3v1Tag("Title", "1999");
    const QString song = path(QStringLiteral("short.mp3"));
    const struct {
        const char* label;
        std::function<void(HVXTag&)> edit;
        bool saved;
    } edits[] = {
        {"title", [](HVXTag& tag) { tag.setTitle(QStringLiteral("Other")); }, false},
        {"year", [](HVXTag& tag) { tag.setYear(2001); }, true},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.label);
        HVXTestWriteFile(song, before);
        const auto tag = HVXTag::tagAtPath(song);
        ASSERT_TRUE(tag);
        edit.edit(*tag);
        HVXError error;
        EXPECT_EQ(tag->save(&error), edit.saved) << error.localizedDescription().toStdString();
        const QByteArray after = HVXTestReadFile(song);
        if (edit.saved) {
            EXPECT_TRUE(HVXTestAfterLeadingTag(after).startsWith(audio + "TAGTitle"));
            EXPECT_EQ(HVXTestTrailingID3v1Tag(after), HVXTestID3v1Tag("Title", "2001"));
        } else {
            EXPECT_TRUE(error.localizedDescription().contains(
                QStringLiteral("the new file's last frame differs")))
                << error.localizedDescription().toStdString();
            EXPECT_EQ(after, before);
        }
    }
}

// A tag is written as the file's name says. Into a song that holds another format whose audio is
// MPEG frames (a WAV or an MP4 of MP3 audio named .mp3), an ID3 tag would go before the container's
// own start: such a save is refused naming both formats, as are saves of other misnamed songs, and
// the song is left as it was.
TEST_F(HVXTagAudioCheckTest, ASongHoldingAnotherFormatThanItsNameSaysIsNotSaved) {
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } rows[] = {
        {"wav of mp3.mp3",
         HVXTestFFmpegFile(folder(), QStringLiteral("mp3.wav"), {"-c:a", "libmp3lame"}),
         "it holds WAV audio, not the MP3 its name says, and a tag written for MP3 would damage "
         "it"},
        {"mp4 of mp3.mp3",
         HVXTestFFmpegFile(folder(), QStringLiteral("mp3.mp4"), {"-c:a", "libmp3lame"}),
         "it holds MP4 audio, not the MP3 its name says"},
        {"aac.mp3", HVXTestAudioFile(HVXFixtureFormat::M4aAac, "fixture-song.m4a"),
         "it holds MP4 audio, not the MP3 its name says"},
        {"mp3.wav", HVXTestAudioFile(HVXFixtureFormat::Mp3Cbr, "fixture-song.mp3"),
         "it holds MP3 audio, not the WAV its name says"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString song = path(QString::fromLatin1(row.name));
        HVXTestWriteFile(song, row.bytes);
        const auto tag = HVXTag::tagAtPath(song);
        ASSERT_TRUE(tag);
        tag->setTitle(QStringLiteral("Title"));
        HVXError error;
        EXPECT_FALSE(tag->save(&error));
        EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(row.reason)))
            << error.localizedDescription().toStdString();
        EXPECT_EQ(HVXTestReadFile(song), row.bytes);
    }
}

// A check cut short by its time bound saw no difference: it says that the audio went unchecked,
// naming the bound it was given, never that the save would change it.
TEST_F(HVXTagAudioCheckTest, ACheckOutOfTimeSaysTheAudioWentUncheckedWithinItsBound) {
    const QString song = path(QStringLiteral("song.mp3"));
    HVXTestWriteFile(song, HVXTestAudioFile(HVXFixtureFormat::Mp3Cbr, "fixture-song.mp3"));
    const int original = ::open(QFile::encodeName(song).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(original, 0);
    const QString difference = HVXTagMediaDifference(original, original, "song.mp3", 0);
    ::close(original);
    EXPECT_EQ(difference,
              QStringLiteral("its audio could not be checked against the file's: reading it took "
                             "longer than 0 seconds at one step"));
}
