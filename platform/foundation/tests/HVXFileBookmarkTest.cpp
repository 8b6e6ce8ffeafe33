#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "platform/foundation/HVXApplicationSupport.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "tests/support/HVXTestSupport.h"

namespace {

void writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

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

TEST(HVXApplicationSupport, FolderIsInsideTheXDGDataFolder) {
    const QString expected = HVXTestHome() + QStringLiteral("/.local/share/Harmovexia");
    EXPECT_EQ(HVXApplicationSupport::folderPath(), expected);
    HVXError error;
    EXPECT_EQ(HVXApplicationSupport::createFolder(&error), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}
