/*
 * Checks how a song's file is renamed after its key and tempo: the name each format gives, what it
 * falls back to, which names are refused, and how earlier decorations are taken off the tag. The
 * tests write a small MP3 into the temporary folder, wrap it in a song and call one
 * HVXDataSongTags function. They then compare the folder's listing with the song's stored path,
 * because the file on disk and the path must change together or not at all.
 */
#include <QDir>

#include "Harmovexia/songtags/HVXDataSong+TagsWriting.h"
#include "Harmovexia/theme/tests/HVXThemeTestSupport.h"
#include "TagWritingTestSupport.h"

namespace {

using namespace HVXDataSongTags;

// Renaming is switched on for every test here, and a tempo precision of 0 makes a tempo of 128
// appear as "128" in the names.
class HVXDataSongTagsRenamingTest : public TagWritingTest {
protected:
    void SetUp() override {
        TagWritingTest::SetUp();
        set(HVXAutomaticallyRenameFilesKey, true);
        set(HVXTempoPrecisionKey, 0);
    }
    // Sorted by name and limited to songs and .asd sidecars, so one comparison shows both that the
    // new name exists and that the old one is gone.
    QStringList files() const {
        return QDir(folder()).entryList({QStringLiteral("*.mp3"), QStringLiteral("*.asd")},
                                        QDir::Files, QDir::Name);
    }
};

TEST_F(HVXDataSongTagsRenamingTest, TheFormatChoosesTheNameAndFallsBackWithoutKeyOrTempo) {
    // Tempo 0 counts as missing: format 1 then gives "Song - 8A.mp3", as format 0 does, and
    // formats 3 and 4 give the name of format 2. Without a key a tempo of 128 is dropped as well,
    // leaving the bare title, which formats 5 and 7 also give.
    const struct Row {
        qint64 format;
        const char* key;
        float tempo;
        const char* name;
    } rows[] = {
        {0, "8A", 128, "Song - 8A.mp3"},
        {1, "8A", 128, "Song - 8A - 128.mp3"},
        {2, "8A", 128, "8A - Song.mp3"},
        {3, "8A", 128, "8A - 128 - Song.mp3"},
        {4, "8A", 128, "128 - 8A - Song.mp3"},
        {5, "8A", 128, "Song.mp3"},
        {1, "8A", 0, "Song - 8A.mp3"},
        {3, "8A", 0, "8A - Song.mp3"},
        {4, "8A", 0, "8A - Song.mp3"},
        {0, "8A", 0, "Song - 8A.mp3"},
        {1, nullptr, 128, "Song.mp3"},
        {3, "", 0, "Song.mp3"},
        {7, "8A", 128, "Song.mp3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("format %1 key %2 tempo %3")
                         .arg(row.format)
                         .arg(QLatin1String(row.key))
                         .arg(row.tempo)
                         .toStdString());
        const QString file = writeFile("Song.mp3", HVXFixtureFormat::Mp3Cbr, "Song");
        auto song = analysedSong(file);
        // A null pointer becomes an empty text here, so the row without a key and the row with ""
        // both stand for a song without one.
        song->setKey(QLatin1String(row.key));
        song->setTempo(row.tempo);
        set(HVXFileRenamingFormatKey, row.format);
        renameFileIfNeeded(*song);
        EXPECT_EQ(files(), QStringList{row.name});
        EXPECT_EQ(song->path(), path(row.name));
        // A file already named so stays.
        renameFileIfNeeded(*song);
        EXPECT_EQ(song->path(), path(row.name));
        // Several rows end in the same name, "Song - 8A.mp3" for one, so a file left behind would
        // take the next row's target and show up in its listing.
        QFile::remove(song->path());
    }
}

TEST_F(HVXDataSongTagsRenamingTest, TheOptionFallsBackForAMissingTempoOrKey) {
    // Key index 0 is a real key; HVXNotFound stands for none and leads to option 5. The tempo
    // texts "0" and "" both count as missing, which turns 1 into 0 and both 3 and 4 into 2.
    // Options 0 and 2 need no tempo and stay, and 7 is passed through unchanged.
    const struct Row {
        qint64 format;
        qint64 keyIndex;
        const char* tempo;
        quint32 option;
    } rows[] = {
        {1, 0, "128", 1}, {1, 0, "0", 0},
        {1, 0, "", 0},    {3, 0, "0", 2},
        {4, 0, "", 2},    {5, 0, "", 5},
        {2, 0, "0", 2},   {0, 0, "", 0},
        {3, 0, "128", 3}, {3, HVXNotFound, "128", 5},
        {7, 0, "128", 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("format %1 tempo '%2'")
                         .arg(row.format)
                         .arg(QLatin1String(row.tempo))
                         .toStdString());
        set(HVXFileRenamingFormatKey, row.format);
        EXPECT_EQ(renamingOptionForKey(row.keyIndex, QLatin1String(row.tempo)), row.option);
    }
}

TEST_F(HVXDataSongTagsRenamingTest, SidecarsFollowAndAnExistingTargetIsNeverReplaced) {
    const QString file = writeFile("Song.mp3", HVXFixtureFormat::Mp3Cbr, "Song");
    QFile sidecar(file + ".asd");
    ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly));
    sidecar.write("analysis");
    sidecar.close();
    auto song = analysedSong(file);
    // The name comes without an extension and gets the file's own. The sidecar is named after the
    // whole file name, so "Song.mp3.asd" has to become "Moved.mp3.asd".
    EXPECT_TRUE(renameFileTo(*song, QStringLiteral("Moved")));
    EXPECT_EQ(files(), QStringList({"Moved.mp3", "Moved.mp3.asd"}));
    EXPECT_EQ(song->path(), path("Moved.mp3"));

    const QString other = writeFile("Other.mp3", HVXFixtureFormat::Mp3Cbr, "Other");
    const QByteArray mine = digest(song->path());
    const QByteArray theirs = digest(other);
    // This name already ends in .mp3. Were the extension added again, "Other.mp3.mp3" would be
    // free and the call would succeed.
    EXPECT_FALSE(renameFileTo(*song, QStringLiteral("Other.mp3")));
    EXPECT_EQ(digest(song->path()), mine);
    EXPECT_EQ(digest(other), theirs);
    EXPECT_EQ(song->path(), path("Moved.mp3"));
}

// After an analysis the tag is saved and the file then named after its key, in one call: the
// song's bit rate is measured under the new name, and no log line calls the old one unopenable.
TEST_F(HVXDataSongTagsRenamingTest, ATagSavedThenTheFileRenamedMeasuresTheNewName) {
    makeAlgorithmVersionsValid();
    set(HVXWritesID3KeyFieldKey, true);
    set(HVXFileRenamingFormatKey, 2);
    const QString file = writeFile("Song.mp3", HVXFixtureFormat::Mp3Cbr, "Song");
    auto song = analysedSong(file);
    // Capturing starts before the update and goes on until the bit rate is known, since the
    // measuring may end after the call has returned.
    HVXCapturedLog log;
    HVXError error;
    ASSERT_TRUE(updateFileIfNeeded(*song, &error)) << error.localizedDescription().toStdString();
    ASSERT_EQ(song->path(), path("8A - Song.mp3"));
    EXPECT_TRUE(HVXRunUntil([&] { return song->bitrate() > 0; }, 30000));
    EXPECT_FALSE(log.text().contains(file)) << log.text().toStdString();
}

TEST_F(HVXDataSongTagsRenamingTest, NamesThatLeaveTheFolderAreRefused) {
    const QString file = writeFile("Song.mp3", HVXFixtureFormat::Mp3Cbr, "Song");
    auto song = analysedSong(file);
    QDir(folder()).mkdir("x");
    // A slash in a title, the parent folder, the two dot names, an embedded null character, 300
    // characters where common file systems allow 255 bytes, and an empty name.
    const QString names[] = {
        "AC/DC - Back",
        "../x",
        "..",
        ".",
        QStringLiteral("a%1b").arg(QChar(0)),
        QString(300, QLatin1Char('n')),
        "",
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.left(20).toStdString());
        EXPECT_FALSE(renameFileTo(*song, name));
        EXPECT_EQ(song->path(), file);
        EXPECT_EQ(files(), QStringList{"Song.mp3"});
        // The subfolder made above has to stay empty: a refused name must not move the file into
        // it either.
        EXPECT_TRUE(QDir(path("x")).isEmpty());
    }
    EXPECT_FALSE(QFile::exists(path("x.mp3")));
}

TEST_F(HVXDataSongTagsRenamingTest, CleaningRemovesDecorationsAndLeavesMissingFieldsAlone) {
    // The three fields carry different decorations: key and tempo behind the title, the key before
    // the artist, and an energy level before the grouping.
    const QString file =
        writeFile("Song.mp3", HVXFixtureFormat::Mp3Cbr, "Song - 8A - 128", [](HVXTag& tag) {
            tag.setArtist(QStringLiteral("8A - Artist"));
            tag.setGrouping(QStringLiteral("7 - Warm"));
        });
    auto song = analysedSong(file);
    // The tag holds no comment, so this value exists in the song alone and would be lost if
    // cleaning copied empty fields over.
    song->setComment(QStringLiteral("kept"));
    cleanFileTagIfNeeded(*song);
    const auto tag = HVXTag::tagAtPath(file, true);
    EXPECT_EQ(tag->title(), "Song");
    EXPECT_EQ(tag->artist(), "Artist");
    EXPECT_EQ(tag->grouping(), "Warm");
    EXPECT_EQ(song->name(), "Song");
    EXPECT_EQ(song->artist(), "Artist");
    EXPECT_EQ(song->comment(), "kept") << "the file has no comment";

    // With nothing left to strip, a second cleaning must leave the file byte for byte as it is.
    const QByteArray cleaned = digest(file);
    cleanFileTagIfNeeded(*song);
    EXPECT_EQ(digest(file), cleaned);
}

}  // namespace
