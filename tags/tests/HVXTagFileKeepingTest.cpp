// What a save keeps of a file besides its bytes: its extended attributes, and its names (a file
// with several is refused, every name left with the file as it was).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "HVXTagTestFixtures.h"
#include "platform/foundation/HVXError.h"
#include "tags/HVXTag.h"

namespace {

QByteArray attribute(const QString& file, const char* name) {
    char value[256];
    const ssize_t size = ::getxattr(QFile::encodeName(file).constData(), name, value, sizeof value);
    return size < 0 ? QByteArray() : QByteArray(value, size);
}

class HVXTagFileKeepingTest : public HVXTemporaryFolderTest {
protected:
    QString fresh(const HVXTestSongFile& song) { return HVXTestWriteSongFile(folder(), song); }
};

}  // namespace

TEST_F(HVXTagFileKeepingTest, ASaveKeepsTheFilesExtendedAttributes) {
    const std::pair<const char*, QByteArray> attributes[] = {
        {"user.xdg.origin.url", "https://example.com/set"},
        {"user.rating", QByteArray("5\0stars", 7)},
        {"user.empty", ""},
    };
    for (const HVXTestSongFile& format : kHVXTestSongFiles) {
        SCOPED_TRACE(format.fileName);
        const QString song = fresh(format);
        for (const auto& [name, value] : attributes) {
            ASSERT_EQ(::setxattr(QFile::encodeName(song).constData(), name, value.constData(),
                                 size_t(value.size()), 0),
                      0)
                << "the test folder's file system keeps no user attributes";
        }
        const auto tag = HVXTag::tagAtPath(song);
        ASSERT_TRUE(tag);
        tag->setTitle(QStringLiteral("New title"));
        HVXError error;
        ASSERT_TRUE(tag->save(&error)) << error.localizedDescription().toStdString();
        EXPECT_EQ(HVXTag::tagAtPath(song, true)->title(), QStringLiteral("New title"));
        for (const auto& [name, value] : attributes) {
            EXPECT_EQ(attribute(song, name).toHex(), value.toHex()) << name;
        }
        EXPECT_TRUE(attribute(song, "user.harmovexia.temporary").isNull());
        QFile::remove(song);
    }
}

// A rename would give one name the new tag and leave the others the old file; writing over the
// file where it stands could leave it half written. The save is refused and says why.
TEST_F(HVXTagFileKeepingTest, AFileWithSeveralNamesIsRefusedAndLeftAsItWas) {
    for (const HVXTestSongFile& format : kHVXTestSongFiles) {
        SCOPED_TRACE(format.fileName);
        const QString song = fresh(format);
        const QString other = path(QStringLiteral("other ") + format.fileName);
        ASSERT_EQ(::link(QFile::encodeName(song).constData(), QFile::encodeName(other).constData()),
                  0);
        const QByteArray before = HVXTestReadFile(song);
        const auto tag = HVXTag::tagAtPath(song);
        ASSERT_TRUE(tag);
        tag->setTitle(QStringLiteral("New title"));
        HVXError error;
        EXPECT_FALSE(tag->save(&error));
        EXPECT_EQ(error.localizedDescription().toStdString(),
                  QStringLiteral("The tag of “%1” was not saved: it has 2 names (hard links), and "
                                 "a save would give the new tag to this one alone.")
                      .arg(QString::fromLatin1(format.fileName))
                      .toStdString());
        struct stat status;
        ASSERT_EQ(::stat(QFile::encodeName(song).constData(), &status), 0);
        EXPECT_EQ(status.st_nlink, 2u);
        EXPECT_EQ(HVXTestReadFile(song), before);
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        QFile::remove(song);
        QFile::remove(other);
    }
}
