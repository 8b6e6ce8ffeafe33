/*
 * Checks the row object of the analysis queue against files in a temporary folder: which file
 * names get a row, what its status says, how it follows a file that moves and how it passes on the
 * values of its song. Rows mostly come from the fixture, which writes a small file first and then
 * asks for the row. Signal spies count announcements, so a missing one and a repeated one both
 * fail a test.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

class AnalysisFile : public HVXTemporaryFolderTest {
protected:
    // The five bytes written are not real audio, so a row made from such a file rests on its name
    // and not on its content. The file object closes on return, so the bytes are written out
    // before the row is asked for.
    QString touch(const QString& name) {
        const QString filePath = path(name);
        QFile file(filePath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
        return filePath;
    }
    std::shared_ptr<HVXAnalysisFile> rowFor(const QString& name) {
        return HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(touch(name)));
    }
};

}  // namespace

TEST_F(AnalysisFile, SupportedTypesAndInitialStatus) {
    struct Case {
        const char* name;
        bool row;
        qint64 type;
        qint64 status;
    };
    // The last suffix alone decides, and its case does not matter: a.AIFF gives type 2 like a.aif,
    // while a.flac.txt gets no row. a.M4P does get a row, but it starts at status 4 instead of 0.
    const Case cases[] = {
        {"a.wav", true, 0, 0},        {"a.mp3", true, 1, 0},       {"a.aif", true, 2, 0},
        {"a.AIFF", true, 2, 0},       {"a.m4a", true, 3, 0},       {"a.M4P", true, 4, 4},
        {"a.mp4", true, 5, 0},        {"a.FLAC", true, 6, 0},      {"a.ogg", false, 0, 0},
        {"noextension", false, 0, 0}, {"a.flac.txt", false, 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto row = rowFor(test.name);
        ASSERT_EQ(bool(row), test.row);
        if (!row) continue;
        EXPECT_EQ(row->type(), test.type);
        EXPECT_EQ(row->status(), test.status);
        // The row reports the path with symbolic links resolved, which can differ from the one the
        // fixture hands out when the temporary folder lies behind a link.
        EXPECT_EQ(row->path(), QFileInfo(path(test.name)).canonicalFilePath());
    }
}

TEST_F(AnalysisFile, StatusTextsAndTheFinalFailure) {
    const auto row = rowFor("a.wav");
    QSignalSpy statusString(row.get(), &HVXAnalysisFile::statusStringChanged);
    // Status 3 has to come last, because the row does not leave it again.
    const std::pair<qint64, QString> texts[] = {{0, ""},
                                                {1, "Processing"},
                                                {2, "Completed"},
                                                {4, "DRM protected"},
                                                {5, "File too long"},
                                                {7, ""},
                                                {3, "Could not open file"}};
    for (const auto& [status, text] : texts) {
        SCOPED_TRACE(status);
        row->setStatus(status);
        EXPECT_EQ(row->statusString(), text);
    }
    // Seven statuses are set but six changes are announced: the row already stands at 0, so the
    // first call changes nothing.
    EXPECT_EQ(statusString.count(), 6);
    EXPECT_EQ(row->statusDescription(),
              "Harmovexia failed to open the file. Please try "
              "converting to WAV format manually.");
    row->setStatus(0);
    EXPECT_EQ(row->status(), 3);
    // The description depends on the error code as well: with code 1 the same status 3 has no
    // text.
    row->setErrorCode(1);
    EXPECT_EQ(row->statusDescription(), "");
}

TEST_F(AnalysisFile, IdentityAndMovedFiles) {
    const auto first = rowFor("Artist - Title.mp3");
    const auto second =
        HVXAnalysisFile::fileWithFileURL(QUrl::fromLocalFile(path("Artist - Title.mp3")));
    EXPECT_TRUE(first->isEqual(*second));
    EXPECT_EQ(first->hash(), second->hash());
    EXPECT_FALSE(first->isEqual(*rowFor("other.mp3")));

    EXPECT_EQ(first->listedName(), "Title");
    EXPECT_EQ(first->listedArtist(), "Artist");

    QSignalSpy bookmark(first.get(), &HVXAnalysisFile::bookmarkDataChanged);
    QSignalSpy name(first.get(), &HVXAnalysisFile::listedNameChanged);
    ASSERT_TRUE(QFile::rename(path("Artist - Title.mp3"), path("Renamed - Song.mp3")));
    const QString moved = QFileInfo(path("Renamed - Song.mp3")).canonicalFilePath();
    EXPECT_EQ(first->path(), moved);
    // Read twice on purpose: the first read finds the moved file and renews the bookmark, the
    // second must not announce it again, hence the count of 1 below.
    EXPECT_EQ(first->path(), moved);
    EXPECT_EQ(bookmark.count(), 1);
    EXPECT_GE(name.count(), 1);
    EXPECT_EQ(first->listedName(), "Song");
    EXPECT_FALSE(first->isEqual(*second));

    ASSERT_TRUE(QFile::remove(moved));
    EXPECT_TRUE(first->fileURL().isEmpty());
    EXPECT_EQ(first->path(), QString());
}

TEST_F(AnalysisFile, SongValuesAndTheirAnnouncements) {
    const auto row = rowFor("Track 01.wav");
    EXPECT_TRUE(row->key().isNull());
    EXPECT_EQ(row->tempo(), 0.0f);
    EXPECT_FALSE(row->canBeRated());

    const auto scratch = row->analysisSong();
    ASSERT_TRUE(scratch);
    EXPECT_EQ(scratch->name(), "Track 01");
    EXPECT_EQ(scratch->path(), row->path());
    // A second call returns the same scratch song, so values written to it during an analysis are
    // not lost. Once a real song is set, there is no scratch song any more.
    EXPECT_EQ(row->analysisSong(), scratch);

    QSignalSpy canBeRated(row.get(), &HVXAnalysisFile::canBeRatedChanged);
    QSignalSpy displayedKey(row.get(), &HVXAnalysisFile::displayedKeyChanged);
    QSignalSpy tempo(row.get(), &HVXAnalysisFile::displayedTempoChanged);
    const auto song = HVXDatabase::sharedDatabase()->newSong();
    row->setSong(song);
    EXPECT_FALSE(row->analysisSong());
    EXPECT_TRUE(row->canBeRated());
    EXPECT_EQ(canBeRated.count(), 1);
    // Setting the song may announce the key by itself, so the count is taken here and only the
    // step caused by setKey is checked.
    const int keyAnnouncements = displayedKey.count();
    song->setKey(QStringLiteral("8A"));
    song->setTempo(124.0f);
    EXPECT_EQ(displayedKey.count(), keyAnnouncements + 1);
    EXPECT_GE(tempo.count(), 1);
    EXPECT_EQ(row->displayedKey(), "8A");
    row->setRating(3);
    EXPECT_EQ(song->rating(), 3);
}
