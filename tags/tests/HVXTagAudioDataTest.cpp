// Saving tags never touches the audio: every format's audio packets, read with libavformat, hash
// the same before and after two saves of growing tags.
extern "C" {
#include <libavformat/avformat.h>
}

#include <QCryptographicHash>
#include <QFileInfo>

#include "tags/HVXTag.h"
#include "tags/HVXTagCustomProperty.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// SHA-1 over the payload of every packet of the file's best audio stream; empty on failure.
QByteArray audioPacketHash(const QString& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0) return {};
    QByteArray result;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        AVPacket* packet = av_packet_alloc();
        QCryptographicHash hash(QCryptographicHash::Sha1);
        int packets = 0;
        while (stream >= 0 && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) {
                hash.addData(
                    QByteArrayView(reinterpret_cast<const char*>(packet->data), packet->size));
                ++packets;
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        if (packets > 0) result = hash.result();
    }
    avformat_close_input(&format);
    return result;
}

class HVXTagAudioDataTest : public HVXTemporaryFolderTest {};

TEST_F(HVXTagAudioDataTest, SavesLeaveEveryFormatsAudioPacketsAlone) {
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Harmonic;
    signal.seconds = 2.0;
    const struct {
        const char* name;
        HVXFixtureFormat format;
    } formats[] = {
        {"cbr.mp3", HVXFixtureFormat::Mp3Cbr},   {"vbr.mp3", HVXFixtureFormat::Mp3Vbr},
        {"aac.m4a", HVXFixtureFormat::M4aAac},   {"alac.m4a", HVXFixtureFormat::M4aAlac},
        {"song.flac", HVXFixtureFormat::Flac16}, {"song.wav", HVXFixtureFormat::Wav16},
        {"song.aiff", HVXFixtureFormat::Aiff16},
    };
    const auto cues = std::make_shared<const QList<HVXTagCuePoint>>(
        QList<HVXTagCuePoint>{{1.5, QStringLiteral("Drop")}, {12.25, QString()}});
    for (const auto& row : formats) {
        SCOPED_TRACE(row.name);
        const QString file = path(QString::fromLatin1(row.name));
        ASSERT_FALSE(HVXWriteAudioFixture(file.toStdString(), signal, row.format).empty());
        const QByteArray before = audioPacketHash(file);
        ASSERT_FALSE(before.isEmpty());
        const QFile::Permissions mode = QFileInfo(file).permissions();

        for (int round = 1; round <= 2; ++round) {
            std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
            ASSERT_TRUE(tag);
            tag->setTitle(QStringLiteral("Title %1").arg(QString(round * 200, QLatin1Char('x'))));
            tag->setArtist(QStringLiteral("Artist"));
            tag->setComment(QStringLiteral("8A - Energy 7"));
            tag->setInitialKey(QStringLiteral("8A"));
            tag->setTempo(124);
            tag->setHvxKey(HVXTagKey::keyWithKey(QStringLiteral("8A"), 94));
            tag->setSeratoCuePoints(cues);
            HVXError error;
            ASSERT_TRUE(tag->save(&error)) << error.localizedDescription().toStdString();
            EXPECT_EQ(audioPacketHash(file), before) << "round " << round;
            EXPECT_EQ(QFileInfo(file).permissions(), mode);
        }
        std::shared_ptr<HVXTag> reread = HVXTag::tagAtPath(file, true);
        ASSERT_TRUE(reread);
        EXPECT_TRUE(reread->title().startsWith(QStringLiteral("Title ")));
    }
}

}  // namespace
