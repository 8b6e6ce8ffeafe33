// The atomic rewrite under every tag back end: leftovers of interrupted saves and symbolic links.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>

#include "HVXTagTestFiles.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXTemporaryFile.h"
#include "tags/HVXTagFileStream.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// The path goes to the system as native bytes, so names that are not UTF-8 work. An existing file
// is emptied first, which lets a test reuse a name.
void writeFile(const QString& path, const QByteArray& contents) {
    const int fd =
        ::open(HVXFilePath::toNative(path).constData(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, contents.constData(), size_t(contents.size())), contents.size());
    ::close(fd);
}

// AutoCloseHandle gives the descriptor to file, which closes it on return. A file that cannot be
// opened reads as empty.
QByteArray readFile(const QString& path) {
    QFile file;
    const int fd = ::open(HVXFilePath::toNative(path).constData(), O_RDONLY);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return {};
    return file.readAll();
}

// Sets the file's times seconds away from now (negative: in the past), not following links.
void age(const QString& path, int seconds) {
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += seconds;
    times[1] = times[0];
    ASSERT_EQ(
        utimensat(AT_FDCWD, HVXFilePath::toNative(path).constData(), times, AT_SYMLINK_NOFOLLOW),
        0);
}

// A WAV file of two samples: rewrites here write behind its audio, as a save's new chunks go,
// and every save checks that the audio stays.
const QByteArray kSong = QByteArray::fromHex(
    "524946462800000057415645666d7420100000000100010040"
    "1f0000803e000002001000646174610400000061626364");

// Appends end through a whole rewrite. True from the lambda lets the new contents take the file's
// place; the result is false if the file cannot be opened or the rewrite is refused.
bool rewriteEnd(const QString& path, const QByteArray& end) {
    const auto stream = HVXTagFileStream::open(path, false);
    if (!stream) return false;
    return stream->rewrite([&] {
        stream->seek(0, TagLib::IOStream::End);
        stream->writeBlock(TagLib::ByteVector(end.constData(), uint(end.size())));
        return true;
    });
}

}  // namespace

class HVXTagFileStreamTest : public HVXTemporaryFolderTest {};

TEST_F(HVXTagFileStreamTest, ASaveRemovesOnlyItsOwnStaleCopiesOfThatFile) {
    const QString name = HVXFilePath::fromNative("caf\xe9 song.wav");
    const QString song = path(name);
    writeFile(song, kSong);
    struct Leftover {
        const char* label;
        QString name;
        int ageSeconds;
        bool marked;
        bool removed;
    };
    const QString prefix = QLatin1Char('.') + name + QStringLiteral(".hvx-");
    const QString unique = QStringLiteral("aZ09xYaZ09xYaZ09");
    // A copy goes only if everything fits: the leading dot, this file's name, ".hvx-", sixteen
    // letters or digits, the mark, and a time before the save. The first two rows do; each later
    // row breaks at least one condition.
    const std::vector<Leftover> leftovers = {
        {"stale copy", prefix + unique, -60, true, true},
        {"second stale copy", prefix + QString(16, u'Q'), -1, true, true},
        {"newer than the save", prefix + QString(16, u'f'), 60, true, false},
        {"unmarked: the user's file", prefix + QString(16, u'u'), -60, false, false},
        {"named as earlier versions named copies", prefix + QStringLiteral("aZ09xY"), -60, false,
         false},
        {"fifteen letters", prefix + unique.left(15), -60, true, false},
        {"not a letter", prefix + unique.left(15) + u'-', -60, true, false},
        {"another file's copy", QStringLiteral(".other.wav.hvx-") + unique, -60, true, false},
        {"no leading dot", name + QStringLiteral(".hvx-") + unique, -60, true, false},
    };
    for (const Leftover& leftover : leftovers) {
        writeFile(path(leftover.name), "partial copy");
        if (leftover.marked) {
            // The mark repeats the sixteen characters that end the name, so the marked rows that
            // stay do so for their name or age, not for want of a matching mark.
            const QByteArray mark = leftover.name.right(16).toLatin1();
            ASSERT_EQ(::setxattr(HVXFilePath::toNative(path(leftover.name)).constData(),
                                 "user.harmovexia.temporary", mark.constData(), 16, 0),
                      0);
        }
        // Writing the file sets its modification time to now, so the times are moved last.
        age(path(leftover.name), leftover.ageSeconds);
    }
    // The name fits the pattern and the time is old, yet a link must stay. Its target does not
    // exist, so the later check looks at the link itself.
    const QString linkName = prefix + QStringLiteral("link01link01link");
    ASSERT_EQ(::symlink("elsewhere", HVXFilePath::toNative(path(linkName)).constData()), 0);
    age(path(linkName), -60);

    ASSERT_TRUE(rewriteEnd(song, "NEW"));
    EXPECT_EQ(readFile(song), kSong + "NEW");
    for (const Leftover& leftover : leftovers) {
        SCOPED_TRACE(leftover.label);
        EXPECT_EQ(HVXFilePath::exists(path(leftover.name)), !leftover.removed);
    }
    struct stat status;
    EXPECT_TRUE(HVXFilePath::linkStatus(path(linkName), &status)) << "links are not copies";
    // The temporary folder's own clean-up cannot name files that are not UTF-8.
    QStringList remaining{name, linkName};
    for (const Leftover& leftover : leftovers) {
        if (!leftover.removed) remaining.append(leftover.name);
    }
    for (const QString& each : remaining) {
        ::unlink(HVXFilePath::toNative(path(each)).constData());
    }
}

TEST_F(HVXTagFileStreamTest, ASaveThroughSymbolicLinksRewritesTheTargetAndKeepsTheLinks) {
    QDir(folder()).mkpath(QStringLiteral("real"));
    QDir(folder()).mkpath(QStringLiteral("links"));
    const QString target = path(QStringLiteral("real/song.wav"));
    writeFile(target, kSong);
    const QString link = path(QStringLiteral("links/song.wav"));
    const QString chained = path(QStringLiteral("links/chained.wav"));
    // Relative targets count from the link's own folder: chained leads to links/song.wav, which
    // leads to real/song.wav.
    ASSERT_EQ(::symlink("../real/song.wav", HVXFilePath::toNative(link).constData()), 0);
    ASSERT_EQ(::symlink("song.wav", HVXFilePath::toNative(chained).constData()), 0);

    const struct {
        const char* label;
        QString path;
        QByteArray written;
    } saves[] = {{"link", link, "ONE"}, {"link to a link", chained, "ONETWO"}};
    for (const auto& save : saves) {
        SCOPED_TRACE(save.label);
        // written is all that has been added so far, and its last three bytes are this round's
        // share: "ONETWO" appends "TWO" to the "ONE" of the first round.
        ASSERT_TRUE(rewriteEnd(save.path, save.written.right(3)));
        EXPECT_EQ(readFile(target), kSong + save.written);
        // A rename onto the path as given would put a plain file where the link was.
        for (const QString& each : {link, chained}) {
            struct stat status;
            ASSERT_TRUE(HVXFilePath::linkStatus(each, &status));
            EXPECT_TRUE(S_ISLNK(status.st_mode));
        }
        // Two links here and one file in real mean that no copy is left in either folder.
        // QDir::System also lists links whose target is missing.
        EXPECT_EQ(QDir(path(QStringLiteral("links")))
                      .entryList(QDir::Files | QDir::Hidden | QDir::System)
                      .size(),
                  2);
        EXPECT_EQ(QDir(path(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden).size(),
                  1);
    }
}

TEST_F(HVXTagFileStreamTest, ASaveWritingPastItsBudgetIsRefusedAndLeavesNoCopy) {
    const QString song = path("song.wav");
    writeFile(song, kSong);
    const auto stream = HVXTagFileStream::open(song, false);
    ASSERT_TRUE(stream);
    int writes = 0;
    // As an offset table whose count says far more entries than it holds would be rewritten.
    EXPECT_FALSE(stream->rewrite(
        [&] {
            stream->seek(0, TagLib::IOStream::End);
            // Ten writes of 4 bytes fill the budget of 40. The eleventh goes past it, the counter
            // becomes 11 and the loop ends. The lambda still returns true, so the refusal comes
            // from the stream.
            for (; writes < 1000 && !stream->wroteTooMuch(); ++writes)
                stream->writeBlock(TagLib::ByteVector("abcd", 4));
            return true;
        },
        40));
    EXPECT_TRUE(stream->wroteTooMuch());
    EXPECT_EQ(writes, 11);
    EXPECT_EQ(readFile(song), kSong);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"song.wav"});
    EXPECT_TRUE(stream->rewrite(
        [&] {
            // The same stream serves a second rewrite: its end must be that of the untouched file,
            // the overrun must be forgotten, and 4 bytes against a budget of 4 are allowed.
            stream->seek(0, TagLib::IOStream::End);
            stream->writeBlock(TagLib::ByteVector("ABCD", 4));
            return true;
        },
        4));
    EXPECT_FALSE(stream->wroteTooMuch());
    EXPECT_EQ(readFile(song), kSong + "ABCD");
}

// File names are commonly limited to 255 bytes. A copy named with the dot, ".hvx-" and sixteen
// letters would add 22 to the 250 here and come to 272.
TEST_F(HVXTagFileStreamTest, FilesWhoseNamesLeaveNoRoomForASuffixSave) {
    // 250 bytes: 82 three-byte characters and the extension that says the format.
    const QString song = path(QString(82, QChar(0x6F22)) + QStringLiteral(".wav"));
    writeFile(song, kSong);
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed copy" : "named copy");
        HVXTemporaryFile::setUnnamedFilesAllowed(unnamed);
        EXPECT_TRUE(rewriteEnd(song, unnamed ? "NEW" : "OLD"));
    }
    // The setting is static and would carry over into later tests. Each round appended its own
    // three letters, hence "NEWOLD".
    HVXTemporaryFile::setUnnamedFilesAllowed(true);
    EXPECT_EQ(readFile(song), kSong + "NEWOLD");
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A rewrite whose first write puts bytes in place of others, more or fewer, makes the new file of
// the bytes before them, the new ones and every byte after, whether the kernel copies the file's
// bytes or the stream reads and writes them (blocks of 256 KiB: these run past one).
TEST_F(HVXTagFileStreamTest, AFirstWriteInPlaceOfOtherBytesKeepsEveryByteAroundThem) {
    // Bytes no shifted copy of them matches.
    const auto pattern = [](qsizetype size, int seed) {
        QByteArray bytes(size, Qt::Uninitialized);
        // The pattern repeats after 251 bytes. Neither a 256 KiB block nor the shifts of 299,998
        // and 499,998 bytes below are multiples of that, so bytes copied from one block or one
        // shift away show.
        for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 7 + seed) % 251);
        return bytes;
    };
    // An ID3v2 tag's header counting size bytes after it: the audio check skips them.
    const auto tagHeader = [](qsizetype size) {
        QByteArray header("ID3\x04\0\0", 6);
        // Four bytes of seven bits each, high ones first, as ID3v2 stores a size: 700,001 becomes
        // 00 2a 5c 61. The size must stay below 2^28 or its top bits are lost.
        for (int shift = 21; shift >= 0; shift -= 7) header += char((size >> shift) & 0x7f);
        return header;
    };
    const QByteArray audio = HVXTestUntaggedMP3();
    const QByteArray body = pattern(700'001, 1);
    const struct {
        const char* name;
        qsizetype replaced;
        QByteArray inserted;
    } edits[] = {
        {"more", 3, pattern(300'001, 2)},
        {"fewer", 500'001, pattern(3, 2)},
        {"as many", 4, pattern(4, 2)},
    };
    for (const bool buffered : {false, true}) {
        HVXTagFileStream::setCopiesThroughBuffer(buffered);
        for (const auto& edit : edits) {
            SCOPED_TRACE(testing::Message() << edit.name << (buffered ? " buffered" : ""));
            const QString song = path("song.mp3");
            writeFile(song, tagHeader(body.size()) + body + audio);
            const auto stream = HVXTagFileStream::open(song, false);
            ASSERT_TRUE(stream);
            // The inserted bytes stand in for the first replaced bytes of the body: "more" gives
            // 700,001 - 3 + 300,001 = 999,999 bytes, "fewer" 200,003.
            const QByteArray newBody = edit.inserted + body.mid(edit.replaced);
            const QByteArray header = tagHeader(newBody.size());
            EXPECT_TRUE(stream->rewrite([&] {
                // The first write goes in at offset 10, right behind the header. The header comes
                // second and is ten bytes long before and after, so it moves nothing. With a stale
                // size in it, the audio check would skip the wrong number of bytes.
                stream->insert(
                    TagLib::ByteVector(edit.inserted.constData(), uint(edit.inserted.size())), 10,
                    ulong(edit.replaced));
                stream->seek(0);
                stream->writeBlock(TagLib::ByteVector(header.constData(), uint(header.size())));
                return true;
            }));
            // Compared inside EXPECT_TRUE, so a mismatch does not print up to a megabyte of bytes.
            EXPECT_TRUE(readFile(song) == header + newBody + audio);
        }
    }
    HVXTagFileStream::setCopiesThroughBuffer(false);
}

// The check that the file holds the bytes meant reads all but the ranges it is told to skip:
// a byte that differs just before or after one, or between two, is seen.
TEST_F(HVXTagFileStreamTest, HoldsComparesEveryByteButTheSkippedRanges) {
    QByteArray contents(600'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < contents.size(); ++i) contents[i] = char(i % 251);
    const QString song = path("song.mp3");
    writeFile(song, contents);
    const auto stream = HVXTagFileStream::open(song, true);
    ASSERT_TRUE(stream);
    // Pairs of start and length: 1000 to 300,999 and 301,010 to 301,014 are skipped, which leaves
    // the ten bytes from 301,000 to 301,009 to be compared between them.
    const std::vector<std::pair<long, long>> skipped = {{1000, 300'000}, {301'010, 5}};
    const struct {
        qsizetype changed;
        bool held;
    } rows[] = {{1000, true},     {300'999, true},  {301'010, true},  {301'014, true}, {999, false},
                {301'000, false}, {301'009, false}, {301'015, false}, {599'999, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.changed);
        QByteArray meant = contents;
        // Flipping every bit makes the byte differ whatever it was. The file stays as written; the
        // bytes meant are what changes from row to row.
        meant[row.changed] = char(~meant[row.changed]);
        EXPECT_EQ(
            stream->holds(TagLib::ByteVector(meant.constData(), uint(meant.size())), 0, skipped),
            row.held);
    }
}
