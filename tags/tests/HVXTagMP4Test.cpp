/*
 * Checks how M4A tags are read, edited and written back, by playing HVXTag and TagLib against each
 * other. TagLib puts raw items or covers into a copy of a small audio file, a freshly opened tag
 * reads and edits them, and after the save the result is looked at through TagLib, through a
 * second open, or as plain bytes. Each edit made with TagLib is followed by a new open, so the tag
 * under test starts from what is on disk. Other tests damage the file's bytes or provoke a failing
 * save, and expect the file to stay byte for byte the same.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "HVXTagTestFiles.h"
#include "HVXTagTestFixtures.h"
#include "tags/HVXTag.h"
#include "tags/HVXTagDataImage.h"
#include "tags/HVXTagMP4.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

namespace {
// Latin-1 makes "\xa9" the single character that starts names such as "\xa9grp". Read as UTF-8,
// that lone byte would be malformed and the lookup would miss the item.
TagLib::String name(const char* text) { return TagLib::String(text, TagLib::String::Latin1); }

using Edit = std::function<void(TagLib::MP4::Tag&)>;
// Stores items directly, past the setters under test. The ASSERT macros return from this helper
// alone: the calling test goes on after a failure here, with the failure recorded. The second
// constructor argument skips reading the audio properties, which no edit needs.
void editWithTagLib(const QString& path, const Edit& edit) {
    TagLib::MP4::File file(QFile::encodeName(path).constData(), false);
    ASSERT_TRUE(file.isValid());
    edit(*file.tag());
    ASSERT_TRUE(file.save());
}

TagLib::MP4::CoverArt cover(const QByteArray& data, TagLib::MP4::CoverArt::Format format) {
    // The vector copies the bytes, so the cover does not depend on how long the QByteArray lives.
    return TagLib::MP4::CoverArt(format, TagLib::ByteVector(data.constData(), uint(data.size())));
}
}  // namespace

class HVXTagMP4Test : public HVXTagBackEndTest<HVXTagMP4> {
protected:
    HVXTagMP4Test() : HVXTagBackEndTest(HVXFixtureFormat::M4aAac, "song.m4a") {}
};

TEST_F(HVXTagMP4Test, PathsAndItemFields) {
    QFile::copy(m_path, path("SONG.M4A"));
    EXPECT_TRUE(open(path("SONG.M4A")));
    // The copies hold the same bytes as the song that opens, so only their names can be the reason
    // for the refusal.
    for (const char* refused : {"song.m4v", "song.aac", "song.m4p"}) {
        SCOPED_TRACE(refused);
        QFile::copy(m_path, path(refused));
        EXPECT_FALSE(HVXTag::tagAtPath(path(refused)));
    }
    // Shapes the setters would not write: a key item with two values, read back joined by a space
    // as "8A 9A", and an energy level followed by text, of which the leading 7 counts.
    editWithTagLib(m_path, [](TagLib::MP4::Tag& tag) {
        tag.setItem(name("----:com.apple.iTunes:initialkey"),
                    TagLib::MP4::Item(TagLib::StringList(TagLib::String("8A")).append("9A")));
        tag.setItem(name("----:com.apple.iTunes:energylevel"),
                    TagLib::MP4::Item(TagLib::StringList("7 word")));
    });
    auto tag = open();
    EXPECT_EQ(tag->initialKey(), QStringLiteral("8A 9A"));
    EXPECT_EQ(tag->energyLevel(), 7);
    EXPECT_EQ(tag->tempo(), 0);
    EXPECT_FALSE(tag->hasID3v1Tag());
    EXPECT_FALSE(tag->hasID3v2Tag());

    // Negative, zero and empty values mean "no item". Key and energy level were stored above, so
    // their absence after the save shows that it removes items and does not merely skip writing
    // them.
    tag->setEnergyLevel(-3);
    tag->setTempo(0);
    tag->setInitialKey("");
    tag->setGrouping("");
    tag->setYear(-5);
    tag->setModifiedBy("Someone");
    tag->setHvxKey(HVXTagKey::keyWithKey("8A", 3));
    tag->setComment("Comment");
    EXPECT_TRUE(tag->modifiedBy().isNull());
    // Stays false even with the edits above pending, so it cannot be used to decide whether save()
    // has work to do.
    EXPECT_FALSE(tag->requiresSaving());
    // The tag editor's clean-ups are harmless here.
    tag->deleteExtraneousComments();
    tag->deleteID3v1Comment();
    ASSERT_TRUE(tag->save(nullptr));

    TagLib::MP4::File file(QFile::encodeName(m_path).constData(), false);
    const TagLib::MP4::Tag& stored = *file.tag();
    // Looked up through TagLib, because HVXTag would report 0 or null for an item stored with an
    // empty or zero value as well as for a missing one.
    EXPECT_FALSE(stored.contains(name("----:com.apple.iTunes:energylevel")));
    EXPECT_FALSE(stored.contains("tmpo"));
    EXPECT_FALSE(stored.contains(name("----:com.apple.iTunes:initialkey")));
    EXPECT_FALSE(stored.contains(name("\xa9grp")));
    EXPECT_EQ(stored.year(), 0u);
    EXPECT_FALSE(stored.contains("covr"));
    const TagLib::StringList key =
        stored.item(name("----:com.harmovexia.harmovexia:key")).toStringList();
    ASSERT_EQ(key.size(), 1u);
    EXPECT_TRUE(key.front().to8Bit().back() == '\n');
    // The text ends in a newline, so the last piece of the split is empty and passes trivially;
    // the limit matters for the pieces before it.
    for (const QByteArray& line : QByteArray::fromStdString(key.front().to8Bit()).split('\n')) {
        EXPECT_LE(line.size(), 72);
    }

    auto reopened = open();
    EXPECT_TRUE(reopened->initialKey().isNull());
    EXPECT_EQ(reopened->energyLevel(), 0);
    ASSERT_TRUE(reopened->hvxKey());
    EXPECT_TRUE(reopened->hvxKey()->isEqual(*HVXTagKey::keyWithKey("8A", 3)));
    ASSERT_EQ(reopened->allComments().size(), 1);
    EXPECT_TRUE(reopened->allComments().front().isPrimary());
    // An item removed by one save can be written again by the next. A null key string leaves no
    // item, just like the empty one above.
    reopened->setEnergyLevel(7);
    reopened->setInitialKey(QString());
    ASSERT_TRUE(reopened->save(nullptr));
    auto third = open();
    EXPECT_EQ(third->energyLevel(), 7);
    EXPECT_TRUE(third->initialKey().isNull());
}

TEST_F(HVXTagMP4Test, SeratoItemsAndTraktorSearch) {
    auto tag = open();
    // Ten points at 0.5 to 9.5, of which the setter keeps eight. An empty list afterwards takes
    // the Serato data away altogether.
    QList<HVXTagCuePoint> ten;
    for (int i = 0; i < 10; ++i) {
        ten.append(HVXTagCuePoint(i + 0.5, QString::number(i)));
    }
    tag->setSeratoCuePoints(HVXMakeCuePointList(ten));
    EXPECT_TRUE(tag->hasSeratoMetadata());
    EXPECT_EQ(tag->seratoCuePoints()->size(), 8);
    tag->setSeratoCuePoints(HVXMakeCuePointList({}));
    EXPECT_FALSE(tag->hasSeratoMetadata());

    // The Traktor search looks at the file's bytes from offset 10000 on.
    const QByteArray audio = audioFile();
    // The padding below is computed as offset minus size, and 9000 is the smallest offset used. A
    // larger fixture would make that negative, add no padding and put the pattern at another place
    // than the row says.
    ASSERT_LT(audio.size(), 9000);
    const auto at = [&](QByteArray bytes, qsizetype offset, const QByteArray& pattern) {
        // Fills with 'x' up to the offset, so the pattern's first byte lands exactly there. In the
        // nested row "free" takes bytes 10200 to 10203 and 296 fill bytes follow, which puts
        // "NITR" at 10500. The row at 9000 gets 2000 bytes more, so the file reaches past 10000
        // and the search has something to look at.
        bytes.append(QByteArray(offset - bytes.size(), 'x'));
        return bytes + pattern;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        bool expected;
    } cases[] = {
        {"at 9000", at(audio, 9000, "NITR") + QByteArray(2000, 'x'), false},
        {"after 10000", at(audio, 10500, "NITR"), true},
        {"free between", at(at(audio, 10200, "free"), 10500, "NITR"), false},
        {"none", at(audio, 12000, "xxxx"), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        HVXTestWriteFile(path("traktor.m4a"), row.bytes);
        auto traktor = open(path("traktor.m4a"));
        ASSERT_TRUE(traktor);
        EXPECT_EQ(traktor->hasTraktorMetadata(), row.expected);
    }
}

TEST_F(HVXTagMP4Test, CoverBackupAndRestore) {
    const QByteArray jpeg = HVXTestSolidImageData(0xff0000, "JPG");
    editWithTagLib(m_path, [&](TagLib::MP4::Tag& tag) {
        TagLib::MP4::CoverArtList covers;
        covers.append(cover(jpeg, TagLib::MP4::CoverArt::JPEG));
        tag.setItem("covr", TagLib::MP4::Item(covers));
    });
    auto tag = open();
    // A cover without any mark counts as the original, not as a customized one.
    EXPECT_FALSE(tag->originalImage().isNull());
    EXPECT_FALSE(tag->hasCustomizedImage());
    tag->backupOriginalImageAndSetCustomImage(HVXTestSolidImage(0x00ff00));
    QList<QByteArray> data = tag->allImageData();
    ASSERT_EQ(data.size(), 2);
    // The custom image goes first and is stored as PNG; the former cover follows, now marked as
    // original and still JPEG.
    EXPECT_TRUE(HVXTagDataImage(data[0]).isCustomImage());
    EXPECT_TRUE(data[0].startsWith("\x89PNG"));
    EXPECT_TRUE(HVXTagDataImage(data[1]).isOriginalImage());
    EXPECT_TRUE(data[1].startsWith("\xff\xd8"));
    // The mask drops the alpha byte, leaving red, green and blue.
    EXPECT_EQ(tag->customizedImage().pixel(4, 4) & 0xffffff, 0x00ff00u);

    // A second custom image takes the place of the first, and the backup is not made again: there
    // are still two covers after the save, and the second equals data[1], taken before this call.
    tag->backupOriginalImageAndSetCustomImage(HVXTestSolidImage(0x0000ff));
    EXPECT_FALSE(tag->replaceOriginalImage(HVXTestSolidImage(0xffffff)));
    ASSERT_TRUE(tag->save(nullptr));
    TagLib::MP4::File file(QFile::encodeName(m_path).constData(), false);
    const TagLib::MP4::CoverArtList stored = file.tag()->item("covr").toCoverArtList();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].format(), TagLib::MP4::CoverArt::PNG);
    EXPECT_EQ(stored[1].format(), TagLib::MP4::CoverArt::JPEG);
    EXPECT_EQ(QByteArray(stored[1].data().data(), stored[1].data().size()), data[1]);

    tag = open();
    tag->restoreOriginalImage();
    // The restored cover keeps its mark, since it is compared with the marked bytes and not with
    // the plain JPEG.
    ASSERT_EQ(tag->allImageData(), QList<QByteArray>{data[1]});

    // custom, original A, plain B, original C restore to C, A, B.
    const auto markedAs = [](QByteArray bytes, bool original) {
        // Gives the image bytes with the mark written into them, so the mark travels with the
        // cover through TagLib.
        HVXTagDataImage image(bytes);
        original ? image.setIsOriginalImage(true) : image.setIsCustomImage(true);
        return image.imageData();
    };
    // Each cover has a colour of its own, so the bytes tell them apart when their order is
    // compared.
    const QByteArray a = markedAs(HVXTestSolidImageData(0x110000, "JPG"), true);
    const QByteArray b = HVXTestSolidImageData(0x002200, "PNG");
    const QByteArray c = markedAs(HVXTestSolidImageData(0x000033, "JPG"), true);
    editWithTagLib(m_path, [&](TagLib::MP4::Tag& tag) {
        TagLib::MP4::CoverArtList covers;
        covers.append(cover(markedAs(HVXTestSolidImageData(0x444444, "PNG"), false),
                            TagLib::MP4::CoverArt::PNG));
        covers.append(cover(a, TagLib::MP4::CoverArt::JPEG));
        covers.append(cover(b, TagLib::MP4::CoverArt::PNG));
        covers.append(cover(c, TagLib::MP4::CoverArt::JPEG));
        tag.setItem("covr", TagLib::MP4::Item(covers));
    });
    tag = open();
    tag->restoreOriginalImage();
    // The custom cover is dropped, the last one marked as original moves to the front, and the
    // others keep their order.
    EXPECT_EQ(tag->allImageData(), (QList<QByteArray>{c, a, b}));
}

TEST_F(HVXTagMP4Test, ReadsAddNoCoverAndFailedSavesKeepEdits) {
    const QByteArray before = HVXTestReadFile(m_path);
    auto tag = open();
    // These getters run before the save on purpose: had one of them added an empty cover to the
    // tag, the check for "covr" below would find it in the file.
    EXPECT_FALSE(tag->hasImages());
    EXPECT_TRUE(tag->allImages().isEmpty());
    EXPECT_TRUE(tag->originalImage().isNull());
    tag->setTitle("Kept");
    HVXTestExpectFailedSave(*tag, m_path, before);
    // The same tag object saves again without the title being set anew, so the title found in the
    // file shows that the failed save kept the edit.
    ASSERT_TRUE(tag->save(nullptr));
    TagLib::MP4::File file(QFile::encodeName(m_path).constData(), false);
    EXPECT_EQ(file.tag()->title(), TagLib::String("Kept"));
    EXPECT_FALSE(file.tag()->contains("covr"));

    auto readOnly = HVXTag::tagAtPath(m_path, true);
    readOnly->setTitle("Never");
    HVXError error;
    EXPECT_FALSE(readOnly->save(&error));
}

// Clearing what the file does not hold, or setting what it holds, changes no value: the save
// leaves the file as it was, not even replaced by a copy of it.
TEST_F(HVXTagMP4Test, EditsThatChangeNoValueLeaveTheFileAsItWas) {
    editWithTagLib(m_path, [](TagLib::MP4::Tag& tag) {
        tag.setItem(name("tmpo"), TagLib::MP4::Item(124));
        tag.setItem(name("----:com.apple.iTunes:initialkey"),
                    TagLib::MP4::Item(TagLib::StringList("8A")));
        tag.setItem(name("\xa9gen"), TagLib::MP4::Item(TagLib::StringList("Techno")));
    });
    const QByteArray before = HVXTestReadFile(m_path);
    // A file written anew and renamed over the old one can hold equal bytes but has another inode,
    // so comparing contents alone would not notice the replacement.
    const auto inode = [&] {
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(m_path).constData(), &status), 0);
        return status.st_ino;
    };
    const struct {
        const char* name;
        std::function<void(HVXTag&)> edit;
    } rows[] = {
        {"clearing the title it never had", [](HVXTag& tag) { tag.setTitle(""); }},
        {"clearing it with no text", [](HVXTag& tag) { tag.setTitle(QString()); }},
        {"clearing every other field it lacks",
         [](HVXTag& tag) {
             tag.setArtist("");
             tag.setAlbum("");
             tag.setComment("");
             tag.setYear(0);
             tag.setGrouping("");
             tag.setEnergyLevel(0);
         }},
        {"the tempo, key and genre it holds",
         [](HVXTag& tag) {
             // The same values as stored with TagLib at the top; change one there and this row
             // becomes a real edit that rewrites the file.
             tag.setTempo(124);
             tag.setInitialKey("8A");
             tag.setGenre("Techno");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ino_t file = inode();
        auto tag = open();
        ASSERT_TRUE(tag);
        row.edit(*tag);
        HVXError error;
        EXPECT_TRUE(tag->save(&error)) << error.localizedDescription().toStdString();
        EXPECT_EQ(HVXTestReadFile(m_path), before);
        EXPECT_EQ(inode(), file);
    }
}

TEST(HVXTagMP4ItemsTest, ItemsTheSaveDoesNotTouchKeepTheirBytesAndPlaces) {
    const QByteArray fixture =
        HVXTestReadFile(QStringLiteral(HVX_TEST_SOURCE_DIR "/tags/tests/fixtures/gnre.m4a"));
    ASSERT_FALSE(fixture.isEmpty());
    // The numeric genre and the encoder item as the file holds them.
    const qsizetype genreAt = fixture.indexOf("gnre") - 4;
    // An item starts with its 4-byte size, hence the 4 taken off the position of its name. 0x1a is
    // 26: 8 bytes of item header and an 18-byte data atom, made of 8 bytes of header, 8 of type
    // and locale and a 2-byte number. Both lengths belong to this fixture and must change with it.
    const QByteArray genre = fixture.mid(genreAt, 0x1a);
    const qsizetype toolAt = fixture.indexOf("\xa9too") - 4;
    const QByteArray tool = fixture.mid(toolAt, 0x21);
    QTemporaryDir folder;
    const QString file = folder.filePath("gnre.m4a");
    const struct {
        const char* name;
        std::function<void(HVXTag&)> edit;
    } rows[] = {
        {"no change", [](HVXTag&) {}},
        {"key and tempo",
         [](HVXTag& tag) {
             tag.setInitialKey("8A");
             tag.setTempo(124);
         }},
        {"a long comment", [](HVXTag& tag) { tag.setComment(QString(300, QLatin1Char('c'))); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from the untouched fixture, so edits do not add up.
        HVXTestWriteFile(file, fixture);
        auto tag = HVXTag::tagAtPath(file);
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->genre(), "Ska");
        row.edit(*tag);
        ASSERT_TRUE(tag->save(nullptr));
        const QByteArray after = HVXTestReadFile(file);
        EXPECT_TRUE(after.contains(genre));
        EXPECT_TRUE(after.contains(tool));
        // Relies on the two checks before it: a missing genre would give -1 and pass this
        // comparison.
        EXPECT_LT(after.indexOf(genre), after.indexOf(tool)) << "the items keep their order";
        // The genre is read as text but must stay numeric in the file, with no text item written
        // beside it or in its place.
        EXPECT_FALSE(after.contains("\xa9gen"));
        tag = HVXTag::tagAtPath(file, true);
        EXPECT_EQ(tag->genre(), "Ska");
    }
    // Reads what the last row left in the file, so the long comment has to stay the last row.
    EXPECT_EQ(HVXTag::tagAtPath(file, true)->comment(), QString(300, QLatin1Char('c')));
}

TEST_F(HVXTagMP4Test, ChunkOffsetTablesCountingMoreThanTheyHoldAreRefusedBeforeAnyWrite) {
    const QByteArray made = audioFile();
    const qsizetype tableName = made.indexOf("stco");
    ASSERT_GT(tableName, 0);
    // Overwrites bytes in place, so no box changes its size. The count lies 8 bytes after the
    // start of the name: 4 for the name, 4 for version and flags. An empty count leaves the
    // table's own.
    const auto withTable = [&](const char* name, const QByteArray& count) {
        QByteArray bytes = made;
        bytes.replace(tableName, 4, name);
        return count.isEmpty() ? bytes : bytes.replace(tableName + 8, 4, count);
    };
    // At 4 bytes an entry, 0x00400001 entries would need 16777220 bytes, and for 0xFFFFFFFF the
    // product no longer fits in 32 bits. The first of these counts starts with a zero byte, so it
    // needs its explicit length, or it would end up empty. In the last row the count is right for
    // 4-byte entries, but as co64 each takes 8: ten entries would need 80 bytes where 40 are held.
    const struct {
        const char* label;
        QByteArray bytes;
        const char* atom;
    } rows[] = {
        {"stco counting 0xFFFFFFFF", withTable("stco", "\xFF\xFF\xFF\xFF"), "stco"},
        {"stco counting 0x00400001", withTable("stco", QByteArray("\x00\x40\x00\x01", 4)), "stco"},
        {"co64 counting 0xFFFFFFFF", withTable("co64", "\xFF\xFF\xFF\xFF"), "co64"},
        {"stco entries read as co64 ones", withTable("co64", {}), "co64"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        HVXTestWriteFile(m_path, row.bytes);
        // The damaged table does not keep the tag from opening; the save is what refuses it.
        auto tag = open();
        ASSERT_TRUE(tag);
        // A comment long enough to move the media data, so the tables would be rewritten.
        tag->setComment(QString(5000, u'c'));
        HVXError error;
        EXPECT_FALSE(tag->save(&error));
        EXPECT_TRUE(error.localizedDescription().contains(
            QStringLiteral("its \"%1\" atom declares more chunk offsets than it holds")
                .arg(QLatin1String(row.atom))))
            << error.localizedDescription().toStdString();
        EXPECT_EQ(HVXTestReadFile(m_path), row.bytes);
        // Hidden files are listed too, so a temporary file left behind under a dotted name would
        // show.
        EXPECT_EQ(QDir(QFileInfo(m_path).path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(m_path).fileName()});
    }
}
