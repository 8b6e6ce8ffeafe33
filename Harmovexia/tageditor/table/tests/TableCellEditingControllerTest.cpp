/*
 * Checks when closing a cell editor marks the tag changes as unsaved and sends a change notice.
 * The fixture walks through the item delegate's steps by hand: create the editor, load it,
 * optionally write the text to the model, then tell the editing controller that editing ended.
 * What counts at that moment is whether the cell's wrapper is changed, not whether this editor
 * changed it. The change registry is shared between tests, so its flag is reset before an edit is
 * judged.
 */
#include <gtest/gtest.h>

#include "Harmovexia/tageditor/table/RegionSelectableTableItemDelegate.h"
#include "Harmovexia/tageditor/table/TableCellEditingController.h"
#include "TagTableTestSupport.h"

namespace {

class TableCellEditingControllerTest : public TagTableTest {
protected:
    // Opens the delegate's editor on the cell, types text when given, and closes it.
    void editCell(int column, int row, const std::optional<QString>& typed) {
        RegionSelectableTableItemDelegate& delegate = m_table->regionDelegate();
        const QModelIndex index = m_model.index(row, column);
        QStyleOptionViewItem option;
        option.rect = m_table->visualRect(index);
        // No view opened this editor, so the unique_ptr owns it. It must outlive the controller
        // call below, which is handed the raw pointer.
        std::unique_ptr<QWidget> editor(delegate.createEditor(viewport(), option, index));
        // A failed assertion here leaves this helper but not the calling test, which then goes on
        // to its own checks.
        ASSERT_NE(editor, nullptr);
        delegate.setEditorData(editor.get(), index);
        // Without text the model is not written, as when an editor is closed untouched.
        if (typed) {
            static_cast<QLineEdit*>(editor.get())->setText(*typed);
            delegate.setModelData(editor.get(), &m_model, index);
        }
        m_controller.controlTextDidEndEditing(editor.get());
    }

    TableCellEditingController m_controller;
};

TEST_F(TableCellEditingControllerTest, ReportsOnlyCellsWhoseWrapperIsChanged) {
    // Typing "Artist 3" over the same value from the file still counts as a change, since the
    // wrapper has been set. An untouched title is reported if it was changed earlier, and text
    // typed into the path column is not reported.
    const struct {
        const char* name;
        int column;
        std::optional<QString> typed;
        bool changedBefore;
        bool reported;
    } cases[] = {
        {"typed", kArtist, QStringLiteral("Someone"), false, true},
        {"the value read from the file", kArtist, QStringLiteral("Artist 3"), false, true},
        {"closed without typing, changed earlier", kTitle, std::nullopt, true, true},
        {"closed without typing after a save", kTitle, std::nullopt, false, false},
        {"path", 0, QStringLiteral("/elsewhere"), false, false},
    };
    for (const auto& edit : cases) {
        SCOPED_TRACE(edit.name);
        showSongs(5);
        showTable();
        m_controller.setTableView(m_table.get());
        // Reset after the songs and the table are set up, so what is found after the edit comes
        // from this case alone.
        ChangeRegistry::sharedRegistry().setHasChanges(false);
        m_notices.clear();
        if (edit.changedBefore) row(3)->title()->setValue(TagEditingValue::text("Earlier"));
        editCell(edit.column, 3, edit.typed);
        EXPECT_EQ(ChangeRegistry::sharedRegistry().hasChanges(), edit.reported);
        ASSERT_EQ(m_notices.size(), edit.reported ? 1 : 0);
        if (!edit.reported) continue;
        EXPECT_EQ(m_notices[0].object, row(3).get());
        EXPECT_EQ(m_notices[0].properties, QStringList{m_model.columnIdentifier(edit.column)});
        EXPECT_EQ(m_notices[0].row, 3);
    }
}

TEST_F(TableCellEditingControllerTest, AnEditorOutsideTheTableReportsNothing) {
    showSongs(5);
    showTable();
    // The title is changed beforehand because closing an editor on a changed cell is otherwise
    // reported even without typing; silence below is then due to the missing table, not to an
    // unchanged cell.
    row(2)->title()->setValue(TagEditingValue::text("Changed"));
    QLineEdit stranger;
    m_controller.controlTextDidEndEditing(&stranger);
    m_controller.setTableView(nullptr);
    editCell(kTitle, 2, std::nullopt);
    EXPECT_TRUE(m_notices.isEmpty());
    EXPECT_FALSE(ChangeRegistry::sharedRegistry().hasChanges());
}

}  // namespace
