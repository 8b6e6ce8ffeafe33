// Saves read back by mutagen, a reader independent of TagLib and of ffmpeg: each value the save set
// reads as set, and every other tag item and ID3v2 frame reads as it did before the save (mutagen
// leaves out the frame holding 8-bit text declared UTF-8 from both).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <optional>

#include "HVXTagID3TestBytes.h"
#include "HVXTagTestFiles.h"
#include "HVXTagTestPrograms.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXTestSupport.h"

namespace {
// python3-mutagen is installed for the system's interpreter, which a python3 of the user's own
// earlier on the path may not see.
QString python() {
    const QString system = QStandardPaths::findExecutable(QStringLiteral("python3"), {"/usr/bin"});
    return system.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : system;
}

// What mutagen reads of each file, in order; nothing when mutagen is missing.
std::optional<QJsonArray> mutagenTags(const QStringList& files) {
    QProcess process;
    process.start(python(), QStringList{HVX_TEST_SOURCE_DIR "/tags/tests/mutagen-tags.py"} + files);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() == 77) {
        return std::nullopt;
    }
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array();
}

struct Format {
    const char* name;
    // How ffmpeg makes the file; for none, the file is id3Tag before an untagged MP3.
    QStringList ffmpegOptions;
    QByteArray id3Tag;
    // The keys mutagen gives the title, key, tempo and energy level.
    QStringList keys;
};

const QString kTitle = QStringLiteral("\u00dcn\u00efc\u00f8d\u00e9 \u2603 \u65e5\u672c");
const QStringList kValues = {kTitle, QStringLiteral("8A"), QStringLiteral("124"),
                             QStringLiteral("7")};
const QStringList kID3Keys = {"TIT2", "TKEY", "TBPM", "TXXX:EnergyLevel"};
const QStringList kMetadata = {"-metadata", "artist=\u00c4rtist \u266a",
                               "-metadata", "album=Album",
                               "-metadata", "genre=House",
                               "-metadata", "comment=Old comment",
                               "-metadata", "mood=Calm"};

// Frames as DJ software and other taggers write them: UTF-16, Latin-1 and 8-bit text declared
// UTF-8, comments and lyrics, a numeric genre, an object and private data.
QByteArray handTag() {
    const QByteArray frames =
        HVXTestID3Frame(4, "TPE1", HVXTestUTF16Text(QStringLiteral("\u00c4rtist \u266a"))) +
        HVXTestID3Frame(4, "TALB",
                        QByteArray("\x03"
                                   "Alb\xfcm")) +
        HVXTestID3Frame(4, "TCON", HVXTestLatin1Text("(13)")) +
        HVXTestID3Frame(4, "COMM", QByteArray("\0eng\0Old comment", 16)) +
        HVXTestID3Frame(4, "USLT", QByteArray("\0eng\0Lyrics", 11)) +
        HVXTestID3Frame(4, "TXXX", QByteArray("\0mood\0Calm", 10)) +
        HVXTestID3Frame(4, "GEOB",
                        QByteArray("\0application/octet-stream\0\0Serato Markers2\0\x01\x01", 45)) +
        HVXTestID3Frame(4, "PRIV", QByteArray("com.example\0\x01\x02\x03", 15));
    return HVXTestID3Tag(4, frames, 64);
}

const Format kFormats[] = {
    {"id3v23.mp3", {"-c:a", "libmp3lame", "-id3v2_version", "3"}, {}, kID3Keys},
    {"id3v24.mp3", {"-c:a", "libmp3lame", "-id3v2_version", "4"}, {}, kID3Keys},
    {"frames.mp3", {}, handTag(), kID3Keys},
    {"items.m4a",
     {"-c:a", "aac"},
     {},
     {"\u00a9nam", "----:com.apple.iTunes:initialkey", "tmpo",
      "----:com.apple.iTunes:energylevel"}},
    {"comments.flac", {"-c:a", "flac"}, {}, {"TITLE", "INITIALKEY", "BPM", "ENERGYLEVEL"}},
};

// The keys of the object's member.
QStringList keysOf(const QJsonObject& tags, const char* member) {
    return tags.value(QLatin1String(member)).toObject().keys();
}
}  // namespace

class HVXTagIndependentReaderTest : public HVXTemporaryFolderTest {};

TEST_F(HVXTagIndependentReaderTest, SavedValuesAndUntouchedFramesReadBackInMutagen) {
    if (!mutagenTags({})) {
        GTEST_SKIP() << "python3-mutagen is not installed: saves are not read back by mutagen";
    }
    QStringList files;
    for (const Format& format : kFormats) {
        const QByteArray bytes = format.ffmpegOptions.isEmpty()
                                     ? format.id3Tag + HVXTestUntaggedMP3()
                                     : HVXTestFFmpegFile(folder(), QString::fromLatin1(format.name),
                                                         format.ffmpegOptions + kMetadata +
                                                             QStringList{"-fflags", "+bitexact"});
        ASSERT_FALSE(bytes.isEmpty()) << format.name;
        const QString before = path(QStringLiteral("before.") + format.name);
        const QString after = path(QStringLiteral("after.") + format.name);
        HVXTestWriteFile(before, bytes);
        HVXTestWriteFile(after, bytes);
        const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(after);
        ASSERT_TRUE(tag) << format.name;
        tag->setTitle(kTitle);
        tag->setInitialKey(QStringLiteral("8A"));
        tag->setTempo(124);
        tag->setEnergyLevel(7);
        HVXError error;
        ASSERT_TRUE(tag->save(&error))
            << format.name << ": " << error.localizedDescription().toStdString();
        files << before << after;
    }

    const std::optional<QJsonArray> read = mutagenTags(files);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), files.size());
    for (qsizetype i = 0; i < qsizetype(std::size(kFormats)); ++i) {
        const Format& format = kFormats[i];
        SCOPED_TRACE(format.name);
        const QJsonObject before = read->at(2 * i).toObject();
        const QJsonObject after = read->at(2 * i + 1).toObject();
        EXPECT_EQ(after.value("version"), before.value("version"));
        const QJsonObject items = after.value("items").toObject();
        for (qsizetype k = 0; k < format.keys.size(); ++k) {
            EXPECT_EQ(items.value(format.keys[k]).toArray(), QJsonArray{kValues[k]})
                << format.keys[k].toStdString();
        }
        for (const char* member : {"items", "frames"}) {
            const QJsonObject was = before.value(QLatin1String(member)).toObject();
            const QJsonObject is = after.value(QLatin1String(member)).toObject();
            for (const QString& key : keysOf(after, member)) {
                if (format.keys.contains(key)) continue;
                SCOPED_TRACE(member + (": " + key.toStdString()));
                EXPECT_EQ(is.value(key), was.value(key));
            }
            for (const QString& key : keysOf(before, member)) {
                EXPECT_TRUE(is.contains(key)) << member << " lost: " << key.toStdString();
            }
        }
    }
}
