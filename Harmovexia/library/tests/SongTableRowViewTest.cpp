// The song table's rows: the separator above each row, the selection colour by focus, and the
// selected state handed to the cells.
#include <QApplication>

#include "Harmovexia/library/views/SongTableCellView.h"
#include "Harmovexia/library/views/SongTableItemDelegate.h"
#include "Harmovexia/library/views/SongTableRowView.h"
#include "Harmovexia/theme/HVXColors.h"
#include "SongTableTestSupport.h"

namespace {

// color composed over the background.
QColor over(const QColor& color, const QColor& background) {
    // Each channel is color * a + background * (1 - a): red 0 at alpha 0.1 over white gives 0.9,
    // about 230 of 255. The result is opaque, so putting it over a background again changes
    // nothing.
    const double a = color.alphaF();
    return QColor::fromRgbF(color.redF() * a + background.redF() * (1 - a),
                            color.greenF() * a + background.greenF() * (1 - a),
                            color.blueF() * a + background.blueF() * (1 - a));
}

// Three steps per channel allow for the rounding between this arithmetic and the painter's.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

class SongTableRowViewTest : public SongTableTest {
protected:
    // Empty keys and zero ratings keep badges and lit dots out of the picture.
    SongTestTable& fiveRows() {
        QList<SongTableObject> objects;
        for (int row = 0; row < 5; ++row)
            objects.append(object(song(QStringLiteral("Row %1").arg(row), QString(), 0)));
        return showTable(objects, {900, 300});
    }
    static void selectRows(SongTestTable& table, int first, int last) {
        // Both corners are in column 0; the Rows flag widens the selection to whole rows, and the
        // earlier selection is dropped.
        table.selectionModel()->select(
            QItemSelection(table.model()->index(first, 0), table.model()->index(last, 0)),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // A point of the row's top line and of its body, in an empty stretch of the title column.
    static QPoint linePoint(const SongTestTable& table, int row) {
        return {130, table.rowViewportPosition(row)};
    }
    static QPoint bodyPoint(const SongTestTable& table, int row) {
        // Three pixels down is past the separator, on the row's own fill.
        return {130, table.rowViewportPosition(row) + 3};
    }
};

}  // namespace

TEST_F(SongTableRowViewTest, SeparatorsAndSelectionColoursInBothLooks) {
    SongTestTable& table = fiveRows();
    selectRows(table, 1, 3);
    struct Look {
        bool dark;
        QColor background, line, between, focused, unfocused;
    };
    // In order: background, ordinary separator, the line between two selected rows, then the
    // selection fill with and without focus. The light fills are already blended over white, the
    // second at 51 of 255, or 0.2; the dark ones are blended when compared.
    const Look looks[] = {
        {false, Qt::white, HVXColors::lineColor(), Qt::white,
         over(QColor::fromRgbF(0, 0.718, 1, 0.1), Qt::white),
         over(QColor(HVXColors::lightGrayColor().red(), HVXColors::lightGrayColor().green(),
                     HVXColors::lightGrayColor().blue(), 51),
              Qt::white)},
        {true, HVXColors::dark2Color(),
         over(HVXColors::darkDividerColor(), HVXColors::dark2Color()),
         HVXColors::darkTextClickedColor(), HVXColors::darkHighlightColor(),
         HVXColors::darkShadowColor()},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.dark);
        setLook(look.dark);
        // Needed in each round, since the round before ended by clearing the focus.
        table.setFocus();
        QImage image = HVXGrabImage(*table.viewport());
        // Each row draws the line above itself. Rows 2 and 3 have a selected row on both sides of
        // that line and take the between colour; the lines of rows 1 and 4, at the ends of the
        // selection, stay ordinary.
        EXPECT_TRUE(near(image.pixelColor(linePoint(table, 1)), look.line));
        EXPECT_TRUE(near(image.pixelColor(linePoint(table, 2)), look.between));
        EXPECT_TRUE(near(image.pixelColor(linePoint(table, 3)), look.between));
        EXPECT_TRUE(near(image.pixelColor(linePoint(table, 4)), look.line));
        EXPECT_TRUE(near(image.pixelColor(bodyPoint(table, 0)), look.background));
        for (int row = 1; row <= 3; ++row)
            EXPECT_TRUE(
                near(image.pixelColor(bodyPoint(table, row)), over(look.focused, look.background)))
                << row << " " << image.pixelColor(bodyPoint(table, row)).name().toStdString();

        table.clearFocus();
        // Lets the repaint caused by losing the focus happen before the next grab.
        QApplication::processEvents();
        image = HVXGrabImage(*table.viewport());
        for (int row = 1; row <= 3; ++row)
            EXPECT_TRUE(near(image.pixelColor(bodyPoint(table, row)),
                             over(look.unfocused, look.background)))
                << row;
    }
}

TEST_F(SongTableRowViewTest, SelectionReachesTheSelectableCells) {
    SongTableCellView text;
    SongTableCellView other;
    HVXThemeCell plain;
    SongTableRowView row;
    // A missing cell and one that has no selected state may stand among the others; the row must
    // pass over them and still reach the last cell.
    row.setCells({&text, nullptr, &plain, &other});
    row.setSelected(true);
    EXPECT_TRUE(text.isSelected());
    EXPECT_TRUE(other.isSelected());
    row.setSelected(false);
    EXPECT_FALSE(text.isSelected());
    EXPECT_FALSE(other.isSelected());
    // Nothing has set the focus on this row, so a new row counts as focused.
    EXPECT_TRUE(row.isFocused());

    // The table's delegate hands each painted row's state to its cells.
    SongTestTable& table = fiveRows();
    // This cell belongs to the delegate and serves more than one row, so its state is that of the
    // row painted last. That is why row 2 is repainted alone before each check.
    auto& cell = dynamic_cast<SongTableCellView&>(
        table.songDelegate().cellForIndex(table.model()->index(2, 0)));
    const QRect second = table.visualRect(table.model()->index(2, 0));
    // The rows the click asks to repaint are painted first; then the clicked row alone.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, second.center());
    QApplication::processEvents();
    table.viewport()->repaint(second);
    EXPECT_TRUE(cell.isSelected());
    // With Control held, the click takes the selected row out of the selection again, and the
    // repaint has to carry that to the cell.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::ControlModifier, second.center());
    QApplication::processEvents();
    table.viewport()->repaint(second);
    EXPECT_FALSE(cell.isSelected());
}
