/*
 * Stress test for opening, reading and saving damaged audio files. For each format it writes a
 * short fixture, tags it, reads the bytes back and derives cut and altered variants, each of which
 * then goes through HVXTag. No result is asserted for a variant, because a refusal and a partial
 * read are both acceptable.
 */
#include <gtest/gtest.h>

#include "HVXTagTestFiles.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

class HVXTagDamagedFilesTest : public HVXTemporaryFolderTest {};

// Truncated and bit-flipped files of every format of this folder's newer back ends open (or are
// refused) and save without a crash or a sanitizer report.
TEST_F(HVXTagDamagedFilesTest, TruncatedAndFlippedFilesNeverCrash) {
    struct Format {
        const char* name;
        HVXFixtureFormat format;
    } formats[] = {{"song.wav", HVXFixtureFormat::Wav16},
                   {"song.flac", HVXFixtureFormat::Flac16},
                   {"song.m4a", HVXFixtureFormat::M4aAac}};
    HVXSignal signal;
    signal.seconds = 0.1;
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        const QString fixture = path(QStringLiteral("fixture-") + format.name);
        ASSERT_FALSE(HVXWriteAudioFixture(fixture.toStdString(), signal, format.format).empty());
        {
            // Give it tags worth damaging.
            auto tag = HVXTag::tagAtPath(fixture);
            ASSERT_TRUE(tag);
            tag->setTitle("Title");
            tag->setHvxKey(HVXTagKey::keyWithKey("8A", 1));
            tag->setHvxLustrafy(HVXTagLustrafy::tagWithBackupFileName("b.wav", true));
            if (tag->supportsImages()) {
                QImage image(4, 4, QImage::Format_RGB32);
                image.fill(Qt::red);
                tag->setAllImages({{image, 3}});
            }
            ASSERT_TRUE(tag->save(nullptr));
        }
        // The block above has ended by now, so the tag object is gone before its file is read.
        const QByteArray bytes = HVXTestReadFile(fixture);
        QList<QByteArray> variants;
        for (int i = 1; i <= 16; ++i) {
            // Dividing by 17 keeps the position inside the file for i up to 16; a file of 1700
            // bytes is hit at 100, 200 and so on up to 1600. The second change at half that
            // position stays in the first half.
            const qsizetype at = bytes.size() * i / 17;
            variants.append(bytes.left(at));
            QByteArray flipped = bytes;
            flipped[at] = char(flipped[at] ^ 0xff);
            flipped[at / 2] = char(0xff);
            variants.append(flipped);
        }
        for (const QByteArray& variant : variants) {
            HVXTestWriteFile(path(format.name), variant);
            if (auto tag = HVXTag::tagAtPath(path(format.name))) {
                tag->title();
                tag->hvxKey();
                tag->hvxLustrafy();
                tag->allImages();
                tag->hasSeratoMetadata();
                tag->hasTraktorMetadata();
                // A changed title gives the save something to write into the damaged structure.
                tag->setTitle("Other");
                tag->save(nullptr);
            }
        }
    }
}
