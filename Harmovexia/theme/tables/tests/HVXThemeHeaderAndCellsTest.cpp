// The header strip, its cells and the table cells: geometry, chevron, dividers, colours and the
// warning badge.
#include <QApplication>
#include <QHelpEvent>
#include <QStandardItemModel>
#include <QToolTip>

#include "HVXTableTestSupport.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/tables/HVXThemeItemDelegate.h"
#include "Harmovexia/theme/tables/HVXThemeLinkCell.h"
#include "Harmovexia/theme/tables/HVXThemeTableCornerView.h"
#include "Harmovexia/theme/tables/HVXThemeTableView.h"
#include "Harmovexia/theme/tables/HVXThemeWarningCell.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTextContrast.h"

namespace {

using HVXThemeHeaderTest = HVXTableTest;
using HVXThemeCellTest = HVXTableTest;

// Draws one cell by itself, outside any table, so its pixels can be read without a view's
// selection or scrolling. A caller that leaves the state out gets a default-built one, and a test
// sets just the flags it is about.
QImage render(const HVXCell& cell, QSize size, const HVXCellState& state = {}) {
    return HVX8RenderCell(cell, size, state);
}

TEST_F(HVXThemeHeaderTest, IsAlways36High) {
    HVXThemeTableHeaderView header;
    // One height below 36, one equal to it and one above: the header must neither shrink nor
    // stretch, and its size hint must agree with the height it really takes.
    for (int height : {10, 36, 80}) {
        SCOPED_TRACE(height);
        header.setGeometry(0, 0, 300, height);
        EXPECT_EQ(header.height(), 36);
        EXPECT_EQ(header.sizeHint().height(), 36);
    }
}

TEST_F(HVXThemeHeaderTest, ChevronOnlyOverTheFirstSortKeysColumn) {
    auto model = HVXSongRows(3);
    HVXThemeTableView table;
    table.setModel(model.get());
    table.resize(600, 200);
    table.setColumnWidth(0, 200);
    table.setColumnWidth(2, 120);
    HVXThemeTableHeaderView& header = table.themeHeader();
    // QHeaderView widens a section that is set below its minimum size. The minimum is lowered to 1
    // here so that the last case really gets a column 9 wide.
    header.setMinimumSectionSize(1);
    // Grabs the header afresh on each call and looks for one dark pixel (lightness under 128) in a
    // small strip at the column's left. The title and the background must both stay out of that
    // strip for the answer to mean a chevron.
    const auto inkInColumn = [&](int column) {
        const QImage image = HVXGrabImage(*header.viewport());
        const QRect frame = header.sortIndicatorFrame(column);
        // The strip covers x 10 to 24 from the column's left edge. The chevron of a right-aligned
        // column is centred at 17 and 10 wide, so it spans 12 to 22 and lies inside. Clipping to
        // the frame and the image keeps pixelColor within bounds; an empty area gives false.
        const QRect area = QRect(frame.left() + 10, 11, 15, 14) & frame & image.rect();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(x, y).lightness() < 128) return true;
        return false;
    };
    struct Case {
        const char* name;
        QList<HVXSortDescriptor> descriptors;
        int narrowColumnWidth;
        bool chevron;
    };
    const QString tempo = QStringLiteral("tempo");
    // Column 2 is the one sorted by "tempo". A key without a column shows nothing there, and a
    // matching key in second place does not count either, since the first descriptor alone decides
    // where the chevron goes.
    for (const Case& c :
         {Case{"no sort keys", {}, 120, false},
          Case{"no matching column", {{QStringLiteral("artist"), true}}, 120, false},
          Case{"second key matches", {{QStringLiteral("artist"), true}, {tempo, true}}, 120, false},
          Case{"matching column", {{tempo, true}}, 120, true},
          Case{"column of 9 points", {{tempo, false}}, 9, false}}) {
        SCOPED_TRACE(c.name);
        table.setColumnWidth(2, c.narrowColumnWidth);
        table.setSortDescriptors(c.descriptors);
        // The title "Tempo" is right-aligned: the chevron stands left, in the strip checked.
        EXPECT_EQ(inkInColumn(2), c.chevron);
    }
}

TEST_F(HVXThemeHeaderTest, ChevronPlacementByAlignment) {
    struct Case {
        Qt::Alignment alignment;
        QRectF frame;
        double centreX;
    };
    // The chevron stands opposite the title. Beside a left-aligned or centred title its centre is
    // 13 in from the frame's right edge: a frame from 100 to 220 gives 207. Beside a right-aligned
    // title it is 17 in from the left edge: 100 + 17 = 117.
    for (const Case& c : {Case{Qt::AlignLeft, {100, 0, 120, 36}, 220 - 13},
                          Case{Qt::AlignHCenter, {0, 0, 30, 36}, 30 - 13},
                          Case{Qt::AlignRight, {100, 0, 120, 36}, 100 + 17}}) {
        SCOPED_TRACE(int(c.alignment));
        HVXThemeTableHeaderCell cell(QStringLiteral("T"), c.alignment);
        for (bool ascending : {true, false}) {
            const QPainterPath chevron = cell.sortChevron(c.frame, ascending);
            ASSERT_FALSE(chevron.isEmpty());
            const QRectF bounds = chevron.boundingRect();
            // The centre and the size do not depend on the direction, so turning the sort round
            // flips the chevron in place without moving it sideways.
            EXPECT_DOUBLE_EQ(bounds.center().x(), c.centreX);
            EXPECT_DOUBLE_EQ(bounds.width(), 10.0);
            EXPECT_DOUBLE_EQ(bounds.height(), 5.0);
            // Ascending points up: the tip (the middle point) is the path's top.
            EXPECT_DOUBLE_EQ(chevron.elementAt(1).y, ascending ? bounds.top() : bounds.bottom());
        }
    }
    // A frame 9 wide cannot hold a chevron 10 wide, so the cell returns an empty path, which
    // paints nothing.
    HVXThemeTableHeaderCell narrow(QStringLiteral("T"), Qt::AlignLeft);
    EXPECT_TRUE(narrow.sortChevron({0, 0, 9, 36}, true).isEmpty());
}

TEST_F(HVXThemeHeaderTest, DrawCellsOffShowsOnlyTheBackgroundUntilTheThemeChanges) {
    auto model = HVXSongRows(3);
    HVXThemeTableView table;
    table.setModel(model.get());
    table.resize(500, 200);
    // A sort order is set before drawing is turned off, so that the titles and the sort mark alike
    // are covered by the blank check below.
    table.setSortDescriptors({{QStringLiteral("name"), true}});
    HVXThemeTableHeaderView& header = table.themeHeader();
    header.setDrawCells(false);
    const QImage blank = HVXGrabImage(*header.viewport());
    // Every third pixel both ways is enough to meet a title or a chevron. The ASSERT stops at the
    // first wrong pixel, and its message gives the position, so a failure does not print thousands
    // of lines.
    for (int y = 0; y < blank.height(); y += 3)
        for (int x = 0; x < blank.width(); x += 3)
            ASSERT_EQ(blank.pixelColor(x, y), HVXColors::lightPaleGrayColor()) << x << "," << y;
    // Changing the look turns cell drawing back on without a call to setDrawCells, and it
    // recolours the header and the corner view together.
    setLook(true);
    EXPECT_TRUE(header.drawCells());
    EXPECT_EQ(header.backgroundColor(), HVXColors::dark1Color());
    EXPECT_EQ(table.cornerView()->backgroundColor(), HVXColors::dark1Color());
}

TEST_F(HVXThemeHeaderTest, GeometryTable) {
    // The rectangle starts away from the origin, so a function that forgets to add the bounds' own
    // x or y gives a wrong result here.
    const QRectF b(10, 20, 200, 35);
    HVXThemeTableHeaderCell left(QStringLiteral("A"), Qt::AlignLeft);
    HVXThemeTableHeaderCell right(QStringLiteral("A"), Qt::AlignRight);
    HVXThemeTableHeaderCell corner(QStringLiteral("A"), Qt::AlignLeft);
    corner.setIsCornerCell(true);
    struct Case {
        const char* name;
        QRectF actual;
        QRectF expected;
    };
    // With these bounds the left-aligned title runs from x 24 to 204, leaving 14 before it and 6
    // after it. The header interior leaves 12 and 4, swapped for right alignment. The badge starts
    // at 185 and ends at 206, 4 short of the right edge. In a cell 15 wide the badge shrinks from
    // 21 to 15 but keeps that gap of 4, so it starts at -4.
    for (const Case& c : {
             Case{"title, left",
                  HVXThemeCell::titleRectForBounds(b, Qt::AlignLeft),
                  {b.x() + 14, b.y() + 7, b.width() - 20, b.height() - 7}},
             Case{"title, right",
                  HVXThemeCell::titleRectForBounds(b, Qt::AlignRight),
                  {b.x() + 7, b.y() + 7, b.width() - 20, b.height() - 7}},
             Case{"header interior, left",
                  left.interiorRectForBounds(b),
                  {b.x() + 12, b.y() + 3, b.width() - 16, b.height() - 11}},
             Case{"header interior, right",
                  right.interiorRectForBounds(b),
                  {b.x() + 4, b.y() + 3, b.width() - 16, b.height() - 11}},
             Case{"corner interior",
                  corner.interiorRectForBounds(b),
                  {b.x(), b.y() + 14, b.width(), b.height() - 28}},
             Case{"badge",
                  HVXThemeWarningCell::warningIconRectForBounds(b),
                  {b.x() + b.width() - 25, b.y() + 8, 21, b.height() - 16}},
             Case{"badge, narrow",
                  HVXThemeWarningCell::warningIconRectForBounds({0, 0, 15, 35}),
                  {-4, 8, 15, 19}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST_F(HVXThemeHeaderTest, DividerFromTheSecondColumnAndPressedFill) {
    HVXThemeTableHeaderCell cell(QStringLiteral(""), Qt::AlignLeft);
    // The divider is an even mix of the light grey and the line colour, so neither colour by
    // itself would match.
    const QColor divider = HVXBlendColor(HVXColors::lightGrayColor(), 0.5, HVXColors::lineColor());
    QImage image(220, 36, QImage::Format_ARGB32_Premultiplied);
    // Starting from a transparent image shows that the cell fills its own background instead of
    // relying on what lies beneath.
    image.fill(Qt::transparent);
    {
        // The painter lives in its own scope, so painting has ended before the image's pixels are
        // read.
        QPainter painter(&image);
        // One cell object draws both columns. The frame's x is all that differs between the two
        // calls, so it decides the divider: none at x 0, one at x 100.
        cell.drawWithFrame(painter, QRectF(0, 0, 100, 36), {});
        cell.drawWithFrame(painter, QRectF(100, 0, 100, 36), {});
    }
    EXPECT_TRUE(HVX8ColorNear(image.pixelColor(0, 18), HVXColors::lightPaleGrayColor()));
    EXPECT_TRUE(HVX8ColorNear(image.pixelColor(100, 18), divider));
    // The divider takes the middle half of the height: of 36 rows of pixels it covers 9 to 26, so
    // 8 and 27 still show the background.
    EXPECT_TRUE(HVX8ColorNear(image.pixelColor(100, 8), HVXColors::lightPaleGrayColor()));
    EXPECT_TRUE(HVX8ColorNear(image.pixelColor(100, 9), divider));
    EXPECT_TRUE(HVX8ColorNear(image.pixelColor(100, 27), HVXColors::lightPaleGrayColor()));

    // The On value stands for a pressed header cell, which swaps the background for the clicked
    // colour.
    HVXCellState pressed;
    pressed.value = HVXCellValue::On;
    setLook(true);
    const QImage dark = render(cell, {100, 36}, pressed);
    EXPECT_TRUE(HVX8ColorNear(dark.pixelColor(50, 18), HVXColors::darkTextClickedColor()));
}

TEST_F(HVXThemeCellTest, TextColourTable) {
    HVXThemeCell plain;
    HVXThemeCell coloured;
    coloured.setDarkColor(Qt::yellow);
    coloured.setLightColor(Qt::red);
    HVXThemeLinkCell link;
    // The link gets a dark colour of its own, yet the table below expects white from it in the
    // dark look: a link does not take up this setting, while a plain theme cell does.
    link.setDarkColor(Qt::yellow);
    HVXThemeLinkCell warningLink;
    warningLink.setShouldWarn(true);
    const QColor linkBlue = QColor::fromRgbF(30 / 255.0, 100 / 255.0, 200 / 255.0);
    struct Case {
        const char* name;
        // A reference, so the cells declared above must outlive the table of cases.
        const HVXThemeCell& cell;
        bool dark;
        bool highlighted;
        QColor expected;
    };
    // Highlighting outranks a cell's own colours: the yellow and red show just while the cell is
    // not highlighted. The link's warning blue gives way in the same manner. In the dark look a
    // highlighted link stays white where a plain cell turns light grey.
    for (const Case& c : {
             Case{"plain, dark", plain, true, false, Qt::white},
             Case{"plain, dark, highlighted", plain, true, true, HVXColors::lightGrayColor()},
             Case{"plain, light", plain, false, false, Qt::black},
             Case{"plain, light, highlighted", plain, false, true, HVXColors::darkGray()},
             Case{"coloured, dark", coloured, true, false, Qt::yellow},
             Case{"coloured, dark, highlighted", coloured, true, true, HVXColors::lightGrayColor()},
             Case{"coloured, light", coloured, false, false, Qt::red},
             Case{"link, dark", link, true, false, Qt::white},
             Case{"link, dark, highlighted", link, true, true, Qt::white},
             Case{"link, light, highlighted", link, false, true, HVXColors::darkGray()},
             Case{"warning link", warningLink, true, false, linkBlue},
             Case{"warning link, highlighted, light", warningLink, false, true,
                  HVXColors::darkGray()},
         }) {
        SCOPED_TRACE(c.name);
        HVXSetDarkMode(c.dark);
        // The cells are built once and asked under both looks, so the colour has to be worked out
        // at each call. Comparing rgba() values keeps the check to 8 bits a channel, because
        // QColor's own equality also compares the finer stored components.
        EXPECT_EQ(c.cell.textColor(c.highlighted).rgba(), c.expected.rgba());
    }
}

TEST_F(HVXThemeCellTest, TextInsetsAndExpansionFrame) {
    HVXThemeCell cell;
    EXPECT_EQ(cell.alignment(), Qt::AlignLeft);
    EXPECT_EQ(cell.font(), HVXFonts::shared().font(QStringLiteral("Jost-Book"), 15.0));
    const QRectF frame(0, 0, 120, 35);
    // Outside a table the text is inset 4 by 2.
    EXPECT_EQ(cell.textRect(frame), QRectF(4, 2, 112, 31));
    cell.setStringValue(QStringLiteral("Short"));
    // A null rectangle says that the text fits and nothing needs to be expanded.
    EXPECT_TRUE(cell.expansionFrame(frame).isNull());
    cell.setStringValue(QStringLiteral("A title far too long to fit in the column"));
    const QRectF expansion = cell.expansionFrame(frame);
    const QFontMetricsF metrics(cell.font());
    EXPECT_EQ(expansion.topLeft(), QPointF(0, 0));
    // The expansion holds the whole text plus the same insets as the cell: 4 on each side makes 8,
    // and 2 above and below makes 4. It starts at the frame's corner, so the text does not shift
    // when it appears.
    EXPECT_DOUBLE_EQ(expansion.width(), metrics.horizontalAdvance(cell.stringValue()) + 8.0);
    EXPECT_DOUBLE_EQ(expansion.height(), metrics.height() + 4.0);
}

TEST_F(HVXThemeCellTest, WarningBadgeInItsFourStates) {
    const QRectF frame(0, 0, 200, 35);
    // For this frame the badge is 21 by 19 at (175, 8). The two probes below come to (194, 21),
    // within the outline near its right end and clear of the letters, and (175, 17), on the
    // outline's left side.
    const QRectF badge = HVXThemeWarningCell::warningIconRectForBounds(frame);
    const QPoint inside(int(badge.right()) - 2, int(badge.center().y()) + 4);
    const QPoint edge(int(badge.left()), int(badge.center().y()));
    struct Case {
        bool dark;
        bool highlighted;
        bool hovered;
        QColor fill;  // inside the frame, away from the text; transparent: no fill
        QColor frameColor;
    };
    const QColor lightInk = QColor::fromRgbF(0.4, 0.4, 0.4);
    const QColor darkInk = QColor::fromRgbF(0.65, 0.65, 0.65);
    const QColor hoverFill = QColor::fromRgbF(0.4, 0.4, 0.4);
    // In the light look highlighting changes nothing, and hovering adds a grey fill. In the dark
    // look a highlighted row turns the outline white, and hovering then fills the badge white
    // instead of grey.
    for (const Case& c : {Case{false, false, false, Qt::transparent, lightInk},
                          Case{false, false, true, hoverFill, lightInk},
                          Case{false, true, false, Qt::transparent, lightInk},
                          Case{false, true, true, hoverFill, lightInk},
                          Case{true, false, false, Qt::transparent, darkInk},
                          Case{true, false, true, hoverFill, darkInk},
                          Case{true, true, false, Qt::transparent, Qt::white},
                          Case{true, true, true, Qt::white, Qt::white}}) {
        SCOPED_TRACE(testing::Message() << c.dark << c.highlighted << c.hovered);
        setLook(c.dark);
        // A new cell for each case, so no hover or warning flag carries over from the case before.
        HVXThemeWarningCell cell;
        cell.setShouldWarn(true);
        cell.setHovered(c.hovered);
        HVXCellState state;
        state.highlighted = c.highlighted;
        const QImage image = render(cell, frame.size().toSize(), state);
        EXPECT_TRUE(HVX8ColorNear(image.pixelColor(inside), c.fill, 8));
        EXPECT_TRUE(HVX8ColorNear(image.pixelColor(edge), c.frameColor, 40));
    }
    setLook(false);
    // The resting letters read at 4.5:1 on the table's surface of either look.
    EXPECT_GE(HVXContrastRatio(lightInk, Qt::white), 4.5);
    EXPECT_GE(HVXContrastRatio(darkInk, HVXColors::dark2Color()), 4.5);
    // A cell that was not told to warn must leave the badge's area empty, which also shows that
    // the ink found above came from the warning.
    HVXThemeWarningCell quiet;
    EXPECT_FALSE(HVX8HasInk(render(quiet, frame.size().toSize()), badge.toRect()));
}

TEST_F(HVXThemeCellTest, CellsInATableScreenshots) {
    QStandardItemModel model(4, 2);
    model.setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Quality")});
    const QStringList names{QStringLiteral("Intro edit.mp3"), QStringLiteral("Club mix.flac"),
                            QStringLiteral("A very long file name that will not fit at all.wav"),
                            QStringLiteral("Radio cut.m4a")};
    for (int row = 0; row < names.size(); ++row) {
        model.setItem(row, 0, new QStandardItem(names[row]));
        model.setItem(row, 1, new QStandardItem(QStringLiteral("320 kbps")));
        // The rows mix the states for the screenshots: row 0 is quiet in both columns, rows 1 and
        // 3 warn in both, and row 2 warns in the second column alone, with its badge hovered.
        model.setData(model.index(row, 0), row % 2 == 1, HVXShouldWarnRole);
        model.setData(model.index(row, 1), row != 0, HVXShouldWarnRole);
        model.setData(model.index(row, 1), row == 2, HVXHoveredRole);
    }
    HVXThemeTableView table;
    table.setModel(&model);
    // The delegate takes ownership of the cell it uses for a column. Both cells must be set before
    // the table is shown for the pictures to contain them.
    table.themeDelegate().setColumnCell(0, std::make_unique<HVXThemeLinkCell>());
    table.themeDelegate().setColumnCell(1, std::make_unique<HVXThemeWarningCell>());
    table.setColumnWidth(0, 260);
    table.setColumnWidth(1, 160);
    // The height is the 36 of the header plus four rows of 35, 176 in all.
    table.resize(440, 36 + 4 * 35);
    table.selectRow(3);
    table.show();
    for (bool dark : {false, true}) {
        setLook(dark);
        HVXSaveScreenshot(table,
                          dark ? QStringLiteral("cells-dark") : QStringLiteral("cells-light"));
    }

    // Hovering an elided name shows it whole in a tool tip; a name that fits shows none.
    const auto hover = [&](int row) {
        const QPoint at = table.visualRect(model.index(row, 0)).center();
        // The tool tip event is sent straight to the viewport, as Qt does once the mouse has
        // rested, so the test need not wait for the delay.
        QHelpEvent event(QEvent::ToolTip, at, table.viewport()->mapToGlobal(at));
        QApplication::sendEvent(table.viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The name that fits is tried first: Qt hides a tool tip with a delay, so one left by row 2
    // could still be visible and spoil this check.
    EXPECT_EQ(hover(0), QString());
    EXPECT_EQ(hover(2), names[2]);
}

}  // namespace
