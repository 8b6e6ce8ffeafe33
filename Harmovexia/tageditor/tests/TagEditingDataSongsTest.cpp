/*
 * Checks how songs and their tag rows are tied together: a row is made on first request, attached
 * to its song, and handed out again from then on. The row list wraps songs and makes rows as they
 * are read, and the controller publishes such a list when its content consists of songs alone.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Harmovexia/tageditor/HVXDataSongTagEditingFile.h"
#include "Harmovexia/tageditor/HVXTagEditingFileWrapperArray.h"
#include "Harmovexia/tageditor/TagEditingDataSongsController.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

class TagEditingDataSongsTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
    }
    QList<std::shared_ptr<HVXDataSong>> songs(int count) {
        QList<std::shared_ptr<HVXDataSong>> made;
        for (int i = 0; i < count; ++i) made.append(m_database->newLibrarySong());
        return made;
    }
    // Looks at the attachment directly, because asking for the row through tagEditingFile would
    // create it.
    static bool hasRow(const HVXDataSong& song) {
        return song.attachment(HVXDataSongTagEditing::kTagEditingFileKey) != nullptr;
    }

    std::shared_ptr<HVXDatabase> m_database;
};

TEST_F(TagEditingDataSongsTest, ASongKeepsItsRowAndItsEdits) {
    auto song = songs(1).first();
    auto row = HVXDataSongTagEditing::tagEditingFile(*song);
    row->artist()->setValue(TagEditingValue::text(QStringLiteral("pending")));
    auto again = HVXDataSongTagEditing::tagEditingFile(*song);
    EXPECT_EQ(again, row);
    EXPECT_TRUE(again->artist()->hasChanged());
    EXPECT_EQ(*again->artist()->value().text(), QStringLiteral("pending"));
}

TEST_F(TagEditingDataSongsTest, RowListMakesRowsOnlyAsTheyAreRead) {
    auto source = songs(3);
    const HVXTagEditingFileWrapperArray rows(source);
    EXPECT_EQ(rows.count(), 3);
    for (const auto& song : source) EXPECT_FALSE(hasRow(*song));
    const auto second = rows.objectAtIndex(1);
    EXPECT_EQ(second->dataSong(), source[1]);
    EXPECT_TRUE(hasRow(*source[1]));
    EXPECT_FALSE(hasRow(*source[0]) || hasRow(*source[2]));
    // Reading the same index again gives the same row object, as it stays attached to the song.
    EXPECT_EQ(rows[1], second);

    // The source list now holds 3 - 1 + 2 = 4 songs and starts with another one, while the row
    // list still has the first three.
    source.removeFirst();
    source.append(songs(2));
    EXPECT_EQ(rows.count(), 3) << "a copy of the list it was made from";
    EXPECT_EQ(rows[1], second);
}

TEST_F(TagEditingDataSongsTest, ControllerTakesRowListsOfSongsOnly) {
    TagEditingDataSongsController controller;
    EXPECT_EQ(controller.tagEditingFiles().count(), 0);
    QSignalSpy changed(&controller, &TagEditingDataSongsController::tagEditingFilesChanged);
    const auto three = songs(3);
    controller.setContent(QList<std::shared_ptr<QObject>>(three.begin(), three.end()));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(controller.rowCount(), 3);
    EXPECT_EQ(controller.tagEditingFiles().count(), 3);
    EXPECT_EQ(controller.tagEditingFiles()[2]->dataSong(), three[2]);

    // No content makes the row count 0 but leaves the published row list and its signal alone, so
    // the two counts may differ.
    controller.setContent(std::nullopt);
    EXPECT_EQ(controller.rowCount(), 0);
    EXPECT_EQ(controller.tagEditingFiles().count(), 3) << "nothing keeps the previous rows";
    // One element that is not a song is enough to keep the old list, even though the other one is.
    controller.setContent(QList<std::shared_ptr<QObject>>{three[0], std::make_shared<QObject>()});
    EXPECT_EQ(controller.rowCount(), 2);
    EXPECT_EQ(controller.tagEditingFiles().count(), 3) << "not every element is a song";
    EXPECT_EQ(changed.count(), 1);
    // An empty list counts as a list of songs, unlike no content: it replaces the three rows and
    // signals a second time.
    controller.setContent(QList<std::shared_ptr<QObject>>{});
    EXPECT_EQ(controller.tagEditingFiles().count(), 0);
    EXPECT_EQ(changed.count(), 2);
}

}  // namespace
