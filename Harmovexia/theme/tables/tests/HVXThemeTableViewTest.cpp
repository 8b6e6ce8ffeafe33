// The themed table worked as a DJ works a list: selection images, menu rings, stripes, the
// sorted column's chevron and the knob, with screenshots of both looks.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "HVXTableTestSupport.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/tables/HVXHighlightEdgeColor.h"
#include "Harmovexia/theme/tables/HVXThemeItemDelegate.h"
#include "Harmovexia/theme/tables/HVXThemeTableView.h"
#include "tests/support/HVXScreenshots.h"

namespace {

// The line at both ends of a selected row has one of two colours, chosen from the highlight image:
// blue for a coloured image, this grey's counterpart below for a neutral one.
const QColor kBlueEdge = QColor::fromRgbF(0.2, 0.518, 0.773);
const QColor kGreyEdge = QColor::fromRgbF(0.51, 0.51, 0.51);
const QColor kStripe = QColor::fromRgbF(0.93, 0.94, 0.96);
// The menu ring (white 0.6 at alpha 0.4) over the white background.
const QColor kRingOnWhite = QColor::fromRgbF(0.84, 0.84, 0.84);

class HVXThemeTableViewTest : public HVXTableTest {
protected:
    void SetUp() override {
        HVXTableTest::SetUp();
        // Fifty rows of 35 are 1750 high, far more than the table's 480, so the list can scroll
        // and the scroll bar has a knob to drag.
        m_model = HVXSongRows(50);
        m_table.setModel(m_model.get());
        m_table.setContextMenu(&m_menu);
        m_menu.addAction(QStringLiteral("Analyze"));
        m_table.resize(720, 480);
        m_table.setColumnWidth(0, 240);
        m_table.setColumnWidth(1, 160);
        m_table.setColumnWidth(2, 110);
        m_table.show();
        m_table.activateWindow();
        m_table.setFocus();
        // The focused highlight is painted only in an active window that has the focus, so the
        // colour checks would fail without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_table));
    }

    // Given in viewport coordinates from the present scroll position. The default x of 60 falls
    // inside the first column, where clicks hit a cell.
    QPoint rowPoint(int row, int x = 60) const {
        return {x, m_table.rowViewportPosition(row) + HVXThemeTableView::kRowHeight / 2};
    }
    // Grabs the viewport again at each call, so the colour is that of the present state and not of
    // an earlier picture.
    QColor pixel(int row, int x) {
        return HVXGrabImage(*m_table.viewport()).pixelColor(rowPoint(row, x));
    }
    // A point of the row where no text is drawn (the empty stretch right of the last column).
    int blankX() const { return m_table.viewport()->width() - 20; }
    // Just inside the row's left end: past the edge line checked at x 0, and on the menu ring when
    // the row has one.
    int ringX() const { return 3; }
    // Sends the context menu event directly and then runs pending events, so the menu is open and
    // the ring can be checked when this returns. closeMenu must follow before the next ordinary
    // step.
    void rightClick(int row) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, rowPoint(row),
                                m_table.viewport()->mapToGlobal(rowPoint(row)));
        QApplication::sendEvent(m_table.viewport(), &event);
        QApplication::processEvents();
    }
    void closeMenu() {
        m_menu.hide();
        QApplication::processEvents();
    }

    // Declared before the table, so it is destroyed after it and the table does not outlive its
    // model.
    std::unique_ptr<QStandardItemModel> m_model;
    HVXThemeTableView m_table;
    QMenu m_menu;
};

// One session from start to end: each part relies on the state left by the one before, such as
// rows 2 to 4 staying selected through both menus.
TEST_F(HVXThemeTableViewTest, DJWorksTheList) {
    QTest::mouseClick(m_table.viewport(), Qt::LeftButton, {}, rowPoint(2));
    QTest::mouseClick(m_table.viewport(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(4));
    for (int row : {2, 3, 4}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(HVX8ColorNear(pixel(row, blankX()), kFocusBlue));
        EXPECT_TRUE(HVX8ColorNear(pixel(row, 0), kBlueEdge));
        EXPECT_TRUE(HVX8ColorNear(pixel(row, m_table.viewport()->width() - 1), kBlueEdge));
    }
    EXPECT_TRUE(HVX8ColorNear(pixel(5, blankX()), Qt::white));
    HVXSaveScreenshot(m_table, QStringLiteral("table-light"));

    // A right-click outside the selection aims the menu at the clicked row alone. Rows 2 to 4 keep
    // their highlight and get no ring.
    rightClick(7);
    ASSERT_TRUE(m_table.isMenuShown());
    EXPECT_EQ(m_table.targetRows(), QList<int>{7});
    EXPECT_TRUE(HVX8ColorNear(pixel(7, ringX()), kRingOnWhite));
    EXPECT_TRUE(HVX8ColorNear(pixel(3, blankX()), kFocusBlue));
    EXPECT_TRUE(HVX8ColorNear(pixel(3, ringX()), kFocusBlue));
    HVXSaveScreenshot(m_table, QStringLiteral("table-menu-unselected-row"));
    closeMenu();
    EXPECT_FALSE(m_table.isMenuShown());
    EXPECT_TRUE(HVX8ColorNear(pixel(7, ringX()), Qt::white));

    // A right-click inside the selection aims the menu at all the selected rows. While it is open
    // they show the ring on a white background instead of the highlight.
    rightClick(3);
    EXPECT_EQ(m_table.targetRows(), (QList<int>{2, 3, 4}));
    for (int row : {2, 3, 4}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(HVX8ColorNear(pixel(row, blankX()), Qt::white));
        EXPECT_TRUE(HVX8ColorNear(pixel(row, ringX()), kRingOnWhite));
    }
    closeMenu();

    HVXThemeTableHeaderView& header = m_table.themeHeader();
    const auto clickHeader = [&](int column) {
        // 30 in from the section's left edge, because a press close to a border between sections
        // would start a resize instead of a sort.
        const QPoint at(header.sectionViewportPosition(column) + 30, header.height() / 2);
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, at);
    };
    // Reads the header's pixel at the chevron's tip. The path has two strokes of equal length, so
    // half way along it is the tip, which lies at the top for ascending and at the bottom for
    // descending. Coordinates are floored to the pixel that holds them.
    const auto chevronInk = [&](bool ascending) {
        const QRect frame = header.sortIndicatorFrame(2);
        const QPainterPath chevron = header.headerCell(2).sortChevron(frame, ascending);
        const QPointF tip = chevron.pointAtPercent(0.5);
        const QImage image = HVXGrabImage(*header.viewport());
        return image.pixelColor(int(std::floor(tip.x())), int(std::floor(tip.y())));
    };
    // The first click on a column sorts it ascending and a second click turns the order round.
    // Each time the tip must differ from the header's background by more than the tolerance of 20.
    clickHeader(2);
    ASSERT_FALSE(m_table.sortDescriptors().isEmpty());
    EXPECT_EQ(m_table.sortDescriptors().first().key, QStringLiteral("tempo"));
    EXPECT_TRUE(m_table.sortDescriptors().first().ascending);
    EXPECT_FALSE(HVX8ColorNear(chevronInk(true), HVXColors::lightPaleGrayColor(), 20));
    clickHeader(2);
    EXPECT_FALSE(m_table.sortDescriptors().first().ascending);
    EXPECT_FALSE(HVX8ColorNear(chevronInk(false), HVXColors::lightPaleGrayColor(), 20));

    auto& bar = m_table.scrollers().vertical();
    m_table.scrollToTop();
    // The option is filled in by hand because QScrollBar's initStyleOption is protected. The style
    // needs the range, the position and the page step to work out where the knob lies.
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.pageStep = bar.pageStep();
    const QRect knob = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                   QStyle::SC_ScrollBarSlider, &bar);
    ASSERT_FALSE(knob.isEmpty());
    const QPoint knobCentre = knob.center();
    // Pressed at the knob's centre, since a press on the slot beside it would scroll without
    // holding the knob.
    QTest::mousePress(&bar, Qt::LeftButton, {}, knobCentre);
    EXPECT_TRUE(bar.isMouseDown());
    EXPECT_TRUE(HVX8ColorNear(HVXGrabImage(bar).pixelColor(knobCentre), bar.highlightColor()));
    QTest::mouseMove(&bar, knobCentre + QPoint(0, 40));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, knobCentre + QPoint(0, 40));
    EXPECT_FALSE(bar.isMouseDown());
    EXPECT_GT(bar.value(), 0);
    const QImage released = HVXGrabImage(bar);
    const QRect moved = bar.style()->subControlRect(
        QStyle::CC_ScrollBar,
        [&] {
            // The drag changed just the position, so that field alone is refreshed before the
            // style is asked for the knob's new place.
            option.sliderPosition = bar.sliderPosition();
            return &option;
        }(),
        QStyle::SC_ScrollBarSlider, &bar);
    EXPECT_TRUE(
        HVX8ColorNear(released.pixelColor(moved.center()), HVXColors::lightScrollerColor()));
    // 12 above the bar's lower end lies below the knob, which has moved 40 at most from the top,
    // so the slot shows there.
    EXPECT_TRUE(HVX8ColorNear(released.pixelColor(QPoint(moved.center().x(), bar.height() - 12)),
                              HVXColors::lightSlotColor()));
}

// Tab and Shift+Tab pass the focus on to the window's next and previous controls.
TEST_F(HVXTableTest, TabLeavesTheTable) {
    // Declared before the window, so the rows outlive the table that shows them.
    const std::unique_ptr<QStandardItemModel> rows = HVXSongRows(5);
    QWidget window;
    auto* before = new QLineEdit;
    auto* table = new HVXThemeTableView;
    auto* after = new QLineEdit;
    auto* layout = new QVBoxLayout(&window);
    // The order in which the widgets join the window is also its tab order: field, table, field.
    for (QWidget* each : {static_cast<QWidget*>(before), static_cast<QWidget*>(table),
                          static_cast<QWidget*>(after)})
        layout->addWidget(each);
    table->setModel(rows.get());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    table->setFocus();
    // A plain QTableView would use Tab to move from cell to cell, so this checks that the themed
    // table has that turned off.
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    table->setFocus();
    // Qt turns Shift+Tab into the separate key Backtab, so that is what has to be sent.
    QTest::keyClick(table, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);
}

// Rows are chosen whole: Home and End go to the first and last row (Shift extends the selection,
// Control moves the current row alone) and keep the list where it is sideways, even when its
// columns are wider than it.
TEST_F(HVXThemeTableViewTest, HomeAndEndGoToTheFirstAndLastRow) {
    // Several columns of 400 are wider than the table's 720, so there is a sideways range in which
    // the list could wrongly move.
    for (int column = 0; column < m_model->columnCount(); ++column)
        m_table.setColumnWidth(column, 400);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int current;
        QList<int> selected;
    };
    // Shift+End starts from the clicked row 2, so it must select rows 2 to 49.
    const QList<int> fromTwoToTheEnd = [] {
        QList<int> rows;
        for (int row = 2; row < 50; ++row) rows.append(row);
        return rows;
    }();
    // Plain keys last: the application keeps the modifiers of the last key event.
    const Case cases[] = {
        {Qt::Key_End, Qt::ShiftModifier, 49, fromTwoToTheEnd},
        {Qt::Key_Home, Qt::ShiftModifier, 0, {0, 1, 2}},
        {Qt::Key_End, Qt::ControlModifier, 49, {2}},
        {Qt::Key_Home, Qt::ControlModifier, 0, {2}},
        {Qt::Key_End, {}, 49, {49}},
        {Qt::Key_Home, {}, 0, {0}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(QKeySequence(each.key | each.modifiers).toString().toStdString());
        // Each case starts with a click on row 2, which makes it both the selection and the
        // current row. That is why Shift+Home gives 0 to 2, while Control leaves just 2 selected
        // and moves the current row.
        QTest::mouseClick(m_table.viewport(), Qt::LeftButton, {}, rowPoint(2));
        const int sideways = m_table.horizontalScrollBar()->value();
        QTest::keyClick(&m_table, each.key, each.modifiers);
        EXPECT_EQ(m_table.currentIndex().row(), each.current);
        QList<int> selected;
        for (const QModelIndex& row : m_table.selectionModel()->selectedRows())
            selected.append(row.row());
        // selectedRows promises no order, so the rows are sorted before the comparison.
        std::sort(selected.begin(), selected.end());
        EXPECT_EQ(selected, each.selected);
        EXPECT_EQ(m_table.horizontalScrollBar()->value(), sideways);
        // Moving the current row must also scroll it into view, not just change the index.
        EXPECT_TRUE(
            m_table.viewport()->rect().intersects(m_table.visualRect(m_table.currentIndex())));
        // After End, row 2 lies far above the visible part, and the next case's click would miss
        // it without this.
        m_table.scrollToTop();
    }
}

TEST_F(HVXThemeTableViewTest, RightClickBelowTheLastRowRingsNothing) {
    // Five rows take 175 of the height and leave empty space below them to click on.
    m_model->setRowCount(5);
    m_table.selectRow(1);
    // Row 4 is 35 high, so 60 below its top is 25 past the end of the last row.
    const QPoint below(60, m_table.rowViewportPosition(4) + 60);
    QContextMenuEvent event(QContextMenuEvent::Mouse, below,
                            m_table.viewport()->mapToGlobal(below));
    QApplication::sendEvent(m_table.viewport(), &event);
    QApplication::processEvents();
    // The menu still opens below the rows, but with no clicked row and no target rows, and the
    // existing selection keeps its highlight.
    EXPECT_TRUE(m_table.isMenuShown());
    EXPECT_EQ(m_table.clickedRow(), -1);
    EXPECT_TRUE(m_table.targetRows().isEmpty());
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(HVX8ColorNear(pixel(row, ringX()), kRingOnWhite));
    }
    EXPECT_TRUE(HVX8ColorNear(pixel(1, blankX()), kFocusBlue));
    closeMenu();
}

TEST_F(HVXThemeTableViewTest, ScreenshotsInBothLooks) {
    m_table.setAlternatingRowColors(true);
    m_table.selectionModel()->select(
        QItemSelection(m_model->index(2, 0), m_model->index(4, 3)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table.setSortDescriptors({{QStringLiteral("tempo"), true}});
    HVXSaveScreenshot(m_table, QStringLiteral("table-light-focused"));
    // Losing the focus swaps the highlight for the unfocused image, which is neutral grey, so the
    // edge lines turn grey with it.
    m_table.clearFocus();
    EXPECT_TRUE(HVX8ColorNear(pixel(3, blankX()), kNoFocusGrey));
    EXPECT_TRUE(HVX8ColorNear(pixel(3, 0), kGreyEdge));
    HVXSaveScreenshot(m_table, QStringLiteral("table-light-unfocused"));
    setLook(true);
    // Even rows show the dark surface, while odd rows keep the same light stripe as in the light
    // look.
    EXPECT_TRUE(HVX8ColorNear(pixel(6, blankX()), HVXColors::dark2Color()));
    EXPECT_TRUE(HVX8ColorNear(pixel(5, blankX()), kStripe));
    m_table.setFocus();
    HVXSaveScreenshot(m_table, QStringLiteral("table-dark-focused"));
    m_table.clearFocus();
    HVXSaveScreenshot(m_table, QStringLiteral("table-dark-unfocused"));
    m_table.setAlternatingRowColors(false);
    m_table.setFocus();
    HVXSaveScreenshot(m_table, QStringLiteral("table-dark-no-stripes"));
}

TEST_F(HVXThemeTableViewTest, StripesOnlyOnOddUnselectedRows) {
    m_table.setAlternatingRowColors(true);
    m_table.selectRow(3);
    m_table.clearFocus();
    struct Case {
        int row;
        QColor expected;
    };
    // Row 3 is odd but selected, so the highlight replaces its stripe. Row 5 shows that the
    // stripes go on by row number after it.
    for (const Case& c : {Case{0, Qt::white}, Case{1, kStripe}, Case{2, Qt::white},
                          Case{3, kNoFocusGrey}, Case{5, kStripe}}) {
        SCOPED_TRACE(c.row);
        EXPECT_TRUE(HVX8ColorNear(pixel(c.row, blankX()), c.expected));
    }
    m_table.setAlternatingRowColors(false);
    EXPECT_TRUE(HVX8ColorNear(pixel(1, blankX()), Qt::white));
}

TEST_F(HVXThemeTableViewTest, WithoutThemeImagesTheStandardHighlightShows) {
    // A theme without highlight images leaves the table to fall back on the palette's highlight
    // colour, while stripes and menu rings go on working.
    useTheme({}, {});
    m_table.setAlternatingRowColors(true);
    m_table.selectRow(2);
    const QColor standard = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_TRUE(HVX8ColorNear(pixel(2, blankX()), standard));
    EXPECT_TRUE(HVX8ColorNear(pixel(1, blankX()), kStripe));
    rightClick(5);
    // Row 5 is odd, so the ring lies over a stripe and not over white: its red, for example, is
    // 0.93 × 0.6 + 0.6 × 0.4 = 0.798.
    EXPECT_TRUE(HVX8ColorNear(pixel(5, ringX()),
                              HVXBlendColor(kStripe, 0.4, QColor::fromRgbF(0.6, 0.6, 0.6))));
    closeMenu();
}

TEST_F(HVXThemeTableViewTest, RowsStay35High) {
    m_table.setRowHeight(4, 50);
    // Inserting at the top gives a row that was not there when the model was set; it has to take
    // the fixed height as well.
    m_model->insertRow(0);
    for (int row : {0, 4, 49}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(m_table.rowHeight(row), 35);
    }
}

TEST_F(HVXThemeTableViewTest, ModelResetOrNoColumnsWhileTheMenuIsOpen) {
    m_table.selectRow(3);
    rightClick(3);
    // clear() removes the rows and columns the open menu was aimed at, so the target rows must
    // become empty instead of naming rows that are gone.
    m_model->clear();
    EXPECT_TRUE(m_table.targetRows().isEmpty());
    // repaint() paints at once, so a ring drawn for a removed row would show up as a failure here
    // and not in some later event.
    m_table.viewport()->repaint();
    closeMenu();

    // After clear() the model has no columns, and this gives it rows alone. Such a row can still
    // be a menu's target, but its rectangle is empty and painting has to cope with that.
    m_model->setRowCount(5);
    rightClick(2);
    EXPECT_EQ(m_table.targetRows(), QList<int>{2});
    EXPECT_TRUE(m_table.rectOfRow(2).isEmpty());
    m_table.viewport()->repaint();
    closeMenu();
}

TEST_F(HVXThemeTableViewTest, EdgeColourIsReadOncePerImage) {
    m_table.selectRow(1);
    m_table.viewport()->repaint();
    // The count is taken after a first paint, which may read the image. The five repaints that
    // follow must add nothing to it.
    const int reads = HVXHighlightEdgeColor::pixelReads();
    for (int i = 0; i < 5; ++i) m_table.viewport()->repaint();
    EXPECT_EQ(HVXHighlightEdgeColor::pixelReads(), reads);

    struct Case {
        QColor pixel;
        QColor edge;
    };
    // Equal red, green and blue count as neutral, black included, and give the grey edge. One step
    // of difference in a single channel, as in 128, 128, 129, is enough for the blue one.
    for (const Case& c : {Case{QColor(128, 128, 128), kGreyEdge}, Case{QColor(0, 0, 0), kGreyEdge},
                          Case{QColor(128, 128, 129), kBlueEdge}, Case{kFocusBlue, kBlueEdge}}) {
        SCOPED_TRACE(c.pixel.name().toStdString());
        QImage image(3, 3, QImage::Format_RGB32);
        // The rest of the image is red, so a grey result proves that the top-left pixel alone
        // decides.
        image.fill(Qt::red);
        image.setPixelColor(0, 0, c.pixel);
        EXPECT_EQ(HVXHighlightEdgeColor::forImage(image), c.edge);
    }
    // An image without pixels gives an invalid colour, which callers can test for, instead of a
    // read outside the image.
    EXPECT_FALSE(HVXHighlightEdgeColor::forImage(QImage()).isValid());
}

TEST_F(HVXThemeTableViewTest, BadHighlightImagesNeverCrash) {
    const QString images = themeFolder() + QStringLiteral("/images/");
    struct Case {
        const char* name;
        std::function<void(const QString&)> write;
    };
    // Returns a writer that keeps its own copy of the bytes, since it runs later in the loop. The
    // ASSERT inside leaves just that writer, so the loop itself goes on.
    const auto writeBytes = [](const QByteArray& bytes) {
        return [bytes](const QString& file) {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        };
    };
    const auto writeImage = [](QSize size, QImage::Format format) {
        return [size, format](const QString& file) {
            QImage image(size, format);
            // Filled because a new QImage has undefined contents. Quality 100 asks for the least
            // PNG compression, and one byte per pixel keeps the largest image at about 100 MB in
            // memory.
            image.fill(Qt::gray);
            ASSERT_TRUE(image.save(file, "PNG", 100));
        };
    };
    m_table.selectRow(3);
    // The corrupt file begins with the real PNG signature, so it is recognised as a PNG and fails
    // in its contents, whereas the empty file has nothing to recognise.
    for (const Case& c :
         {Case{"corrupt", writeBytes("\x89PNG\r\n\x1a\nnot really")},
          Case{"empty file", writeBytes({})}, Case{"1x1", writeImage({1, 1}, QImage::Format_RGB32)},
          Case{"10000x10000", writeImage({10000, 10000}, QImage::Format_Grayscale8)}}) {
        SCOPED_TRACE(c.name);
        // Writes a good theme first, so each case starts alike. The two images are then
        // overwritten and the theme is set again from the folder, so that it comes from the
        // changed files.
        useTheme(kFocusBlue, kNoFocusGrey);
        c.write(images + QStringLiteral("focus.png"));
        c.write(images + QStringLiteral("nofocus.png"));
        HVXThemeManager::sharedManager().setCurrentTheme(HVXTheme::themeAtPath(themeFolder()));
        // No exact colour is asked for, because it depends on whether the image could be used. The
        // selected row just has to differ from the white of an unselected one.
        const QColor shown = pixel(3, blankX());
        EXPECT_FALSE(HVX8ColorNear(shown, Qt::white)) << "the row shows no selection";
    }
}

}  // namespace
