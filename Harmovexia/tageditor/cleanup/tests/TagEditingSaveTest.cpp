// Saving the tag editor's rows writes only what the user changed: files tagged by another program
// keep every other frame, item, field and chunk byte for byte, gain no empty key or tempo of 0,
// and lose a field the user emptied. Files that changed after they were read are not written.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/HVXDataSongTagEditingFile.h"
#include "Harmovexia/tageditor/TagEditingDataSongsController.h"
#include "Harmovexia/tageditor/cleanup/TagEditingFilesController.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "Harmovexia/tageditor/tests/TagFileUnits.h"
#include "TagCleanupTestSupport.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// The file's title and comment as the tag layer reads them anew.
QString titleOf(const QString& file) { return HVXTag::tagAtPath(file, true)->title(); }
QString commentOf(const QString& file) { return HVXTag::tagAtPath(file, true)->comment(); }

// One kind of file as ffmpeg writes it, with the pieces a save may touch there. The options go to
// ffmpeg; an id is a container prefix followed by the name of the frame, field, atom or chunk.
struct ForeignFormat {
    const char* name;
    const char* fileName;
    QStringList options;
    // The pieces a comment edit and a title removal may change.
    QStringList commentIds;
    QStringList titleIds;
    // Whether the other pieces stay in their order (a version 2.3 save puts the frames TagLib
    // converts last).
    bool keepsOrder;
};

const QString kMp4Comment = QStringLiteral("MP4:") + QChar(0xa9) + QStringLiteral("cmt");
const QString kMp4Title = QStringLiteral("MP4:") + QChar(0xa9) + QStringLiteral("nam");

// A plain WAV starts with INFO fields and no ID3v2 tag, so a comment edit changes INFO:ICMT and
// also adds ID3:COMM, while the title is found in INFO:INAM alone. The order of the list matters
// to the test, which uses one index for formats, files and rows.
QList<ForeignFormat> foreignFormats() {
    return {
        {"MP3 ID3v2.3",
         "v23.mp3",
         {"-c:a", "libmp3lame", "-id3v2_version", "3"},
         {"ID3:COMM"},
         {"ID3:TIT2"},
         false},
        {"MP3 ID3v2.4",
         "v24.mp3",
         {"-c:a", "libmp3lame", "-id3v2_version", "4"},
         {"ID3:COMM"},
         {"ID3:TIT2"},
         true},
        {"M4A", "song.m4a", {"-c:a", "aac"}, {kMp4Comment}, {kMp4Title}, true},
        {"FLAC", "song.flac", {"-c:a", "flac"}, {"FLAC:COMMENT"}, {"FLAC:TITLE"}, true},
        {"WAV", "song.wav", {"-c:a", "pcm_s16le"}, {"ID3:COMM", "INFO:ICMT"}, {"INFO:INAM"}, true},
        {"AIFF",
         "song.aiff",
         {"-c:a", "pcm_s16be", "-write_id3v2", "1"},
         {"ID3:COMM"},
         // ffmpeg titles the file in its NAME chunk too, which other readers show.
         {"CHUNK:NAME", "ID3:TIT2"},
         true},
    };
}

// Fixture for rows backed by files that ffmpeg tagged. A test loads them with show, edits values
// through their wrappers, and calls saveAll, which hands back the reasons for failures as text.
class TagEditingSaveTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
        ChangeRegistry::sharedRegistry().setHasChanges(false);
    }

    // The rows of the files, loaded and shown.
    void show(const QStringList& files) {
        QList<std::shared_ptr<QObject>> songs;
        for (const QString& file : files) {
            auto song = m_database->newLibrarySong();
            song->setPath(file);
            auto row = HVXDataSongTagEditing::tagEditingFile(*song);
            EXPECT_TRUE(HVXRunUntil([&] { return row->tagItem() != nullptr; }));
            // The tags have to be read here, before a test alters a file on disk, or a later
            // change could not be told from what was read.
            row->tagItem()->loadTags();
            songs.append(song);
        }
        m_songs.setContent(songs);
    }
    std::shared_ptr<TagEditingFile> row(int index) const {
        return m_songs.tagEditingFiles()[index];
    }
    // Gives an empty string when every row was saved, so tests compare with QString() and a
    // failure prints its reasons. Otherwise the reasons are joined with "; ", the separator the
    // last test splits at.
    QString saveAll() {
        HVXError error;
        if (HVXSaveRows(m_files, &error)) return QString();
        QStringList reasons;
        for (const HVXError& failure : tagCleanupUnderlyingErrors(error))
            reasons.append(failure.localizedDescription());
        // An error without underlying ones still yields its own text, so a failed save is not
        // mistaken for success.
        return reasons.isEmpty() ? error.localizedDescription() : reasons.join("; ");
    }

    std::shared_ptr<HVXDatabase> m_database;
    TagEditingDataSongsController m_songs;
    TagEditingFilesController m_files{&m_songs};
};

// Saves the same rows twice, first with a new comment and then with an emptied title. Snapshots of
// the pieces around each save show which ones differ, so a foreign piece that was rewritten or
// dropped turns up as an unexpected id.
TEST_F(TagEditingSaveTest, SavesChangeOnlyTheEditedFieldOfForeignFiles) {
    QStringList files;
    const QList<ForeignFormat> formats = foreignFormats();
    for (const ForeignFormat& format : formats) {
        const QString file = path(QString::fromLatin1(format.fileName));
        ASSERT_TRUE(HVXWriteForeignTaggedFile(file, format.options)) << format.name;
        files.append(file);
    }
    show(files);

    QList<TagFileUnits::Units> before;
    for (qsizetype i = 0; i < formats.size(); ++i) {
        before.append(TagFileUnits::ofFile(files[i]));
        row(int(i))->primaryComment()->setValue(TagEditingValue::text(QStringLiteral("Warm up")));
    }
    ASSERT_EQ(saveAll(), QString());
    QList<TagFileUnits::Units> commented;
    for (qsizetype i = 0; i < formats.size(); ++i) {
        SCOPED_TRACE(formats[i].name);
        commented.append(TagFileUnits::ofFile(files[i]));
        EXPECT_EQ(TagFileUnits::changedIds(before[i], commented[i]), formats[i].commentIds);
        if (formats[i].keepsOrder) {
            // The edited pieces are left out of both orders, since a save may add or move them;
            // the others must keep their sequence.
            EXPECT_EQ(TagFileUnits::order(commented[i], formats[i].commentIds),
                      TagFileUnits::order(before[i], formats[i].commentIds));
        }
        EXPECT_EQ(commentOf(files[i]), QStringLiteral("Warm up"));
        // The leading spaces belong to the file, and saving a comment must not trim the title.
        EXPECT_EQ(titleOf(files[i]), QStringLiteral("  Spaced Title"));
        EXPECT_FALSE(row(int(i))->hasChanges());
    }

    for (qsizetype i = 0; i < formats.size(); ++i)
        row(int(i))->title()->setValue(TagEditingValue::text(QString("")));
    ASSERT_EQ(saveAll(), QString());
    for (qsizetype i = 0; i < formats.size(); ++i) {
        SCOPED_TRACE(formats[i].name);
        const TagFileUnits::Units untitled = TagFileUnits::ofFile(files[i]);
        // Compares with the state after the first save, so the comment written there does not
        // count as a change again.
        EXPECT_EQ(TagFileUnits::changedIds(commented[i], untitled), formats[i].titleIds);
        for (const QString& id : formats[i].titleIds) {
            // An AIFF text chunk is emptied in place rather than removed.
            if (id.startsWith(QStringLiteral("CHUNK:"))) continue;
            // Pieces are keyed by id and a running number from #0, so a missing #0 means that no
            // piece with this id is left.
            EXPECT_FALSE(untitled.contains(id + QStringLiteral("#0"))) << id.toStdString();
        }
        // Covers the skipped AIFF chunk as well: emptied in place, it must still read as no title.
        EXPECT_TRUE(titleOf(files[i]).isEmpty());
        EXPECT_EQ(commentOf(files[i]), QStringLiteral("Warm up"));
    }
}

// The flag has to follow a save without the rows being loaded again: the plain WAV and AIFF start
// without a tag and gain one when their comment is written.
TEST_F(TagEditingSaveTest, TheID3v2ColumnShowsWhetherTheFileHoldsATag) {
    const struct {
        const char* fileName;
        QStringList options;
        bool hasID3v2;
    } cases[] = {
        {"plain.wav", {"-c:a", "pcm_s16le"}, false},
        {"plain.aiff", {"-c:a", "pcm_s16be"}, false},
        {"tagged.aiff", {"-c:a", "pcm_s16be", "-write_id3v2", "1"}, true},
        {"tagged.mp3", {"-c:a", "libmp3lame"}, true},
    };
    QStringList files;
    for (const auto& testCase : cases) {
        files.append(path(QString::fromLatin1(testCase.fileName)));
        ASSERT_TRUE(HVXWriteForeignTaggedFile(files.last(), testCase.options));
    }
    show(files);
    for (qsizetype i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].fileName);
        EXPECT_EQ(row(int(i))->hasID3v2(), cases[i].hasID3v2);
        row(int(i))->primaryComment()->setValue(TagEditingValue::text(QStringLiteral("Warm up")));
    }
    // A save writes the comment into an ID3v2 tag.
    ASSERT_EQ(saveAll(), QString());
    for (qsizetype i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].fileName);
        EXPECT_TRUE(row(int(i))->hasID3v2());
    }
}

// A tempo of 0 and an empty text both count as absent, and neither may leave a frame behind. This
// is checked for fields the file did not hold and for fields that were set and then cleared.
TEST_F(TagEditingSaveTest, NumbersAndTextsLeftEmptyCreateNothing) {
    const QString file = path(QStringLiteral("plain.mp3"));
    ASSERT_TRUE(HVXWriteForeignTaggedFile(file, {"-c:a", "libmp3lame"}));
    show({file});
    const TagFileUnits::Units before = TagFileUnits::ofFile(file);
    // Edited, but to what the file holds: nothing, 0, the same text.
    row(0)->bpm()->setValue(TagEditingValue::number(0));
    row(0)->energy()->setValue(TagEditingValue::text(QString("")));
    row(0)->key()->setValue(TagEditingValue::text(QString("")));
    row(0)->grouping()->setValue(TagEditingValue());
    row(0)->artist()->setValue(TagEditingValue::text(QStringLiteral("Artist")));
    ASSERT_EQ(saveAll(), QString());
    // Compares the complete set of pieces, so an empty TKEY or a TBPM of 0 would fail here.
    EXPECT_EQ(TagFileUnits::ofFile(file), before);

    // A tempo and key set, then removed again.
    row(0)->bpm()->setValue(TagEditingValue::number(124));
    row(0)->key()->setValue(TagEditingValue::text(QStringLiteral("8A")));
    ASSERT_EQ(saveAll(), QString());
    // Confirms that both frames were really written; otherwise the removal below could pass
    // without having removed anything.
    EXPECT_EQ(TagFileUnits::changedIds(before, TagFileUnits::ofFile(file)),
              (QStringList{"ID3:TBPM", "ID3:TKEY"}));
    row(0)->bpm()->setValue(TagEditingValue::number(0));
    row(0)->key()->setValue(TagEditingValue::text(QString("")));
    ASSERT_EQ(saveAll(), QString());
    // The snapshot dates from before both saves, so the two frames must be gone and not merely
    // hold 0 or an empty text.
    EXPECT_EQ(TagFileUnits::changedIds(before, TagFileUnits::ofFile(file)), QStringList());
}

// Each case alters its file after show has read it and gives the text expected in the failure. One
// save covers all four files, so a refusal for one must not hide the reasons for the others.
TEST_F(TagEditingSaveTest, FilesChangedAfterTheyWereReadAreNotWritten) {
    const struct {
        const char* name;
        std::function<void(const QString& file)> change;
        const char* reason;
    } cases[] = {
        {"replaced",
         [](const QString& file) {
             // A different file takes over the old path, so the path alone cannot reveal the
             // change. The other album makes its tag differ too.
             const QString other = QFileInfo(file).path() + QStringLiteral("/other.mp3");
             ASSERT_TRUE(
                 HVXWriteForeignTaggedFile(other, {"-c:a", "libmp3lame", "-metadata", "album=B"}));
             // QFile::rename does not overwrite an existing file, so the old one has to go first.
             ASSERT_TRUE(QFile::remove(file));
             ASSERT_TRUE(QFile::rename(other, file));
         },
         "changed after its tag was read"},
        {"truncated", [](const QString& file) { QFile(file).resize(QFile(file).size() / 2); },
         "changed after its tag was read"},
        {"made read-only",
         [](const QString& file) {
             // Read permission stays, so the bytes can still be compared after the save while
             // writing is barred.
             QFile(file).setPermissions(QFile::ReadOwner | QFile::ReadGroup);
         },
         "read-only"},
        {"turned into a folder",
         [](const QString& file) {
             ASSERT_TRUE(QFile::remove(file));
             ASSERT_TRUE(QDir().mkdir(file));
         },
         "folder"},
    };
    QStringList files;
    for (const auto& testCase : cases) {
        const QString file = path(QString::fromLatin1(testCase.name) + QStringLiteral(".mp3"));
        ASSERT_TRUE(HVXWriteForeignTaggedFile(file, {"-c:a", "libmp3lame"}));
        files.append(file);
    }
    show(files);
    QList<QByteArray> changed;
    for (qsizetype i = 0; i < files.size(); ++i) {
        cases[i].change(files[i]);
        QFile file(files[i]);
        // Holds the bytes after the alteration, which the save must leave as they are. The folder
        // cannot be opened as a file, so it gives an empty array here and again after the save.
        changed.append(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        row(int(i))->primaryComment()->setValue(TagEditingValue::text(QStringLiteral("Warm up")));
    }
    const QString reasons = saveAll();
    for (qsizetype i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The message puts the file name in quotes, so matching the name together with the closing
        // quote picks out the reason for this file.
        const QString name =
            QFileInfo(files[i]).fileName() + QStringLiteral("\u201d was not saved");
        QString reason;
        for (const QString& one : reasons.split(QStringLiteral("; ")))
            if (one.contains(name)) reason = one;
        EXPECT_TRUE(reason.contains(QLatin1String(cases[i].reason))) << reasons.toStdString();
        QFile file(files[i]);
        EXPECT_EQ(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), changed[i]);
        // A refused save leaves the edit pending in its row.
        EXPECT_TRUE(row(int(i))->primaryComment()->hasChanged());
    }
}

}  // namespace
