/*
 * Tests the shared registry that announces tag edits and holds the flag for unsaved ones, first
 * alone and then behind the application's quit and panel-switch questions. The registry does not
 * save or revert by itself: it posts a request, and observers do the work and clear the flag. The
 * fixture plays that observer with one MP3 file and one edited row, and joins the controller to
 * the registry through hooks. Control runs from the controller through a hook and the registry to
 * the observer, and the effects are checked in the file, the row, the flag and the count of
 * terminations.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <thread>
#include <vector>

#include "Harmovexia/shell/HVXController.h"
#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/HVXDataSongTagEditingFile.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "TagEditorTestSupport.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTestSupport.h"

namespace {

using PropertyID = TagEditingFile::PropertyID;
using Kind = ChangeRegistry::ChangeKind;

// A null object makes the registry itself the sender. Empty ids and a missing index leave their
// keys out of the user info, and ids are passed on in order with duplicates kept.
TEST(ChangeRegistry, PostsChangesWithTheirUserInfo) {
    ChangeRegistry& registry = ChangeRegistry::sharedRegistry();
    QObject row;
    const struct {
        const char* what;
        Kind kind;
        QObject* object;
        QList<PropertyID> ids;
        // Optional, so that row 0 is still sent as an index while an empty value sends none.
        std::optional<qint64> index;
        QString name;
        QObject* sender;
        QVariantMap userInfo;
    } rows[] = {
        {"nothing given",
         Kind::made,
         &row,
         {},
         {},
         TagEditingFileChangeWasMadeNotification,
         &row,
         {}},
        {"row 0",
         Kind::saved,
         &row,
         {},
         0,
         TagEditingFileChangesWereSavedNotification,
         &row,
         {{TagEditingFileRowIndexKey, qint64(0)}}},
        {"no object",
         Kind::reverted,
         nullptr,
         {PropertyID::Key},
         3,
         TagEditingFileChangeWasRevertedNotification,
         &registry,
         {{TagEditingFileChangedPropertyRawValuesKey, QStringList{"Key"}},
          {TagEditingFileRowIndexKey, qint64(3)}}},
        {"Title twice",
         Kind::made,
         &row,
         {PropertyID::Title, PropertyID::Title},
         {},
         TagEditingFileChangeWasMadeNotification,
         &row,
         {{TagEditingFileChangedPropertyRawValuesKey, QStringList{"Title", "Title"}}}},
    };
    for (const auto& entry : rows) {
        SCOPED_TRACE(entry.what);
        QList<HVXNotification> posted;
        // With an empty name and a null object the observer hears notices whatever their name and
        // sender, so the size check also catches a second notice.
        HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
            {}, nullptr, [&](const HVXNotification& note) { posted.append(note); });
        registry.postChange(entry.kind, entry.object, entry.ids, entry.index);
        ASSERT_EQ(posted.size(), 1) << "delivered before postChange returns";
        EXPECT_EQ(posted[0].name(), entry.name);
        EXPECT_EQ(posted[0].object(), entry.sender);
        EXPECT_EQ(posted[0].userInfo(), entry.userInfo);
    }
}

TEST(ChangeRegistry, RequestsLeaveTheFlagToTheirObservers) {
    ChangeRegistry& registry = ChangeRegistry::sharedRegistry();
    QStringList posted;
    // Filtered by sender. As the list ends up with just the two requests, this also shows that
    // setHasChanges posts no notice.
    HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
        {}, &registry, [&](const HVXNotification& note) {
            EXPECT_TRUE(note.userInfo().isEmpty());
            posted.append(note.name());
        });
    QSignalSpy flagged(&registry, &ChangeRegistry::hasChangesChanged);
    registry.setHasChanges(true);
    registry.saveAllChanges();
    registry.discardAllChanges();
    EXPECT_TRUE(registry.hasChanges());
    EXPECT_EQ(posted, (QStringList{TagEditingFileChangeRequestedNotification,
                                   TagEditingFileChangeDiscardRequestedNotification}));
    registry.setHasChanges(false);
    // One signal for true and one for false, with none from the save and discard requests between
    // them: those leave the flag as it is.
    EXPECT_EQ(flagged.count(), 2);
    EXPECT_EQ(registry.property("hasChanges"), QVariant(false));
}

TEST(ChangeRegistry, ConcurrentFirstCallsGetOneRegistry) {
    // Sized before the threads start, so each one writes its own element and the vector is not
    // reallocated under them.
    std::vector<ChangeRegistry*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &ChangeRegistry::sharedRegistry(); });
    }
    for (std::thread& thread : threads) thread.join();
    for (ChangeRegistry* registry : seen) EXPECT_EQ(registry, &ChangeRegistry::sharedRegistry());
    // A QObject belongs to the thread that creates it unless it is moved, so a first call from a
    // worker must still leave the registry on the main thread.
    EXPECT_EQ(ChangeRegistry::sharedRegistry().thread(), QCoreApplication::instance()->thread());
}

// The quit path of the application with real edits pending; the observer stands in for the tag
// editor, which saves or reverts its rows when the registry asks.
class QuitWithTagEditsTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
        m_song = m_database->newLibrarySong();
        m_song->setPath(HVXWriteTaggedFile(path(QStringLiteral("quit.mp3")),
                                           HVXFixtureFormat::Mp3Cbr, QStringLiteral("Before")));
        m_row = HVXDataSongTagEditing::tagEditingFile(*m_song);
        // The edit has to wait for the tag item, because the arrival of a new item resets the
        // row's fields and would drop it.
        ASSERT_TRUE(HVXRunUntil([&] { return m_row->tagItem() != nullptr; }));
        m_row->title()->setValue(TagEditingValue::text(QStringLiteral("After")));
        registry().setHasChanges(true);

        auto& center = HVXNotificationCenter::defaultCenter();
        m_saving = center.addObserver(TagEditingFileChangeRequestedNotification, &registry(),
                                      [this](const HVXNotification&) {
                                          // A failed save leaves the flag set, so the edits still
                                          // count as pending.
                                          if (HVXSaveRow(*m_row, nullptr))
                                              registry().setHasChanges(false);
                                      });
        m_reverting = center.addObserver(TagEditingFileChangeDiscardRequestedNotification,
                                         &registry(), [this](const HVXNotification&) {
                                             for (const auto& wrapper : m_row->allWrappers()) {
                                                 if (!wrapper->hasChanged()) continue;
                                                 // Setting a value is itself an edit that can raise
                                                 // the changed mark, so the mark is cleared
                                                 // afterwards.
                                                 wrapper->setValue(wrapper->originalValue());
                                                 wrapper->setHasChanged(false);
                                             }
                                             registry().setHasChanges(false);
                                         });
        HVXControllerHooks hooks;
        hooks.hasTagChanges = [] { return registry().hasChanges(); };
        hooks.saveAllTagChanges = [] { registry().saveAllChanges(); };
        hooks.discardAllTagChanges = [] { registry().discardAllChanges(); };
        m_controller = std::make_unique<HVXController>(std::move(hooks));
        // Counting keeps the test process running and shows whether the controller went through
        // with the quit.
        m_controller->setTerminator([this] { ++m_terminations; });
    }
    // The registry outlives the fixture, so the flag is lowered for the tests that follow.
    void TearDown() override { registry().setHasChanges(false); }
    static ChangeRegistry& registry() { return ChangeRegistry::sharedRegistry(); }
    // Reads the tag from the file again, so it shows what was written and not what the row holds.
    QString fileTitle() const { return HVXTag::tagAtPath(m_song->path(), true)->title(); }

    std::shared_ptr<HVXDatabase> m_database;
    std::shared_ptr<HVXDataSong> m_song;
    std::shared_ptr<TagEditingFile> m_row;
    HVXNotificationObserver m_saving;
    HVXNotificationObserver m_reverting;
    std::unique_ptr<HVXController> m_controller;
    int m_terminations = 0;
};

// The reply is Later because the sheet needs an answer first; saveTagsAndQuit then saves through
// the hook and the observer and calls the terminator once.
TEST_F(QuitWithTagEditsTest, SaveThenQuitWritesTheEdits) {
    EXPECT_EQ(m_controller->applicationShouldTerminate(), HVXController::TerminateReply::Later);
    ASSERT_EQ(m_controller->quitSheetKind(), HVXController::QuitSheet::UnsavedEdits);
    EXPECT_TRUE(m_controller->quitSheet()->findChild<QLabel*>("message")->text().contains(
        QStringLiteral("unsaved changes")));
    m_controller->saveTagsAndQuit();
    EXPECT_EQ(m_terminations, 1);
    EXPECT_EQ(fileTitle(), QStringLiteral("After"));
    EXPECT_FALSE(m_row->hasChanges());
    EXPECT_FALSE(registry().hasChanges());
}

// From the unsaved-edits sheet, quitApplication drops the edits: the reverting observer puts
// Before back into the row, and the file keeps its title.
TEST_F(QuitWithTagEditsTest, DiscardThenQuitKeepsTheFile) {
    EXPECT_EQ(m_controller->applicationShouldTerminate(), HVXController::TerminateReply::Later);
    ASSERT_EQ(m_controller->quitSheetKind(), HVXController::QuitSheet::UnsavedEdits);
    m_controller->quitApplication();
    EXPECT_EQ(m_terminations, 1);
    EXPECT_EQ(fileTitle(), QStringLiteral("Before"));
    EXPECT_EQ(*m_row->title()->value().text(), QStringLiteral("Before"));
    EXPECT_FALSE(m_row->hasChanges());
    EXPECT_FALSE(registry().hasChanges());
}

// Cancel, and Escape, leave the user in the tag editor with the edits kept and nothing saved.
TEST_F(QuitWithTagEditsTest, PanelSwitchCanBeCancelled) {
    // The question is asked on leaving the tag panel, so that panel has to be showing first.
    m_controller->showTagCleanupPanel();
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        m_row->title()->setValue(TagEditingValue::text(QStringLiteral("After")));
        registry().setHasChanges(true);
        bool answered = false;
        // Queued before the call below, because showCollectionsPanel does not return until the
        // sheet is answered; the timer fires while that call is still waiting.
        QTimer::singleShot(0, [&] {
            auto* sheet = m_controller->window()->findChild<QDialog*>("tagChangeSheet");
            ASSERT_TRUE(sheet);
            for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
                // The Escape pass looks for the Cancel button too, so answered also proves that
                // the sheet offers one.
                if (button->text() != QLatin1String("Cancel")) continue;
                answered = true;
                if (escape)
                    QTest::keyClick(sheet, Qt::Key_Escape);
                else
                    QTest::mouseClick(button, Qt::LeftButton);
            }
        });
        m_controller->showCollectionsPanel();
        EXPECT_TRUE(answered);
        EXPECT_TRUE(m_controller->tagPanelIsVisible());
        EXPECT_TRUE(m_row->hasChanges());
        EXPECT_TRUE(registry().hasChanges());
        EXPECT_EQ(fileTitle(), QStringLiteral("Before"));
    }
}

TEST_F(QuitWithTagEditsTest, PanelSwitchAsksToSaveOrUndo) {
    // The order matters: undoing first leaves Before in the file, and saving then writes After.
    // The other way round, the undo pass would find After as the original.
    const struct {
        const char* button;
        bool dark;
        const char* fileTitle;
    } rows[] = {
        {"Undo Changes", false, "Before"},
        {"Save", true, "After"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        m_row->title()->setValue(TagEditingValue::text(QStringLiteral("After")));
        registry().setHasChanges(true);
        m_controller->updateAppearance(row.dark);
        bool answered = false;
        QTimer::singleShot(0, [&] {
            auto* sheet = m_controller->window()->findChild<QDialog*>("tagChangeSheet");
            ASSERT_TRUE(sheet);
            // Taken before the click, which closes the sheet.
            HVXSaveScreenshot(
                *sheet, QStringLiteral("tag-change-sheet-%1").arg(row.dark ? "dark" : "light"));
            for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
                if (button->text() != QLatin1String(row.button)) continue;
                answered = true;
                QTest::mouseClick(button, Qt::LeftButton);
            }
        });
        m_controller->checkForUnsavedTagChanges();
        EXPECT_TRUE(answered);
        EXPECT_EQ(fileTitle(), QLatin1String(row.fileTitle));
        EXPECT_FALSE(m_row->hasChanges());
        EXPECT_FALSE(registry().hasChanges());
    }
    m_controller->checkForUnsavedTagChanges();  // nothing pending: no sheet, returns at once
    // Answering this question saves or reverts but does not quit.
    EXPECT_EQ(m_terminations, 0);
}

}  // namespace
