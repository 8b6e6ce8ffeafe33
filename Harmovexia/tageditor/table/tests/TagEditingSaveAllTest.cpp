// A comment typed into one row of the tag editor and saved with "Save All Changes" is the one
// thing that changes in the files: no empty key, no tempo of 0, every other frame as it was.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "Harmovexia/tageditor/table/TagEditingTableViewController.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "Harmovexia/tageditor/tests/TagFileUnits.h"
#include "TagTableTestSupport.h"

namespace {

class TagEditingSaveAllTest : public TagTableTest {
protected:
    void SetUp() override {
        TagTableTest::SetUp();
        m_controller.setFilesController(&m_files);
    }

    TagEditingTableViewController m_controller;
};

TEST_F(TagEditingSaveAllTest, ATypedCommentIsAllThatChanges) {
    QStringList paths;
    QList<std::shared_ptr<QObject>> songs;
    for (const char* name : {"first.mp3", "second.mp3"}) {
        const QString path = m_folder.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(HVXWriteForeignTaggedFile(path, {"-c:a", "libmp3lame"}));
        auto song = m_database->newLibrarySong();
        song->setPath(path);
        auto row = HVXDataSongTagEditing::tagEditingFile(*song);
        ASSERT_TRUE(HVXRunUntil([&] { return row->tagItem() != nullptr; }));
        paths.append(path);
        songs.append(song);
    }
    m_songs.setContent(songs);
    const TagFileUnits::Units first = TagFileUnits::ofFile(paths[0]);
    const TagFileUnits::Units second = TagFileUnits::ofFile(paths[1]);

    QWidget* view = m_controller.view();
    view->resize(1500, 420);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    RegionSelectableTableView& table = *m_controller.tableView();
    const qint64 column =
        table.horizontalHeader()->visualIndex(m_controller.tableModel()->columnOfIdentifier(
            PropertyID(PropertyID::PrimaryComment).rawValue()));
    const QPoint cell = table.visualRect(table.indexOfCoordinate({column, 0})).center();
    // The first click selects the cell, the second edits it.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell);
    auto* editor = table.findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, "Warm up");
    QTest::keyClick(editor, Qt::Key_Return);
    m_controller.saveChangesAction()->trigger();

    EXPECT_EQ(TagFileUnits::changedIds(first, TagFileUnits::ofFile(paths[0])),
              QStringList{QStringLiteral("ID3:COMM")});
    EXPECT_TRUE(TagFileUnits::ofFile(paths[0])
                    .value(QStringLiteral("ID3:COMM#0"))
                    .contains(QByteArray("Warm up")));
    EXPECT_EQ(TagFileUnits::ofFile(paths[1]), second);
    EXPECT_FALSE(ChangeRegistry::sharedRegistry().hasChanges());
}

}  // namespace
