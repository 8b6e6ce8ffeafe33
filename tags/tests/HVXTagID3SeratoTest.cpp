#include <gtest/gtest.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <QFile>
#include <cstring>

#include "HVXTagTestFiles.h"
#include "tags/HVXTag.h"
#include "tags/HVXTagBase64.h"
#include "tags/HVXTagID3.h"
#include "tags/HVXTagSeratoPayload.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

using TagLib::ID3v2::GeneralEncapsulatedObjectFrame;

namespace {
HVXTagCuePointList introAndDrop() {
    return HVXMakeCuePointList({HVXTagCuePoint(1.5, "Intro"), HVXTagCuePoint(30, "Drop")});
}

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray result;
    for (int value : values) {
        result.append(char(value));
    }
    return result;
}

// GEOB descriptions and objects of the file's ID3v2 tag, in frame order, read by TagLib.
QList<std::pair<QString, QByteArray>> geobFrames(const QString& path) {
    QList<std::pair<QString, QByteArray>> frames;
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    if (!file.ID3v2Tag()) {
        return frames;
    }
    for (auto* frame : file.ID3v2Tag()->frameList()) {
        if (auto* object = dynamic_cast<GeneralEncapsulatedObjectFrame*>(frame)) {
            frames.append({QString::fromStdString(object->description().to8Bit(true)),
                           QByteArray(object->object().data(), object->object().size())});
        }
    }
    return frames;
}

void addGEOB(const QString& path, const char* description, const QByteArray& object) {
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    auto* frame = new GeneralEncapsulatedObjectFrame();
    frame->setDescription(description);
    frame->setMimeType("application/octet-stream");
    frame->setObject(TagLib::ByteVector(object.constData(), uint(object.size())));
    file.ID3v2Tag(true)->addFrame(frame);
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
}

// One grid marker at 0.0 s with tempo 120: a beat every 0.5 s.
QByteArray gridAtZero() {
    QByteArray grid = bytes({1, 0, 0, 0, 0, 1, 0, 0, 0, 0});
    const float tempo = 120;
    uint32_t word;
    std::memcpy(&word, &tempo, 4);
    HVXTagSeratoAppendUInt32(grid, word);
    return grid;
}

class HVXTagID3SeratoTest : public HVXTemporaryFolderTest {
protected:
    QString mp3() {
        const QString path = this->path("song.mp3");
        HVXTestWriteFile(path, HVXTestUntaggedMP3());
        return path;
    }

    void writeAndSave(const QString& path, const std::function<void(HVXTagID3&)>& write) {
        auto tag = std::dynamic_pointer_cast<HVXTagID3>(HVXTag::tagAtPath(path));
        ASSERT_TRUE(tag);
        write(*tag);
        ASSERT_TRUE(tag->save(nullptr));
    }
};
}  // namespace

TEST_F(HVXTagID3SeratoTest, StoresBothPayloadsByTheirByteTables) {
    const QString path = mp3();
    writeAndSave(path, [](HVXTagID3& tag) { tag.setSeratoCuePoints(introAndDrop()); });
    EXPECT_TRUE(
        HVXTagCuePointListsEqual(HVXTag::tagAtPath(path)->seratoCuePoints(), introAndDrop()));

    const auto frames = geobFrames(path);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0].first, "Serato Markers_");
    EXPECT_EQ(frames[1].first, "Serato Markers2");

    const QByteArray old = frames[0].second;
    ASSERT_EQ(old.size(), 318);
    EXPECT_EQ(old.left(6), bytes({2, 5, 0, 0, 0, 0x0E}));
    EXPECT_EQ(old.mid(6, 5), bytes({0, 0, 0, 0x0B, 0x5C}));          // 1500 ms packed
    EXPECT_EQ(old.mid(6 + 22, 5), bytes({0, 0, 0x01, 0x6A, 0x30}));  // 30000 ms packed
    EXPECT_EQ(old.at(6 + 22 + 20), 1);                               // a cue point

    const QByteArray current = frames[1].second;
    EXPECT_EQ(current.left(2), bytes({1, 1}));
    const QByteArray block = HVXTagDecodeBase64(current.mid(2));
    EXPECT_EQ(block.left(2), bytes({1, 1}));
    EXPECT_EQ(block.mid(2, 26), bytes({'C',  'U', 'E',  0, 0, 0, 0, 0x12, 0,   0,   0,   0,   0x05,
                                       0xDC, 0,   0xCC, 0, 0, 0, 0, 'I',  'n', 't', 'r', 'o', 0}));
    EXPECT_EQ(block.mid(28), bytes({'C',  'U', 'E',  0,    0, 0, 0, 0x11, 0,   1,   0,   0, 0x75,
                                    0x30, 0,   0xCC, 0x88, 0, 0, 0, 'D',  'r', 'o', 'p', 0}));
}

TEST_F(HVXTagID3SeratoTest, SnapsToSeratosGridAndRemovesOnEmpty) {
    const QString path = mp3();
    addGEOB(path, "Serato BeatGrid", gridAtZero());
    addGEOB(path, "Other", "x");
    const auto cues = HVXMakeCuePointList({HVXTagCuePoint(10.26, "a"), HVXTagCuePoint(10.24, "b")});
    writeAndSave(path, [&](HVXTagID3& tag) { tag.setSeratoCuePoints(cues); });
    EXPECT_TRUE(HVXTagCuePointListsEqual(
        HVXTag::tagAtPath(path)->seratoCuePoints(),
        HVXMakeCuePointList({HVXTagCuePoint(10.5, "a"), HVXTagCuePoint(10.0, "b")})));
    EXPECT_EQ(geobFrames(path).last().first, "Serato Markers2");

    writeAndSave(path, [&](HVXTagID3& tag) { tag.setRawSeratoCuePoints(cues); });
    EXPECT_TRUE(HVXTagCuePointListsEqual(HVXTag::tagAtPath(path)->seratoCuePoints(), cues));

    writeAndSave(path, [](HVXTagID3& tag) { tag.setSeratoCuePoints(HVXMakeCuePointList({})); });
    const auto frames = geobFrames(path);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0].first, "Serato BeatGrid");
    EXPECT_EQ(frames[1].first, "Other");
}

TEST_F(HVXTagID3SeratoTest, UnparsablePayloadsStayAsTheyAre) {
    const QString path = mp3();
    const QByteArray damaged("\x01\x01***\xFF\xFF", 7);
    addGEOB(path, "Serato Markers_", damaged);
    addGEOB(path, "Serato Markers2", damaged);
    writeAndSave(path, [](HVXTagID3& tag) {
        EXPECT_TRUE(tag.seratoCuePoints()->isEmpty());
        testing::internal::CaptureStderr();
        tag.setSeratoCuePoints(introAndDrop());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Serato cue points NOT SAVED"),
                  std::string::npos);
    });
    const auto frames = geobFrames(path);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0].second, damaged);
    EXPECT_EQ(frames[1].second, damaged);
}

// Every back end that stores Serato cues gives back what was written.
TEST_F(HVXTagID3SeratoTest, CuesSurviveSavingInEveryFormat) {
    const HVXSignal signal{.seconds = 0.5};
    const std::pair<const char*, HVXFixtureFormat> rows[] = {{"wav", HVXFixtureFormat::Wav16},
                                                             {"aiff", HVXFixtureFormat::Aiff16},
                                                             {"flac", HVXFixtureFormat::Flac16},
                                                             {"m4a", HVXFixtureFormat::M4aAac}};
    for (const auto& [extension, format] : rows) {
        SCOPED_TRACE(extension);
        const QString path = this->path(QString("song.") + extension);
        if (!HVXTag::canInitWithPath(path)) {
            continue;  // that back end has not landed yet
        }
        ASSERT_FALSE(HVXWriteAudioFixture(path.toStdString(), signal, format).empty());
        auto tag = HVXTag::tagAtPath(path);
        ASSERT_TRUE(tag);
        tag->setSeratoCuePoints(introAndDrop());
        ASSERT_TRUE(tag->save(nullptr));
        tag.reset();
        EXPECT_TRUE(
            HVXTagCuePointListsEqual(HVXTag::tagAtPath(path)->seratoCuePoints(), introAndDrop()));
    }
}
