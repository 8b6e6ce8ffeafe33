#include <sys/stat.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "platform/foundation/HVXApplicationSupport.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "tests/support/HVXTestSupport.h"

namespace {

void writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

ino_t inodeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// The bookmark as made before birth times were recorded.
QByteArray withoutBirthTime(const QByteArray& bookmark) {
    QCborMap map = QCborValue::fromCbor(bookmark).toMap();
    map.remove(QStringLiteral("birth"));
    return map.toCborValue().toCbor();
}

// Whether the file system records when the file at path was made.
bool keepsBirthTimes(const QString& path) { return QFileInfo(path).birthTime().isValid(); }

}  // namespace

class HVXFileBookmarkTest : public HVXTemporaryFolderTest {};

TEST_F(HVXFileBookmarkTest, ResolvesByPathThenByIdentityInTheFolder) {
    const QString song = path(QStringLiteral("Song's \"name\".mp3"));
    writeFile(song, "audio");
    const QDateTime modified = QFileInfo(song).lastModified();
    HVXError error;
    const QByteArray bookmark = HVXFileBookmark::bookmarkData(song, &error);
    ASSERT_FALSE(bookmark.isEmpty());
    EXPECT_EQ(HVXFileBookmark::recordedPath(bookmark), song);
    EXPECT_EQ(QFileInfo(song).lastModified(), modified) << "making a bookmark changes nothing";

    HVXFileBookmark::Resolution found = HVXFileBookmark::resolve(bookmark, &error);
    EXPECT_EQ(found.path, song);
    EXPECT_FALSE(found.moved);

    const QString renamed = path(QStringLiteral("8A - Song.mp3"));
    ASSERT_TRUE(QFile::rename(song, renamed));
    found = HVXFileBookmark::resolve(bookmark, &error);
    EXPECT_EQ(found.path, renamed);
    EXPECT_TRUE(found.moved);

    // A save through a temporary file gives the path a new inode; the path still wins.
    writeFile(song, "rewritten");
    found = HVXFileBookmark::resolve(bookmark, &error);
    EXPECT_EQ(found.path, song);
    EXPECT_FALSE(found.moved);
}

// Bookmarks of both forms follow a rename in place; one with a birth time also follows the file
// through a later write in place (tags written into the renamed file).
TEST_F(HVXFileBookmarkTest, ARenamedFileIsFoundWithBookmarksOfEitherForm) {
    const QString song = path(QStringLiteral("Song.flac"));
    writeFile(song, "audio");
    const QByteArray current = HVXFileBookmark::bookmarkData(song);
    const QByteArray older = withoutBirthTime(current);
    const QString renamed = path(QStringLiteral("Renamed.flac"));
    ASSERT_TRUE(QFile::rename(song, renamed));
    for (const QByteArray& bookmark : {current, older}) {
        SCOPED_TRACE(bookmark == older ? "older form" : "current form");
        const HVXFileBookmark::Resolution found = HVXFileBookmark::resolve(bookmark);
        EXPECT_EQ(found.path, renamed);
        EXPECT_TRUE(found.moved);
    }
    if (!keepsBirthTimes(renamed)) return;
    QFile file(renamed);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(" with tags");
    file.close();
    EXPECT_EQ(HVXFileBookmark::resolve(current).path, renamed);
}

// A deleted file's inode given to a new file of the folder does not make the new file the
// bookmarked one, whichever form the bookmark has.
TEST_F(HVXFileBookmarkTest, ANewFileWithADeletedFilesInodeIsNotTakenForIt) {
    const QString deleted = path(QStringLiteral("Deleted.mp3"));
    const QString created = path(QStringLiteral("Created.mp3"));
    QByteArray bookmark;
    bool reused = false;
    for (int attempt = 0; attempt < 1000 && !reused; ++attempt) {
        writeFile(deleted, "the deleted song");
        bookmark = HVXFileBookmark::bookmarkData(deleted);
        const ino_t inode = inodeOf(deleted);
        ASSERT_TRUE(QFile::remove(deleted));
        writeFile(created, "an unrelated file made later");
        reused = inodeOf(created) == inode;
        if (!reused) ASSERT_TRUE(QFile::remove(created));
    }
    if (!reused) GTEST_SKIP() << "this file system gave no deleted file's inode to a new file";
    for (const QByteArray& data : {bookmark, withoutBirthTime(bookmark)}) {
        SCOPED_TRACE(data == bookmark ? "current form" : "older form");
        HVXError error;
        EXPECT_TRUE(HVXFileBookmark::resolve(data, &error).path.isEmpty());
        EXPECT_EQ(error.code(), HVXFileNoSuchFileError);
    }
}

TEST_F(HVXFileBookmarkTest, ReportsMissingFilesAndDamagedData) {
    const QString song = path(QStringLiteral("gone.flac"));
    writeFile(song, "audio");
    const QByteArray bookmark = HVXFileBookmark::bookmarkData(song);
    ASSERT_TRUE(QFile::remove(song));
    HVXError error;
    EXPECT_TRUE(HVXFileBookmark::resolve(bookmark, &error).path.isEmpty());
    EXPECT_EQ(error.domain(), HVXCocoaErrorDomain);
    EXPECT_EQ(error.code(), HVXFileNoSuchFileError);

    const QByteArray damaged[] = {QByteArray(), QByteArray("\xa1\x64path", 6), bookmark.left(5),
                                  QByteArray::fromHex("a364706174686372656c66646576696365"
                                                      "0065696e6f646500")};
    for (const QByteArray& data : damaged) {
        SCOPED_TRACE(data.toHex().toStdString());
        HVXError damagedError;
        EXPECT_TRUE(HVXFileBookmark::resolve(data, &damagedError).path.isEmpty());
        EXPECT_EQ(damagedError.code(), HVXFileReadCorruptFileError);
    }

    HVXError missing;
    EXPECT_TRUE(
        HVXFileBookmark::bookmarkData(path(QStringLiteral("none.mp3")), &missing).isEmpty());
    EXPECT_EQ(missing.domain(), HVXPOSIXErrorDomain);
}

// The map's entries are read whatever their order, form or company: entries it does not know are
// passed over however nested, strings may come in chunks, a path in bytes is the native path; a
// known entry of the wrong kind, or a map cut short anywhere, reads as no bookmark.
TEST_F(HVXFileBookmarkTest, ReadsTheRecordedEntriesOfAnyWellFormedMap) {
    const QString song = path(QStringLiteral("kept.flac"));
    writeFile(song, "audio");
    const QCborMap made = QCborValue::fromCbor(HVXFileBookmark::bookmarkData(song)).toMap();
    const auto with = [&](const std::function<void(QCborMap&)>& change) {
        QCborMap map = made;
        change(map);
        return map.toCborValue().toCbor();
    };
    const QCborValue device = made.value(QStringLiteral("device"));
    const QCborValue inode = made.value(QStringLiteral("inode"));
    // Indefinite-length map and strings, written by hand: {_ "path": (_ "/tm", "p..."), ...}.
    QByteArray chunked("\xbf\x64path\x7f", 7);
    const QByteArray native = QFile::encodeName(song);
    chunked += QCborValue(QString::fromUtf8(native.left(3))).toCbor();
    chunked += QCborValue(QString::fromUtf8(native.mid(3))).toCbor();
    chunked += '\xff';
    chunked += QCborValue(QStringLiteral("device")).toCbor() + device.toCbor();
    chunked += QCborValue(QStringLiteral("inode")).toCbor() + inode.toCbor();
    chunked += '\xff';
    // The map with an entry's value written as these bytes: values no CBOR value of Qt's holds.
    const auto withEncoded = [&](const QString& key, const QByteArray& encoded) {
        QByteArray data = with([&](QCborMap& map) { map.remove(key); });
        data[0] = char(0xa0 + made.size());  // a short map's count, one more again
        return data + QCborValue(key).toCbor() + encoded;
    };
    const auto withInode = [&](const QByteArray& encoded) {
        return withEncoded(QStringLiteral("inode"), encoded);
    };
    // The path as text whose k's are bytes no UTF-8 holds.
    const QByteArray pathText = QCborValue(QString::fromUtf8(native)).toCbor();
    const QByteArray notUtf8 =
        pathText.left(pathText.size() - native.size()) + QByteArray(native).replace('k', '\xff');
    const struct {
        const char* name;
        QByteArray data;
        bool read;
    } cases[] = {
        {"as made", made.toCborValue().toCbor(), true},
        {"unknown nested entries first", with([](QCborMap& map) {
             QCborMap outer;
             outer.insert(1, QCborArray{QCborMap{{QStringLiteral("path"), 7}}, QByteArray(9, 'x')});
             QCborMap reordered{{QStringLiteral("zz"), outer.toCborValue()}};
             for (auto entry = map.begin(); entry != map.end(); ++entry)
                 reordered.insert(entry.key(), entry.value());
             map = reordered;
         }),
         true},
        {"a key that is no text", with([](QCborMap& map) { map.insert(42, QStringLiteral("x")); }),
         true},
        {"path as bytes", with([&](QCborMap& map) { map.insert(QStringLiteral("path"), native); }),
         true},
        {"chunked strings in an open-ended map", chunked, true},
        {"path a number", with([](QCborMap& map) { map.insert(QStringLiteral("path"), 5); }),
         false},
        {"device a text",
         with([](QCborMap& map) { map.insert(QStringLiteral("device"), QStringLiteral("8")); }),
         false},
        {"inode 2^64 - 1", withInode(QByteArray("\x1b\xff\xff\xff\xff\xff\xff\xff\xff", 9)), false},
        {"inode -2^64", withInode(QByteArray("\x3b\xff\xff\xff\xff\xff\xff\xff\xff", 9)), false},
        {"cut in a nested entry", chunked.left(5) + QByteArray("\x9f\x01", 2), false},
        {"path text not UTF-8", withEncoded(QStringLiteral("path"), notUtf8), false},
        {"path text claiming 2^62 bytes",
         withEncoded(QStringLiteral("path"), QByteArray("\x7b\x40\0\0\0\0\0\0\0", 9)), false},
        {"key claiming 2^62 bytes", QByteArray("\xa1\x7b\x40\0\0\0\0\0\0\0\x01", 11), false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HVXFileBookmark::recordedPath(row.data), row.read ? song : QString());
        EXPECT_EQ(HVXFileBookmark::resolve(row.data).path, row.read ? song : QString());
    }
}

TEST(HVXApplicationSupport, FolderIsInsideTheXDGDataFolder) {
    const QString expected = HVXTestHome() + QStringLiteral("/.local/share/Harmovexia");
    EXPECT_EQ(HVXApplicationSupport::folderPath(), expected);
    HVXError error;
    EXPECT_EQ(HVXApplicationSupport::createFolder(&error), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}
