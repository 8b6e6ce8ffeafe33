// The themed table's selection worked with real clicks, drags and keys beside a plain Qt table
// doing the same: after each gesture both hold the same rows and current row, and the themed
// table paints exactly its selected rows highlighted. The themed table runs over a plain model
// and over an array controller's model (whose controller takes every change back).
#include <QApplication>
#include <QHBoxLayout>
#include <QTableView>
#include <QTest>
#include <functional>
#include <memory>

#include "HVXTableTestSupport.h"
#include "Harmovexia/theme/tables/HVXThemeTableView.h"
#include "platform/arraycontroller/HVXArrayTableModel.h"

namespace {

// Both tables and the selection loops use this count, so the row numbers in the gestures below
// must stay under it.
constexpr int kRows = 30;

// A gesture made on a table, given where each row shows in it.
using Gesture = std::function<void(QAbstractItemView& table, const std::function<QPoint(int)>& at)>;

// Returns the click instead of making it. The arguments are captured by value, because the gesture
// is stored in the table of cases and runs later, once on each table.
Gesture click(int row, Qt::KeyboardModifiers modifiers = {}) {
    return [=](QAbstractItemView& table, const auto& at) {
        QTest::mouseClick(table.viewport(), Qt::LeftButton, modifiers, at(row));
    };
}
// Leaves the button down, so the selection can be compared between a press and its release. A
// release() has to follow in the same case, or the next gesture starts with the button held.
Gesture press(int row, Qt::KeyboardModifiers modifiers = {}) {
    return [=](QAbstractItemView& table, const auto& at) {
        QTest::mousePress(table.viewport(), Qt::LeftButton, modifiers, at(row));
    };
}
Gesture release(int row, Qt::KeyboardModifiers modifiers = {}) {
    return [=](QAbstractItemView& table, const auto& at) {
        QTest::mouseRelease(table.viewport(), Qt::LeftButton, modifiers, at(row));
    };
}
// Pressed on one row, moved over the rows to another and released there.
Gesture drag(int from, int to, Qt::KeyboardModifiers modifiers = {}) {
    return [=](QAbstractItemView& table, const auto& at) {
        QTest::mousePress(table.viewport(), Qt::LeftButton, modifiers, at(from));
        for (int row = from; row != to;) {
            // Steps one row at a time in either direction, so the table sees each row between:
            // drag(14, 11) moves over 13, 12 and 11. Equal rows would give no move at all.
            row += to > from ? 1 : -1;
            // The move names no button as its cause but lists the left one as held; without that
            // the view would take it for plain hovering. The point is asked for again at each
            // step, so it follows the list if it scrolls.
            QMouseEvent move(QEvent::MouseMove, at(row), table.viewport()->mapToGlobal(at(row)),
                             Qt::NoButton, Qt::LeftButton, modifiers);
            QApplication::sendEvent(table.viewport(), &move);
        }
        QTest::mouseRelease(table.viewport(), Qt::LeftButton, modifiers, at(to));
    };
}
// Keys go to the table itself, which holds the focus, while the mouse gestures above go to its
// viewport, where Qt delivers them. The position function is not needed here.
Gesture key(Qt::Key pressed, Qt::KeyboardModifiers modifiers = {}) {
    return
        [=](QAbstractItemView& table, const auto&) { QTest::keyClick(&table, pressed, modifiers); };
}

// One run of gestures under one selection mode. The steps build on each other, so adding, removing
// or reordering one changes what the later steps start from.
struct Case {
    const char* name;
    QAbstractItemView::SelectionMode mode;
    // With dragging on, a press on a selected row may be the start of moving the rows, so the
    // selection change can have to wait for the release. The case for this splits its clicks into
    // press and release and is checked after each half.
    bool dragEnabled;
    QList<std::pair<const char*, Gesture>> gestures;
};

// No expected rows are written here, since the plain Qt table supplies them at each step. The
// first case, for example, clicks 2, shift-clicks 6 and control-clicks 4, which leaves 2, 3, 5 and
// 6 selected.
const Case kCases[] = {
    {"clicks with Shift and Control",
     QAbstractItemView::ExtendedSelection,
     false,
     {{"click", click(2)},
      {"shift-click", click(6, Qt::ShiftModifier)},
      {"control-click inside", click(4, Qt::ControlModifier)},
      {"control-click outside", click(9, Qt::ControlModifier)},
      {"shift-click from there", click(12, Qt::ShiftModifier)},
      {"shift-click back", click(7, Qt::ShiftModifier)},
      {"press on a selected row", press(10)},
      {"its release", release(10)},
      {"control-click the one row", click(10, Qt::ControlModifier)},
      {"control-click an empty table", click(3, Qt::ControlModifier)}}},
    {"keys move and extend",
     QAbstractItemView::ExtendedSelection,
     false,
     {{"click", click(3)},
      {"shift-down", key(Qt::Key_Down, Qt::ShiftModifier)},
      {"shift-down again", key(Qt::Key_Down, Qt::ShiftModifier)},
      {"shift-up", key(Qt::Key_Up, Qt::ShiftModifier)},
      {"control-space takes the current row away", key(Qt::Key_Space, Qt::ControlModifier)},
      {"control-space adds it", key(Qt::Key_Space, Qt::ControlModifier)},
      {"down", key(Qt::Key_Down)},
      {"shift-down", key(Qt::Key_Down, Qt::ShiftModifier)},
      {"select all", key(Qt::Key_A, Qt::ControlModifier)},
      {"up", key(Qt::Key_Up)},
      {"shift-up", key(Qt::Key_Up, Qt::ShiftModifier)}}},
    {"drags select, and with Control deselect",
     QAbstractItemView::ExtendedSelection,
     false,
     {{"drag down", drag(2, 9)},
      {"drag back up", drag(14, 11)},
      {"control-drag over selected rows", drag(4, 7, Qt::ControlModifier)},
      {"control-drag over unselected rows", drag(16, 19, Qt::ControlModifier)},
      {"shift-drag", drag(20, 24, Qt::ShiftModifier)}}},
    {"with dragging on, a press on a selected row waits for its release",
     QAbstractItemView::ExtendedSelection,
     true,
     {{"click", click(2)},
      {"shift-click", click(7, Qt::ShiftModifier)},
      {"control-press on a selected row", press(4, Qt::ControlModifier)},
      {"its release", release(4, Qt::ControlModifier)},
      {"control-press on another", press(9, Qt::ControlModifier)},
      {"its release", release(9, Qt::ControlModifier)},
      {"press on a selected row", press(6)},
      {"its release", release(6)}}},
    {"single selection",
     QAbstractItemView::SingleSelection,
     false,
     {{"click", click(3)},
      {"press on it again", click(3)},
      {"control-click it", click(3, Qt::ControlModifier)},
      {"click another", click(5)},
      {"shift-click", click(8, Qt::ShiftModifier)},
      {"down", key(Qt::Key_Down)}}},
};

enum class ThemedModel { Plain, ArrayController };

class HVXThemeTableSelectionTest : public HVXTableTest,
                                   public ::testing::WithParamInterface<ThemedModel> {
protected:
    // Gives the themed table its model according to the parameter, and the reference table the
    // standard rows in both runs. The two then share one window, so they get the same focus and
    // activation.
    void SetUp() override {
        HVXTableTest::SetUp();
        m_reference = HVXSongRows(kRows);
        if (GetParam() == ThemedModel::Plain) {
            m_plain = HVXSongRows(kRows);
            m_themed->setModel(m_plain.get());
        } else {
            QList<HVXArrayController::Object> songs;
            for (int row = 0; row < kRows; ++row) {
                songs.append(std::make_shared<QObject>());
                songs.last()->setObjectName(QStringLiteral("Song number %1").arg(row));
            }
            m_controller.setContent(songs);
            // The model keeps a pointer to the controller. The controller is declared first among
            // the members, so it is destroyed after the model.
            m_array = std::make_unique<HVXArrayTableModel>(
                &m_controller, QList<HVXArrayTableColumn>{
                                   {QStringLiteral("Title"), QStringLiteral("objectName")}});
            m_themed->setModel(m_array.get());
            // This must come after setModel, because a view gets a new selection model whenever
            // its model is set. Sharing the array model's selection model is what ties the table's
            // selection to the controller's.
            m_themed->setSelectionModel(m_array->selectionModel());
            // The reference's rows cannot be dragged either.
            for (int row = 0; row < kRows; ++row) {
                for (int column = 0; column < m_reference->columnCount(); ++column)
                    m_reference->item(row, column)->setDragEnabled(false);
            }
        }
        m_plainTable->setModel(m_reference.get());
        // A QTableView selects single cells by default; whole rows are needed for the comparison
        // with the themed table.
        m_plainTable->setSelectionBehavior(QAbstractItemView::SelectRows);
        auto* layout = new QHBoxLayout(&m_window);
        layout->addWidget(m_themed);
        layout->addWidget(m_plainTable);
        m_window.resize(900, 700);
        m_window.show();
        m_window.activateWindow();
        // Key events and focus depend on an active window. If activation fails, this ASSERT ends
        // the set-up and the test body does not run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    }

    static QList<int> selectedRows(const QItemSelectionModel& selection) {
        QList<int> rows;
        // isRowSelected asks for the row in all its columns, so a row selected in part does not
        // count. Walking upwards gives a sorted list that can be compared directly.
        for (int row = 0; row < kRows; ++row) {
            if (selection.isRowSelected(row)) rows.append(row);
        }
        return rows;
    }
    static QPoint rowPoint(QAbstractItemView& table, int row) {
        // A point in the viewport's coordinates, worked out from the present scroll position, so
        // callers must ask again after each scroll.
        return table.visualRect(table.model()->index(row, 0)).center();
    }

    // Whether the rows on screen show highlighted exactly where they are selected.
    ::testing::AssertionResult paintsItsSelection() {
        const QImage shown = HVXGrabImage(*m_themed->viewport());
        // Near the right edge, away from the titles, so the pixel shows the row's background and
        // not a letter.
        const int x = m_themed->viewport()->width() - 20;
        // Begins at the topmost visible row and stops at the first row whose middle lies below the
        // image. rowAt gives -1 when there are no rows, and then there is nothing to check.
        for (int row = m_themed->rowAt(0); row >= 0 && row < kRows; ++row) {
            const int y = m_themed->rowViewportPosition(row) + HVXThemeTableView::kRowHeight / 2;
            if (y >= shown.height()) break;
            const bool white = HVX8ColorNear(shown.pixelColor(x, y), Qt::white);
            // A selected row must not be white and an unselected one must be, so equal answers
            // mean a wrong row. Asking just for white or not lets the same check serve the focused
            // and the unfocused highlight colour.
            if (white == m_themed->isRowSelected(row))
                return ::testing::AssertionFailure() << "row " << row << " shows wrongly";
        }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<QStandardItemModel> m_reference;
    std::unique_ptr<QStandardItemModel> m_plain;
    HVXArrayController m_controller;
    std::unique_ptr<HVXArrayTableModel> m_array;
    QWidget m_window;
    // The window's layout makes the window the parent of both tables, and it deletes them. The
    // window is declared after the models, so the tables go while their models still exist.
    HVXThemeTableView* m_themed = new HVXThemeTableView;
    QTableView* m_plainTable = new QTableView;
};

TEST_P(HVXThemeTableSelectionTest, SelectsAsAQtTableDoes) {
    for (const Case& each : kCases) {
        SCOPED_TRACE(each.name);
        // Both selections are emptied before the mode changes, so rows left from an extended
        // selection cannot reach the single-selection case.
        m_themed->clearSelection();
        m_plainTable->clearSelection();
        for (QAbstractItemView* table : {static_cast<QAbstractItemView*>(m_themed),
                                         static_cast<QAbstractItemView*>(m_plainTable)}) {
            table->setSelectionMode(each.mode);
            table->setDragEnabled(each.dragEnabled);
            table->scrollToTop();
        }
        for (const auto& [name, gesture] : each.gestures) {
            SCOPED_TRACE(name);
            for (QAbstractItemView* table : {static_cast<QAbstractItemView*>(m_themed),
                                             static_cast<QAbstractItemView*>(m_plainTable)}) {
                // The two tables share one focus, so each takes it just before its gesture. The
                // plain table goes second and keeps it, which means the themed rows are then
                // painted in their unfocused colour.
                table->setFocus();
                gesture(*table, [table](int row) { return rowPoint(*table, row); });
            }
            const QList<int> expected = selectedRows(*m_plainTable->selectionModel());
            EXPECT_EQ(m_themed->selectionModel()->selectedRanges().rows(), expected);
            EXPECT_EQ(m_themed->currentIndex().row(), m_plainTable->currentIndex().row());
            // The controller must have followed the gesture too, and not just the selection model
            // it shares with the view.
            if (GetParam() == ThemedModel::ArrayController) {
                EXPECT_EQ(m_controller.selectionIndexes(), expected);
            }
            EXPECT_TRUE(paintsItsSelection());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, HVXThemeTableSelectionTest,
                         ::testing::Values(ThemedModel::Plain, ThemedModel::ArrayController));

}  // namespace
