// The row drag button: clicks run its action, drags drag the row it sits in.
#include <QApplication>
#include <QTest>

#include "Harmovexia/library/views/HVXRowDragButton.h"
#include "SongTableTestSupport.h"

namespace {

// These tests press, move and release the mouse on a button that sits inside a table row, and
// check whether that counts as a click or as a drag of the row. The button is the widget of row 1
// in a table of three rows, and a drag that starts on it has to end in the table's startDrag().
// The override records the selected rows and does not call the base class, so no real drag loop
// starts and blocks the test.
class DraggingTable : public SongTestTable {
public:
    int drags = 0;
    QList<int> draggedRows;

protected:
    void startDrag(Qt::DropActions) override {
        ++drags;
        for (const QModelIndex& index : selectionModel()->selectedRows())
            draggedRows.append(index.row());
    }
};

class HVXRowDragButtonTest : public SongTableTest {
protected:
    void SetUp() override {
        SongTableTest::SetUp();
        QList<SongTableObject> objects;
        for (int row = 0; row < 3; ++row)
            objects.append(object(song(QStringLiteral("Row %1").arg(row), QString(), 0)));
        m_table.songModel().setObjects(objects);
        m_table.setDragEnabled(true);
        m_table.resize(700, 200);
        m_button = new HVXRowDragButton;
        // The index is valid only once the model has its rows, so the objects are set first. The
        // view owns the widget from here on, which is why nothing deletes m_button.
        m_table.setIndexWidget(m_table.model()->index(1, SongTestTableModel::Title), m_button);
        m_table.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_table));
        m_table.clearSelection();
    }
    QPoint centre() const { return m_button->rect().center(); }

    DraggingTable m_table;
    HVXRowDragButton* m_button;
};

}  // namespace

TEST_F(HVXRowDragButtonTest, AClickReleasedInsideRunsTheAction) {
    int clicks = 0;
    m_button->setAction([&] { ++clicks; });
    QTest::mousePress(m_button, Qt::LeftButton, {}, centre());
    // The button is half transparent while held, and the press alone must not select the row under
    // it.
    EXPECT_DOUBLE_EQ(m_button->alpha(), 0.5);
    EXPECT_FALSE(m_table.selectionModel()->hasSelection());
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, centre());
    EXPECT_EQ(clicks, 1);
    EXPECT_DOUBLE_EQ(m_button->alpha(), 1.0);

    QTest::mousePress(m_button, Qt::LeftButton, {}, centre());
    // Released 5 pixels past the right edge, the press is abandoned: clicks stays at the 1 from
    // the first round.
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, QPoint(m_button->width() + 5, 2));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(m_table.drags, 0);
}

TEST_F(HVXRowDragButtonTest, ADragStartingOnTheButtonDragsItsRow) {
    for (bool withAction : {true, false}) {
        SCOPED_TRACE(withAction);
        int clicks = 0;
        m_button->setAction(withAction ? HVXRowDragButton::Action([&] { ++clicks; })
                                       : HVXRowDragButton::Action());
        m_table.clearSelection();
        m_table.drags = 0;
        m_table.draggedRows.clear();
        QTest::mousePress(m_button, Qt::LeftButton, {}, centre());
        // The moves go 10, 20, 30 and 40 pixels from the centre. Several of them lie beyond the
        // distance that starts a drag, yet together they must start just one.
        for (int step = 1; step <= 4; ++step) {
            // Each move names no button as its cause but reports the left one as held, as Qt does
            // for a move during a press.
            QMouseEvent move(QEvent::MouseMove, centre() + QPoint(step * 10, 0),
                             m_button->mapToGlobal(centre() + QPoint(step * 10, 0)), Qt::NoButton,
                             Qt::LeftButton, {});
            QApplication::sendEvent(m_button, &move);
        }
        // This release is inside the button, where it would run the action had no drag begun.
        QTest::mouseRelease(m_button, Qt::LeftButton, {}, centre());
        EXPECT_EQ(m_table.drags, 1);
        EXPECT_EQ(m_table.draggedRows, QList<int>{1});
        EXPECT_EQ(clicks, 0);
    }
}
