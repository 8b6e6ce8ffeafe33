// A song named as another of the program's formats than it holds (an M4A named .mp3) has its tags
// read where its format keeps them, as under its own name. Its tags are not written: a save is
// refused, naming both formats, and leaves the file as it was.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "HVXTagTestFiles.h"
#include "HVXTagTestFixtures.h"
#include "platform/foundation/HVXError.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXTestSupport.h"

namespace {
const QString kTitle = QStringLiteral("Own Title");
const QString kArtist = QStringLiteral("Own Artist");
const QRgb kPictureColour = qRgb(200, 40, 10);

// The song file saved under its own name with a title, an artist and, where its format keeps
// pictures, a picture; null when that failed.
QByteArray taggedSong(const QString& folder, const HVXTestSongFile& song) {
    const QString file = HVXTestWriteSongFile(folder, song);
    const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
    if (!tag) return QByteArray();
    tag->setTitle(kTitle);
    tag->setArtist(kArtist);
    if (tag->supportsImages()) tag->replaceOriginalImage(HVXTestSolidImage(kPictureColour));
    HVXError error;
    return tag->save(&error) ? HVXTestReadFile(file) : QByteArray();
}

QString extensionOf(const HVXTestSongFile& song) {
    return QFileInfo(QString::fromLatin1(song.fileName)).suffix();
}

// The format's name in the messages of the audio check.
QString formatOf(const HVXTestSongFile& song) {
    return song.format == HVXFixtureFormat::M4aAac ? QStringLiteral("MP4")
                                                   : extensionOf(song).toUpper();
}
}  // namespace

class HVXTagMisnamedFilesTest : public HVXTemporaryFolderTest {};

TEST_F(HVXTagMisnamedFilesTest, TagsAreReadAsTheBytesShowAndNotSaved) {
    for (const HVXTestSongFile& song : kHVXTestSongFiles) {
        const QByteArray bytes = taggedSong(folder(), song);
        ASSERT_FALSE(bytes.isEmpty()) << song.fileName;
        for (const HVXTestSongFile& name : kHVXTestSongFiles) {
            if (&name == &song) continue;
            const QString file = path(extensionOf(song) + " named." + extensionOf(name));
            SCOPED_TRACE(QFileInfo(file).fileName().toStdString());
            HVXTestWriteFile(file, bytes);

            const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
            ASSERT_TRUE(tag);
            EXPECT_EQ(tag->title(), kTitle);
            EXPECT_EQ(tag->artist(), kArtist);
            if (tag->supportsImages()) {
                ASSERT_TRUE(tag->hasImages());
                EXPECT_EQ(tag->primaryImage().pixel(4, 4), kPictureColour);
            }

            tag->setTitle(QStringLiteral("New Title"));
            HVXError error;
            EXPECT_FALSE(tag->save(&error));
            EXPECT_TRUE(error.localizedDescription().contains(
                QStringLiteral("it holds %1 audio, not the %2 its name says")
                    .arg(formatOf(song), formatOf(name))))
                << error.localizedDescription().toStdString();
            EXPECT_EQ(HVXTestReadFile(file), bytes);
        }
    }
}
