/*
 * Checks the bitrate reported for an open audio file: size over duration for FLAC, the reader's
 * own figure for MP3, and zero without a usable handle. The files are generated in a temporary
 * folder, opened through the audio file interface and disposed of after the reading.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>

#include "Harmovexia/songtags/HVXAudioFileBitrate.h"
#include "platform/foundation/HVXFilePath.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

using HVXAudioFileBitrateTest = HVXTemporaryFolderTest;

namespace {

uint64_t bitrateOf(const std::string& path) {
    HVXAudioFile* file = nullptr;
    // An ASSERT would not compile here, as it returns without a value. After a failed open the
    // handle stays null, for which the bitrate is 0.
    EXPECT_EQ(HVXAudioFileOpen(&file, path.c_str()), 0);
    const uint64_t bitrate = HVXAudioFileBitrate(file, QString::fromStdString(path));
    HVXAudioFileDispose(file);
    return bitrate;
}

}  // namespace

TEST_F(HVXAudioFileBitrateTest, FlacIsSizeOverDurationOthersTheReadersOwn) {
    // 10 s of FLAC padded to 2,000,000 bytes: 16,000,000 bits over 10 s.
    HVXSignal noise;
    noise.kind = HVXSignal::Kind::Noise;
    noise.channels = 1;
    noise.seconds = 10.0;
    noise.amplitude = 0.3;
    const std::string flac =
        HVXWriteAudioFixture(path("song.flac").toStdString(), noise, HVXFixtureFormat::Flac16);
    ASSERT_FALSE(flac.empty());
    QFile padded(QString::fromStdString(flac));
    ASSERT_TRUE(padded.open(QIODevice::ReadWrite));
    // The file must start out smaller, or the resize would cut audio off instead of padding it.
    ASSERT_LT(padded.size(), 2000000);
    ASSERT_TRUE(padded.resize(2000000));
    padded.close();
    EXPECT_EQ(bitrateOf(flac), 1600000u);

    HVXSignal sine;
    sine.seconds = 3.0;
    const std::string mp3 =
        HVXWriteAudioFixture(path("song.mp3").toStdString(), sine, HVXFixtureFormat::Mp3Cbr);
    ASSERT_FALSE(mp3.empty());
    EXPECT_EQ(bitrateOf(mp3), 192000u);
}

TEST_F(HVXAudioFileBitrateTest, AFlacOfAnyNameIsMeasuredByItsBytes) {
    HVXSignal sine;
    sine.seconds = 2.0;
    const std::string written =
        HVXWriteAudioFixture(path("plain.flac").toStdString(), sine, HVXFixtureFormat::Flac16);
    ASSERT_FALSE(written.empty());
    const uint64_t expected = bitrateOf(written);
    // Rules out that the comparisons below pass merely because both sides are zero.
    ASSERT_GT(expected, 0u);
    // Neither name is valid UTF-8, so a path that went through a plain string conversion would no
    // longer name the file.
    for (const QByteArray name : {QByteArray("\xff\xfe.flac"), QByteArray("caf\xe9.flac")}) {
        SCOPED_TRACE(name.toHex().toStdString());
        const QByteArray native = QFile::encodeName(folder()) + '/' + name;
        // A hard link gives the same bytes a second name, so the bitrate must match exactly. The
        // name goes to the system as raw bytes.
        ASSERT_EQ(::link(written.c_str(), native.constData()), 0);
        HVXAudioFile* file = nullptr;
        ASSERT_EQ(HVXAudioFileOpen(&file, native.constData()), 0);
        EXPECT_EQ(HVXAudioFileBitrate(file, HVXFilePath::fromNative(native)), expected);
        HVXAudioFileDispose(file);
    }
}

TEST_F(HVXAudioFileBitrateTest, NoOrUnknownHandleGivesZero) {
    EXPECT_EQ(HVXAudioFileBitrate(nullptr, QStringLiteral("/nowhere.mp3")), 0u);
    // A handle of kind 7 with no reader behind it; it must give zero like the null handle.
    const HVXAudioFile unknown{7, nullptr};
    EXPECT_EQ(HVXAudioFileBitrate(&unknown, QStringLiteral("/nowhere.mp3")), 0u);
}
