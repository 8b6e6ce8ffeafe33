/*
 * Checks that file names made of arbitrary bytes survive the trip between native byte strings,
 * QString, local-file URLs, bookmarks and the disk. One table of names drives the round trip,
 * which creates a real file for each name and unlinks it before the next. The remaining tests
 * cover splitting and cleaning paths, the answers for a missing file, and the text form meant for
 * logs.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QUrl>

#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFilePath.h"
#include "tests/support/HVXFileNameCases.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// The song names of the other tests, and byte sequences that are easy to decode wrongly.
std::vector<HVXFileNameCase> nameCases() {
    std::vector<HVXFileNameCase> cases = HVXSongFileNameCases();
    // ED B3 BF would decode to the surrogate U+DCFF, C0 AF is a two-byte spelling of the slash,
    // and E2 82 stops one byte short of a three-byte character.
    cases.insert(cases.end(), {
                                  {"spaces only, no extension", QByteArray("   ")},
                                  {"UTF-8", QByteArray("\xc3\xbc\xf0\x9f\x8e\xb5.wav")},
                                  {"encoded surrogate", QByteArray("\xed\xb3\xbf.wav")},
                                  {"overlong slash", QByteArray("\xc0\xaf.wav")},
                                  {"cut sequence", QByteArray("end\xe2\x82")},
                              });
    return cases;
}

}  // namespace

class HVXFilePathTest : public HVXTemporaryFolderTest {};

TEST_F(HVXFilePathTest, EveryNameRoundTripsThroughTextUrlsAndTheFileSystem) {
    for (const HVXFileNameCase& row : nameCases()) {
        SCOPED_TRACE(row.label);
        const QString name = HVXFilePath::fromNative(row.bytes);
        EXPECT_EQ(HVXFilePath::toNative(name), row.bytes);
        // The bytes survive decoding and encoding again only when they are valid UTF-8, because Qt
        // puts U+FFFD in place of what it cannot decode.
        const bool isUtf8 = QString::fromUtf8(row.bytes).toUtf8() == row.bytes;
        EXPECT_EQ(HVXFilePath::isTextRepresentable(name), isUtf8);
        if (isUtf8) EXPECT_EQ(name, QString::fromUtf8(row.bytes));
        // The display form must be plain text even where the name itself is not.
        EXPECT_TRUE(HVXFilePath::isTextRepresentable(HVXFilePath::displayText(name)));

        const QString file = HVXFilePath::absolutePath(folder() + QLatin1Char('/') + name);
        const QByteArray native = HVXFilePath::toNative(file);
        // O_EXCL makes the call fail if the name is already taken, so a success means this row
        // made the file.
        const int fd = ::open(native.constData(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_TRUE(HVXFilePath::isRegularFile(file));
        EXPECT_EQ(HVXFilePath::fileName(file), name);
        EXPECT_EQ(QUrl::fromLocalFile(file).toLocalFile(), file);
        EXPECT_EQ(HVXFilePath::toNative(HVXFilePath::canonicalPath(file)),
                  HVXFilePath::toNative(HVXFilePath::canonicalPath(folder())) + '/' + row.bytes);

        const QByteArray bookmark = HVXFileBookmark::bookmarkData(file);
        ASSERT_FALSE(bookmark.isEmpty());
        EXPECT_EQ(HVXFileBookmark::resolve(bookmark).path, file);
        ::unlink(native.constData());
    }
}

TEST_F(HVXFilePathTest, PathsAreMadeAbsoluteAndSplitWithoutTheFileSystem) {
    // The byte FF occurs nowhere in UTF-8, so each path function below has to carry it through
    // unharmed.
    const QString raw = HVXFilePath::fromNative("\xff");
    EXPECT_EQ(HVXFilePath::absolutePath(QStringLiteral("/a/./b/../") + raw),
              QStringLiteral("/a/") + raw);
    EXPECT_TRUE(HVXFilePath::absolutePath(raw).endsWith(QLatin1Char('/') + raw));
    EXPECT_EQ(HVXFilePath::folderPath(QStringLiteral("/song.wav")), QStringLiteral("/"));
    EXPECT_EQ(HVXFilePath::folderPath(QStringLiteral("/a/") + raw), QStringLiteral("/a"));
    EXPECT_EQ(HVXFilePath::folderPath(raw), QStringLiteral("."));
    EXPECT_FALSE(HVXFilePath::exists(path(QStringLiteral("missing"))));
    EXPECT_TRUE(HVXFilePath::canonicalPath(path(QStringLiteral("missing"))).isEmpty());
}

TEST(HVXFilePath, LogTextIsOneBoundedLine) {
    // The newline, FF and 7F each become a backslash, x and two hex digits, which keeps the result
    // on one line.
    EXPECT_EQ(HVXFilePath::logText(HVXFilePath::fromNative("a\nb\xff\x7f.wav")),
              QStringLiteral("a\\x0ab\\xff\\x7f.wav"));
    // Escaped in full, this name would take 65536 times 4 characters, so the length limit has to
    // cut it.
    const QString text = HVXFilePath::logText(HVXFilePath::fromNative(QByteArray(65536, '\x01')));
    EXPECT_EQ(text.size(), HVXFilePath::kLogTextLength + 1);
}
