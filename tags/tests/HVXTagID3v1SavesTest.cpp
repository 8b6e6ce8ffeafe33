// Saves of MP3 files whose tags other programs wrote at the end of the file (ID3v1, with APE,
// Lyrics3 or the extended "TAG+" block before it): every value a reader showed stays shown, the
// blocks at the end keep their bytes and the ID3v1 tag its layout, and a save with no change
// leaves the file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <QtEndian>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "HVXTagID3TestBytes.h"
#include "HVXTagTestFiles.h"
#include "HVXTagTestPrograms.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXTestSupport.h"

namespace {
constexpr int kID3v1Size = 128;
constexpr int kExtendedSize = 227;
constexpr int kApeFooterSize = 32;

QByteArray field(const QByteArray& text, int size) { return text.leftJustified(size, '\0', true); }

// A version 1.1 tag when track is not 0 (a 28-byte comment), else a version 1.0 one.
QByteArray id3v1Tag(const QByteArray& title, const QByteArray& comment, int track) {
    const QByteArray commentField =
        track ? field(comment, 28) + '\0' + char(track) : field(comment, 30);
    return "TAG" + field(title, 30) + field("Artist One", 30) + field("Album One", 30) + "1999" +
           commentField + char(17);  // genre 17, "Rock"
}

QByteArray apeItem(const QByteArray& key, const QByteArray& value) {
    return HVXTestLittleEndian32(quint32(value.size())) + QByteArray(4, '\0') + key + '\0' + value;
}

// An APE version 2 tag of items (keys none of the ID3 fields use) with a footer and no header.
QByteArray apeTag() {
    const QByteArray items = apeItem("Mood", "Dark") + apeItem("Catalog", "HVX-1");
    return items + "APETAGEX" + HVXTestLittleEndian32(2000) +
           HVXTestLittleEndian32(quint32(items.size() + kApeFooterSize)) +
           HVXTestLittleEndian32(2) + QByteArray(4, '\0') + QByteArray(8, '\0');
}

QByteArray lyrics3Block() {
    const QByteArray fields = "LYRICSBEGIN" + QByteArray("IND0000210") + "LYR00009Some word";
    return fields + QByteArray::number(fields.size()).rightJustified(6, '0') + "LYRICS200";
}

QByteArray extendedBlock() {
    return "TAG+" + field("Title One, its end", 60) + field("Artist One", 60) +
           field("Album One", 60) + char(2) + field("Deep Rock", 30) + "001:00" + "003:25";
}

// An MP3 file taken apart the way a reader walks it: the ID3v2 tag in front, the audio, the
// blocks other programs put before the ID3v1 tag, and the ID3v1 tag ending the file.
struct Layout {
    QByteArray id3v2;
    QByteArray audio;
    QByteArray blocks;
    QByteArray id3v1;
};

Layout walk(const QByteArray& file) {
    Layout layout;
    layout.id3v2 = HVXTestLeadingTag(file);
    layout.id3v1 = HVXTestTrailingID3v1Tag(file);
    QByteArray rest =
        file.mid(layout.id3v2.size(), file.size() - layout.id3v2.size() - layout.id3v1.size());
    qsizetype blocks = 0;
    if (rest.mid(rest.size() - kApeFooterSize).startsWith("APETAGEX")) {
        const QByteArray footer = rest.right(kApeFooterSize);
        blocks = qFromLittleEndian<quint32>(footer.constData() + 12);
    } else if (rest.endsWith("LYRICS200")) {
        blocks = rest.mid(rest.size() - 15, 6).toInt() + 15;
    } else if (rest.mid(rest.size() - kExtendedSize).startsWith("TAG+")) {
        blocks = kExtendedSize;
    }
    layout.blocks = rest.right(blocks);
    layout.audio = rest.left(rest.size() - blocks);
    return layout;
}

// The ids of a version 3 or 4 tag's frames.
QList<QByteArray> frameIds(const QByteArray& tag) {
    QList<QByteArray> ids;
    if (const auto frames = HVXTestID3Frames(tag)) {
        for (const auto& frame : *frames) ids.append(frame.first);
    }
    return ids;
}

// What this program's reader shows of a file.
std::map<std::string, std::string> readValues(const QString& file) {
    const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
    if (!tag) return {};
    return {{"title", tag->title().toStdString()},    {"artist", tag->artist().toStdString()},
            {"album", tag->album().toStdString()},    {"year", std::to_string(tag->year())},
            {"genre", tag->genre().toStdString()},    {"comment", tag->comment().toStdString()},
            {"key", tag->initialKey().toStdString()}, {"tempo", std::to_string(tag->tempo())}};
}

class HVXTagID3v1SavesTest : public HVXTemporaryFolderTest {
protected:
    QByteArray audio() {
        return HVXTestAfterLeadingTag(
            HVXTestFFmpegFile(folder(), "plain.mp3", {"-c:a", "libmp3lame", "-write_id3v2", "0"}));
    }
};
}  // namespace

TEST_F(HVXTagID3v1SavesTest, TagsAtTheEndStayVisibleAndKeepTheirBytes) {
    const QByteArray mp3 = audio();
    const QByteArray v1 = id3v1Tag("Title One", "A comment", 7);
    const QList<HVXTestSample> samples = {
        {"ID3v1.1", mp3 + v1},
        {"ID3v1.0, 30-character comment",
         mp3 + id3v1Tag("Title One", "Thirty characters of a comment", 0)},
        {"APE and ID3v1", mp3 + apeTag() + v1},
        {"Lyrics3 and ID3v1", mp3 + lyrics3Block() + v1},
        {"TAG+ and ID3v1", mp3 + extendedBlock() + v1},
    };
    const QList<HVXTestEdit> edits = {
        {"no change", [](HVXTag&) {}, {}, {}},
        {"key and tempo", HVXTestSetKeyAndTempo, {{"tkey", "8A"}, {"tbpm", "124"}}, {}},
        {"title", [](HVXTag& tag) { tag.setTitle("New Song"); }, {{"title", "New Song"}}, {}},
    };
    for (const HVXTestSavedEdit& saved :
         HVXTestSaveEveryEdit(samples, edits, QStringLiteral("mp3"), folder())) {
        SCOPED_TRACE(std::string(saved.sample->name) + ", " + saved.edit->name);
        // ffmpeg shows every value it showed before, the edited ones changed.
        for (auto it = saved.expectedTags.begin(); it != saved.expectedTags.end(); ++it) {
            EXPECT_EQ(saved.tags.value(it.key()).toString().toStdString(),
                      it.value().toString().toStdString())
                << it.key().toStdString();
        }
        EXPECT_TRUE(saved.tags.contains("artist"));

        std::map<std::string, std::string> expectedValues = readValues(saved.before);
        if (saved.edit->expected.contains("title")) expectedValues["title"] = "New Song";
        if (saved.edit->expected.contains("tkey")) {
            expectedValues["key"] = "8A";
            expectedValues["tempo"] = "124";
        }
        EXPECT_EQ(readValues(saved.after), expectedValues);

        const QByteArray before = HVXTestReadFile(saved.before);
        const QByteArray after = HVXTestReadFile(saved.after);
        if (saved.edit->expected.isEmpty()) {
            EXPECT_EQ(after, before);
            continue;
        }
        const Layout was = walk(before);
        const Layout is = walk(after);
        EXPECT_EQ(is.audio, was.audio);
        EXPECT_EQ(is.blocks, was.blocks);
        // The ID3v1 tag changes in the title field alone, when the title changed.
        QByteArray v1Expected = was.id3v1;
        if (saved.edit->expected.contains("title"))
            v1Expected.replace(3, 30, field("New Song", 30));
        EXPECT_EQ(is.id3v1, v1Expected);
        // A new ID3v2 tag with the ID3v1 values beside the new ones.
        const QList<QByteArray> ids = frameIds(is.id3v2);
        for (const char* id : {"TIT2", "TPE1", "TALB", "TDRC", "TCON", "COMM"}) {
            EXPECT_TRUE(ids.contains(id)) << id;
        }
        EXPECT_EQ(ids.contains("TRCK"), was.id3v1[125] == '\0');
    }
}

namespace {
// The file's inode and modification time: a save that replaced the file changes both.
std::pair<ino_t, qint64> identity(const QString& file) {
    struct stat status {};
    ::stat(QFile::encodeName(file).constData(), &status);
    QFile opened(file);
    return {status.st_ino, opened.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch()};
}
}  // namespace

TEST_F(HVXTagID3v1SavesTest, CommentKeepsItsLayout) {
    const QByteArray mp3 = audio();
    const QByteArray c30 = "Thirty characters of a comment";
    const QByteArray other30 = "Another comment, 30 characters";
    const QByteArray v2 = HVXTestID3Tag(4, HVXTestID3Frame(4, "TIT2", HVXTestLatin1Text("V2")));
    const auto newTitle = [](HVXTag& tag) { tag.setTitle("New"); };
    const auto newComment = [&](HVXTag& tag) { tag.setComment(QString::fromLatin1(other30)); };
    struct Case {
        const char* name;
        QByteArray file;
        std::function<void(HVXTag&)> edit;
        QByteArray id3v1;  // after the save; null: the file as it was
        QString comment;   // what this program's reader shows
        QString probed;    // what ffmpeg shows
    };
    const QList<Case> cases = {
        {"v1.0, 30 characters, no change",
         mp3 + id3v1Tag("T", c30, 0),
         [](HVXTag&) {},
         {},
         c30,
         c30},
        {"v1.0, 29 characters, no change",
         mp3 + id3v1Tag("T", c30.left(29), 0),
         [](HVXTag&) {},
         {},
         c30.left(29),
         c30.left(29)},
        {"v1.0 with ID3v2, no change",
         v2 + mp3 + id3v1Tag("T", c30, 0),
         [](HVXTag&) {},
         {},
         c30,
         ""},
        {"v1.0, 30 characters, title edit", mp3 + id3v1Tag("T", c30, 0), newTitle,
         id3v1Tag("New", c30, 0), c30, c30},
        {"v1.0 with ID3v2, title edit", v2 + mp3 + id3v1Tag("T", c30, 0), newTitle,
         id3v1Tag("New", c30, 0), c30, ""},
        {"v1.0, comment edit", mp3 + id3v1Tag("T", c30, 0), newComment, id3v1Tag("T", other30, 0),
         other30, other30},
        // A track number takes the comment's last two bytes.
        {"v1.1, comment edit", mp3 + id3v1Tag("T", "short", 7), newComment,
         id3v1Tag("T", other30, 7), other30, other30},
    };
    QStringList files;
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        files.append(path(QStringLiteral("%1.mp3").arg(files.size())));
        HVXTestWriteFile(files.last(), one.file);
        // An old time, which a replaced or rewritten file would not keep.
        QFile file(files.last());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000),
                                     QFileDevice::FileModificationTime));
        file.close();
        const auto was = identity(files.last());
        const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(files.last());
        ASSERT_TRUE(tag);
        one.edit(*tag);
        HVXError error;
        ASSERT_TRUE(tag->save(&error)) << error.localizedDescription().toStdString();
        const QByteArray after = HVXTestReadFile(files.last());
        if (one.id3v1.isNull()) {
            EXPECT_EQ(after, one.file);
            EXPECT_EQ(identity(files.last()), was);
        } else {
            EXPECT_EQ(walk(after).id3v1, one.id3v1);
            EXPECT_EQ(walk(after).audio, walk(one.file).audio);
        }
        EXPECT_EQ(HVXTag::tagAtPath(files.last())->comment().toStdString(),
                  one.comment.toStdString());
    }
    const QList<QVariantMap> probed = HVXTestFFmpegTags(files, folder());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(probed.value(i).value("comment").toString().toStdString(),
                  cases[i].probed.toStdString());
    }
}
