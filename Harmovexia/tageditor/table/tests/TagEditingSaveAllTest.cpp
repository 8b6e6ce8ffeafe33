// A comment typed into one row of the tag editor and saved with "Save All Changes" is the one
// thing that changes in the files: no empty key, no tempo of 0, every other frame as it was. Rows
// that cannot be saved are named in an alert with the reason. The files are written off the main
// thread, which goes on serving the window; an edit made meanwhile stays an edit.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Harmovexia/tageditor/screen/TagEditingToolbar.h"
#include "Harmovexia/tageditor/table/TagEditingTableViewController.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "Harmovexia/tageditor/tests/TagFileUnits.h"
#include "Harmovexia/theme/tests/HVXBothLooks.h"
#include "TagTableTestSupport.h"
#include "platform/foundation/HVXDispatchQueue.h"

namespace {

class TagEditingSaveAllTest : public TagTableTest {
protected:
    void SetUp() override {
        TagTableTest::SetUp();
        m_controller.setFilesController(&m_files);
    }

    // Rows of MP3 files made by ffmpeg under these names; their paths.
    QStringList showFiles(const QStringList& names) {
        QStringList paths;
        QList<std::shared_ptr<QObject>> songs;
        for (const QString& name : names) {
            const QString path = m_folder.filePath(name);
            EXPECT_TRUE(HVXWriteForeignTaggedFile(path, {"-c:a", "libmp3lame"}));
            auto song = m_database->newLibrarySong();
            song->setPath(path);
            auto row = HVXDataSongTagEditing::tagEditingFile(*song);
            EXPECT_TRUE(HVXRunUntil([&] { return row->tagItem() != nullptr; }));
            paths.append(path);
            songs.append(song);
        }
        m_songs.setContent(songs);
        return paths;
    }

    TagEditingTableViewController m_controller;
};

TEST_F(TagEditingSaveAllTest, ATypedCommentIsAllThatChanges) {
    const QStringList paths = showFiles({"first.mp3", "second.mp3"});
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
    ASSERT_TRUE(HVXRunUntil([] { return !ChangeRegistry::sharedRegistry().isSaving(); }));

    EXPECT_EQ(TagFileUnits::changedIds(first, TagFileUnits::ofFile(paths[0])),
              QStringList{QStringLiteral("ID3:COMM")});
    EXPECT_TRUE(TagFileUnits::ofFile(paths[0])
                    .value(QStringLiteral("ID3:COMM#0"))
                    .contains(QByteArray("Warm up")));
    EXPECT_EQ(TagFileUnits::ofFile(paths[1]), second);
    EXPECT_FALSE(ChangeRegistry::sharedRegistry().hasChanges());
}

TEST_F(TagEditingSaveAllTest, RowsThatCannotBeSavedAreNamedInAnAlert) {
    const QStringList paths = showFiles({"saved.mp3", "locked <b>.mp3"});
    QWidget* view = m_controller.view();
    view->resize(900, 300);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QFile(paths[1]).setPermissions(QFile::ReadOwner | QFile::ReadGroup);
    for (int i = 0; i < 2; ++i)
        row(i)->primaryComment()->setValue(TagEditingValue::text(QStringLiteral("Warm up")));
    m_controller.saveChangesAction()->trigger();

    QMessageBox* alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        alert = view->window()->findChild<QMessageBox*>("saveFailureAlert");
        return alert && alert->isVisible();
    }));
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    const QString shown = alert->findChild<QLabel*>("qt_msgbox_informativelabel")->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("locked &lt;b&gt;.mp3"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("read-only"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("saved.mp3"))) << shown.toStdString();
    EXPECT_FALSE(row(0)->hasChanges());
    EXPECT_TRUE(row(1)->primaryComment()->hasChanged());
    HVXSaveScreenshotsInBothLooks(*alert, QStringLiteral("tageditor-save-failures"));

    QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !view->window()->findChild<QMessageBox*>("saveFailureAlert"); }));
}

TEST_F(TagEditingSaveAllTest, FilesAreWrittenOffTheMainThreadWhichKeepsEditsMadeMeanwhile) {
    const QStringList paths = showFiles({"held.mp3"});
    m_controller.view();
    // The save's open of the file for writing waits until the main thread has run a block.
    std::mutex lock;
    std::condition_variable released;
    bool mainThreadRan = false;
    std::atomic<bool> openedOffTheMainThread = false;
    TagItem::setTagOpener([&](const QString& path, bool readOnly) {
        if (!readOnly) {
            openedOffTheMainThread = QThread::currentThread() != qApp->thread();
            std::unique_lock guard(lock);
            // A bound only for a save that wrongly waits on the main thread.
            released.wait_for(guard, std::chrono::seconds(30), [&] { return mainThreadRan; });
        }
        return HVXTag::tagAtPath(path, readOnly);
    });
    const std::shared_ptr<TagEditingFile> edited = row(0);
    edited->title()->setValue(TagEditingValue::text(QStringLiteral("Saved title")));
    ChangeRegistry& registry = ChangeRegistry::sharedRegistry();
    registry.setHasChanges(true);
    TagEditingToolbar toolbar(m_controller, registry);
    QWidget* saveButton = toolbar.findChild<QWidget*>("saveChangesButton");
    ASSERT_TRUE(saveButton);
    HVXDispatchQueue::mainAsync([&] {
        EXPECT_TRUE(registry.isSaving());
        EXPECT_FALSE(saveButton->isEnabled()) << "a save under way takes no second one";
        edited->artist()->setValue(TagEditingValue::text(QStringLiteral("Typed meanwhile")));
        std::lock_guard guard(lock);
        mainThreadRan = true;
        released.notify_all();
    });
    // As the quit question's "Save" asks: back once the files are written.
    registry.saveAllChanges();
    TagItem::setTagOpener(nullptr);

    EXPECT_TRUE(openedOffTheMainThread);
    EXPECT_FALSE(registry.isSaving());
    EXPECT_EQ(HVXTag::tagAtPath(paths[0], true)->title(), QStringLiteral("Saved title"));
    EXPECT_FALSE(edited->title()->hasChanged());
    EXPECT_EQ(edited->title()->value(), TagEditingValue::text(QStringLiteral("Saved title")));
    EXPECT_TRUE(edited->artist()->hasChanged());
    EXPECT_EQ(edited->artist()->value(), TagEditingValue::text(QStringLiteral("Typed meanwhile")));
    EXPECT_TRUE(registry.hasChanges());
    EXPECT_TRUE(saveButton->isEnabled());
}

}  // namespace
