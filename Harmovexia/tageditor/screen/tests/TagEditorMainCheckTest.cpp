// The tag editor as a new user meets it: a cell edited by double-click and typing, its text in
// sight in both looks, undone and redone, saved from the toolbar; the toolbar names the shown
// collection, and the path column keeps the file's name in sight.
#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/HVXDataSongTagEditingFile.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/screen/TagCleanupViewController.h"
#include "Harmovexia/tageditor/screen/TagEditingToolbar.h"
#include "Harmovexia/tageditor/table/TagEditingTableModel.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "Harmovexia/theme/HVXApplicationPalette.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/hvx8/TagEditingButton.h"
#include "Harmovexia/theme/tests/HVXBothLooks.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTestSupport.h"
#include "tests/support/HVXTextContrast.h"

namespace {

using PropertyID = TagEditingPropertyID;

// Reads the title back from disk through TagLib, past the model, so it shows what a save really
// wrote. An unreadable file gives a marker that equals no expected title, so the comparison fails
// visibly.
QString fileTitle(const QString& file) {
    TagLib::FileRef ref(QFile::encodeName(file).constData());
    if (ref.isNull()) return QStringLiteral("<unreadable>");
    return QString::fromStdString(ref.file()->properties()["TITLE"].toString().to8Bit(true));
}

// Shows the real screen in a window over a library of three tagged MP3 files, Track 0 to Track 2.
// The tests address rows by number and rely on row N holding Track N.
class TagEditorMainCheck : public HVXTemporaryFolderTest {
protected:
    static void SetUpTestSuite() {
        // A function-local static is initialised once per process, so the fonts are not registered
        // again if the suite is set up a second time.
        static const bool registered = [] {
            HVXFonts::shared().registerFolder(QStringLiteral(HVX_FONTS_FOLDER));
            return true;
        }();
        (void)registered;
    }
    void SetUp() override {
        // The registry is shared by the whole process; a change left by an earlier test would
        // start this one with something to save.
        ChangeRegistry::sharedRegistry().setHasChanges(false);
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
        QList<std::shared_ptr<QObject>> songs;
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("a folder with a rather long name"))));
        for (int index = 0; index < 3; ++index) {
            const QString file = HVXWriteTaggedFile(
                path(QStringLiteral("a folder with a rather long name/Track %1.mp3").arg(index)),
                HVXFixtureFormat::Mp3Cbr, QStringLiteral("Track %1").arg(index));
            ASSERT_FALSE(file.isEmpty());
            m_paths.append(file);
            auto song = m_database->newLibrarySong();
            song->setPath(file);
            auto row = HVXDataSongTagEditing::tagEditingFile(*song);
            // The tag item may not be there as soon as the row is returned, so each song waits for
            // its own before the table gets to list it.
            ASSERT_TRUE(HVXRunUntil([&] { return row->tagItem() != nullptr; }));
            songs.append(song);
        }
        m_collections.setContent({m_database->libraryCollection()});
        // Index 0 is the library collection, the only content so far, and the one whose name the
        // toolbar is expected to show.
        m_collections.setSelectionIndexes({0});
        screen = std::make_unique<TagCleanupViewController>();
        screen->setCollectionsController(&m_collections);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen->view());
        window.resize(1000, 560);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The songs go in after the window is exposed, and the row count is awaited, so a test
        // body starts with all three rows in place.
        screen->songsController().setContent(songs);
        ASSERT_TRUE(HVXRunUntil([&] { return model().rowCount() == 3; }));
    }
    void TearDown() override {
        // An assertion that fails inside a loop over the looks leaves the test in the dark one, so
        // the light look is put back here too.
        HVXSetLookForTest(false);
        ChangeRegistry::sharedRegistry().setHasChanges(false);
    }

    RegionSelectableTableView& table() const { return *screen->tableViewController().tableView(); }
    TagEditingTableModel& model() const { return *screen->tableViewController().tableModel(); }
    // Looks the column up by identifier, so the tests do not depend on the order of the columns.
    QModelIndex cell(int row, PropertyID property) const {
        return model().index(row, model().columnOfIdentifier(property.rawValue()));
    }
    // Reads the value staged in the model, which can differ from the file until a save; compare
    // fileTitle. A row without a title wrapper or text gives an empty string.
    QString titleOf(int row) const {
        const auto wrapper = model().fileAt(row)->wrapper(PropertyID::Title);
        return wrapper && wrapper->value().text() ? *wrapper->value().text() : QString();
    }
    // Double-clicks the cell and waits for its editor.
    QLineEdit* editCell(const QModelIndex& index) {
        // The rect of a cell scrolled out of sight lies outside the viewport, where a click would
        // miss it.
        table().scrollTo(index);
        const QPoint centre = table().visualRect(index).center();
        // A double-click's two presses and releases: the second press finds the cell selected
        // (the table answers a double-click event as a press) and its release opens the editor.
        QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, centre);
        QLineEdit* editor = nullptr;
        // Only a visible line edit counts, which passes over one that is hidden after an earlier
        // edit. If none appears in time the result stays null, so callers assert on it.
        HVXRunUntil([&] {
            for (QLineEdit* each : table().viewport()->findChildren<QLineEdit*>())
                if (each->isVisible()) editor = each;
            return editor != nullptr;
        });
        return editor;
    }

    // Members are destroyed in reverse order: the screen goes before the collections controller it
    // was given and before the window that shows its view.
    HVXApplicationPalette palette;
    QWidget window;
    HVXArrayController m_collections;
    std::unique_ptr<TagCleanupViewController> screen;
    std::shared_ptr<HVXDatabase> m_database;
    QStringList m_paths;
};

}  // namespace

TEST_F(TagEditorMainCheck, TypedTextShowsUndoesRedoesAndSavesFromTheToolbar) {
    TagEditingToolbar& toolbar = *screen->toolbar();
    EXPECT_EQ(toolbar.collectionLabel().text(), m_database->libraryCollection()->name());
    EXPECT_FALSE(toolbar.collectionLabel().text().isEmpty());
    EXPECT_FALSE(toolbar.saveButton().isEnabled()) << "nothing to save yet";
    EXPECT_FALSE(toolbar.revertButton().isEnabled());

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        HVXSetLookForTest(dark);
        // Each look edits its own row, light row 0 and then dark row 1, which leaves two undo
        // steps in a known order.
        const int row = dark ? 1 : 0;
        QLineEdit* editor = editCell(cell(row, PropertyID::Title));
        ASSERT_TRUE(editor);
        // With all text selected, the typing replaces "Track 0" instead of adding to it.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Space"));
        // End has to act inside the editor: if the key went to the table instead, the X might not
        // land after "Space".
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, QStringLiteral("X"));
        EXPECT_EQ(editor->text(), QStringLiteral("SpaceX"));
        const QImage typed = editor->grab().toImage();
        EXPECT_GE(HVXTextContrastIn(typed, typed.rect()), 4.5) << "the typed text is in sight";
        HVXSaveScreenshot(window, dark ? QStringLiteral("tag-editor-editing-dark")
                                       : QStringLiteral("tag-editor-editing-light"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The commit is awaited through the model, so the next pass and the undo checks start from
        // a staged title.
        ASSERT_TRUE(HVXRunUntil([&] { return titleOf(row) == QStringLiteral("SpaceX"); }));
    }
    HVXSetLookForTest(false);
    EXPECT_TRUE(toolbar.saveButton().isEnabled());
    EXPECT_TRUE(toolbar.revertButton().isEnabled());

    HVXUndoManager& undo = screen->tableViewController().undoManager();
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(titleOf(1), QStringLiteral("Track 1")) << "the newest edit goes first";
    EXPECT_EQ(titleOf(0), QStringLiteral("SpaceX"));
    undo.redo();
    EXPECT_EQ(titleOf(1), QStringLiteral("SpaceX"));
    // Takes the redone edit back again, so that the save meets one staged title, row 0, and one
    // that was undone, row 1. The two files checked below must therefore differ: "SpaceX" and
    // "Track 1".
    undo.undo();

    QTest::mouseClick(&toolbar.saveButton(), Qt::LeftButton);
    // The files are read only once the registry has stopped saving; an earlier read could still
    // find the old title.
    ASSERT_TRUE(HVXRunUntil([] { return !ChangeRegistry::sharedRegistry().isSaving(); }));
    EXPECT_EQ(fileTitle(m_paths[0]), QStringLiteral("SpaceX"));
    EXPECT_EQ(fileTitle(m_paths[1]), QStringLiteral("Track 1"));
    EXPECT_FALSE(undo.canUndo()) << "a save ends the steps";
    EXPECT_TRUE(HVXRunUntil([&] { return !toolbar.saveButton().isEnabled(); }));

    // Revert drops what is staged.
    QLineEdit* editor = editCell(cell(2, PropertyID::Title));
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Dropped"));
    QTest::keyClick(editor, Qt::Key_Return);
    // A click on a disabled button does nothing, so the test waits until the staged edit has
    // enabled Revert.
    ASSERT_TRUE(HVXRunUntil([&] { return toolbar.revertButton().isEnabled(); }));
    QTest::mouseClick(&toolbar.revertButton(), Qt::LeftButton);
    EXPECT_EQ(titleOf(2), QStringLiteral("Track 2"));
    // The file must still hold its first title, as the dropped text was never saved.
    EXPECT_EQ(fileTitle(m_paths[2]), QStringLiteral("Track 2"));
}

// Every text reads at 4.5:1, and a cell with an unsaved edit stands out of its row: its tint, and
// its corner mark at 1.5:1 or more.
TEST_F(TagEditorMainCheck, EveryTextReadsInBothLooksAndEditedCellsStandOut) {
    const int column = model().columnOfIdentifier(TagEditingTableModel::kPathIdentifier);
    ASSERT_GE(column, 0);
    // Narrow on purpose: the long folder name leaves no room for the full path, so the contrast
    // check also covers a path cell that is short of space.
    table().setColumnWidth(column, 160);
    QLineEdit* editor = editCell(cell(1, PropertyID::Title));
    ASSERT_TRUE(editor);
    // End clears any selection and puts the cursor last, so the text is appended: "Track 1"
    // becomes "Track 1 (Edit)".
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral(" (Edit)"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(HVXRunUntil([&] { return titleOf(1) == QStringLiteral("Track 1 (Edit)"); }, 10000))
        << titleOf(1).toStdString();
    // Moves the selection to row 2, so that selection colours do not cover the title cells of rows
    // 0 and 1 compared below.
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {},
                      table().visualRect(cell(2, PropertyID::Genre)).center());

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        HVXSetLookForTest(dark);
        // Lets pending events from the change of look run before the window is captured.
        QCoreApplication::processEvents();
        HVXSaveScreenshot(
            window, dark ? QStringLiteral("tag-editor-dark") : QStringLiteral("tag-editor-light"));
        const QStringList low = HVXLowContrastRuns(window);
        EXPECT_TRUE(low.isEmpty()) << low.join('\n').toStdString();
        const QImage shown = table().viewport()->grab().toImage();
        const QRect edited = table().visualRect(cell(1, PropertyID::Title));
        const QRect plain = table().visualRect(cell(0, PropertyID::Title));
        // visualRect and the grabbed image share the viewport's origin, so a cell's offset can be
        // used as a pixel position, given one image pixel per logical pixel.
        const auto colourAt = [&](const QRect& rect, int x, int y) {
            return QColor(shown.pixel(rect.left() + x, rect.top() + y));
        };
        // A point near the lower left corner of the unedited cell, clear of its text, stands for
        // the plain row colour.
        const QColor row = colourAt(plain, 4, plain.height() - 4);
        EXPECT_GE(HVXContrastRatio(colourAt(edited, 2, 3), row), 1.5) << "the corner mark";
        // The opposite corner from the mark, so this sample sees the tint alone.
        EXPECT_GT(HVXContrastRatio(colourAt(edited, edited.width() - 4, edited.height() - 4), row),
                  1.15)
            << "the tint";
    }
}

// The toolbar names the collection the table lists and follows its renames; a collection that is
// no longer selected changes the name no more.
TEST_F(TagEditorMainCheck, TheToolbarFollowsARenameOfTheListedCollection) {
    QLabel& label = screen->toolbar()->collectionLabel();
    const auto set = m_database->newCollection();
    set->setName(QStringLiteral("Friday"));
    m_collections.setContent({m_database->libraryCollection(), set});
    // Index 1 is the new collection, as the content lists the library first.
    m_collections.setSelectionIndexes({1});
    EXPECT_EQ(label.text(), QStringLiteral("Friday"));
    // The selection stays as it is here, so only the rename itself can update the label.
    set->setName(QStringLiteral("Friday Peak Time"));
    EXPECT_EQ(label.text(), QStringLiteral("Friday Peak Time"));

    m_collections.setSelectionIndexes({0});
    const QString library = m_database->libraryCollection()->name();
    EXPECT_EQ(label.text(), library);
    // The label must have let go of the earlier collection; if it still followed it, "Saturday"
    // would replace the library's name.
    set->setName(QStringLiteral("Saturday"));
    EXPECT_EQ(label.text(), library);
}
