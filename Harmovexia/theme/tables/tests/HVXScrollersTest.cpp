// The themed scrollers: part geometry, widths, the corner square, and the external bar that
// mirrors its area and fades while the content fits.
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <cmath>
#include <limits>

#include "HVXTableTestSupport.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/tables/HVXHarmovexiaExternalScroller.h"
#include "Harmovexia/theme/tables/HVXHarmovexiaScrollView.h"
#include "Harmovexia/theme/tables/HVXHarmovexiaScrollerStyle.h"
#include "Harmovexia/theme/tables/HVXScrollerGeometry.h"
#include "Harmovexia/theme/tables/HVXThemeTableView.h"
#include "tests/support/HVXScreenshots.h"

namespace {

using HVXScrollersTest = HVXTableTest;
using Part = HVXScrollerGeometry::Part;

// Checks the rectangles against bounds 21 points across. The visible part is 11 wide and centred,
// (21 - 11) / 2 = 5 from the side, and is shortened at both ends: a knob by 2 (10 and 50 become 12
// and 46), a slot by 4 (0 and 200 become 4 and 192). A knob with proportion 0 or 1 and a rectangle
// with NaN in it come out empty, and a part that is neither knob nor slot is returned as it came.
TEST(HVXScrollerGeometryTest, PartRectangles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QRectF bounds(0, 0, 21, 200);
    struct Case {
        const char* name;
        Part part;
        QRectF inherited;
        Qt::Orientation orientation;
        double widthDifference;
        double proportion;
        QRectF expected;
    };
    for (const Case& c : {
             Case{"knob of proportion 0", Part::Knob, {0, 0, 14, 50}, Qt::Vertical, 7, 0, {}},
             Case{"content that fits", Part::Knob, {0, 0, 14, 200}, Qt::Vertical, 7, 1, {}},
             Case{"NaN rectangle", Part::Slot, {nan, 0, 14, 50}, Qt::Vertical, 7, 0.5, {}},
             Case{"vertical knob",
                  Part::Knob,
                  {0, 10, 14, 50},
                  Qt::Vertical,
                  7,
                  0.5,
                  {5, 12, 11, 46}},
             Case{"vertical slot",
                  Part::Slot,
                  {0, 0, 14, 200},
                  Qt::Vertical,
                  7,
                  0.5,
                  {5, 4, 11, 192}},
             Case{"horizontal knob",
                  Part::Knob,
                  {30, 0, 60, 14},
                  Qt::Horizontal,
                  7,
                  0.5,
                  {32, 5, 56, 11}},
             Case{"narrower bar, centred in 21 points",
                  Part::Slot,
                  {0, 0, 14, 200},
                  Qt::Vertical,
                  -7,
                  0.5,
                  {5, 4, 11, 192}},
             Case{"other part", Part::Other, {1, 2, 3, 4}, Qt::Vertical, 7, 0.5, {1, 2, 3, 4}},
         }) {
        SCOPED_TRACE(c.name);
        // A horizontal bar gets the same bounds turned over, 200 by 21, so its expected values are
        // the vertical ones with the axes exchanged.
        const QRectF bar = c.orientation == Qt::Vertical ? bounds : bounds.transposed();
        const QRectF actual = HVXScrollerGeometry::rectForPart(
            c.part, c.inherited, bar, c.orientation, c.widthDifference, c.proportion);
        EXPECT_EQ(actual, c.expected);
    }
    EXPECT_TRUE(HVXScrollerGeometry::outline({}, Qt::Vertical).isEmpty());
    // A 10-wide knob is rounded by half of its inset width.
    const QPainterPath knob = HVXScrollerGeometry::outline({5, 12, 11, 46}, Qt::Vertical);
    // The outline lies half a point inside its rectangle on each side: 5 + 0.5 and 11 - 1 across,
    // 12 + 0.5 and 46 - 1 along.
    EXPECT_EQ(knob.boundingRect(), QRectF(5.5, 12.5, 10, 45));
}

TEST_F(HVXScrollersTest, WidthsAndProportion) {
    HVXHarmovexiaScrollView view;
    EXPECT_EQ(view.verticalScrollBar()->sizeHint().width(), 21);
    EXPECT_EQ(view.horizontalScrollBar()->sizeHint().height(), 21);
    CollectionsScroller collections(Qt::Vertical);
    const int standard = HVXHarmovexiaScrollerStyle::shared().standardExtent();
    EXPECT_EQ(collections.sizeHint().width(), standard);
    // The difference carries a sign: for a style extent of 14 it is 14 - 21 = -7, the value used
    // by the narrower bar in PartRectangles.
    EXPECT_EQ(collections.scrollerWidth() - collections.standardWidth(), standard - 21);

    HVXHarmovexiaScroller bar(Qt::Vertical);
    bar.setRange(0, 300);
    bar.setPageStep(100);
    // The proportion is the page over the range plus the page: 100 / (300 + 100) = 0.25.
    EXPECT_DOUBLE_EQ(bar.knobProportion(), 0.25);
    // With no page the proportion is 0, and the style must then give the slider an empty
    // rectangle, as checked at the end.
    bar.setPageStep(0);
    EXPECT_DOUBLE_EQ(bar.knobProportion(), 0.0);
    bar.resize(21, 200);
    QStyleOptionSlider option;
    // initFrom() copies the widget's general state and rectangle but nothing of the slider, so
    // orientation and maximum are set by hand; the option's page step stays at its default of 0.
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.maximum = 300;
    EXPECT_TRUE(
        bar.style()
            ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar)
            .isEmpty());
}

// A table's always-shown vertical bar draws its knob only while the rows overflow the table.
TEST_F(HVXScrollersTest, TheKnobShowsOnlyWhileTheRowsOverflow) {
    struct Case {
        int rows;
        bool knob;
    };
    for (const bool dark : {false, true}) {
        setLook(dark);
        // The table is 316 points high. Three rows take 3 * 35 = 105 points and fit; forty take
        // 1400 and overflow.
        for (const Case c : {Case{3, false}, Case{40, true}}) {
            SCOPED_TRACE(testing::Message() << (dark ? "dark, " : "light, ") << c.rows << " rows");
            // Declared before the table, so it is destroyed after it: setModel() does not take
            // ownership of a model.
            const auto model = HVXSongRows(c.rows);
            HVXThemeTableView table;
            table.setModel(model.get());
            // Keeps the bar on screen with three rows too, so that the test sees a bar without a
            // knob and not a missing bar.
            table.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            table.resize(500, 36 + 8 * 35);
            table.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
            HVXHarmovexiaScroller& bar = table.scrollers().vertical();
            ASSERT_TRUE(bar.isVisible());
            const QImage image = HVXGrabImage(bar);
            int knobPixels = 0;
            // Walks down the bar's middle column, which a centred knob must cross, and counts the
            // pixels within 8 of the knob's colour.
            for (int y = 0; y < image.height(); ++y)
                knobPixels += bool(
                    HVX8ColorNear(image.pixelColor(image.width() / 2, y), bar.controlColor(), 8));
            EXPECT_EQ(knobPixels > 0, c.knob) << knobPixels << " knob pixels";
            // Roughly 280 of 1400 points are in view, so the knob should fill about a fifth of the
            // bar. An eighth allows for its shortened ends and still rules out a few stray pixels;
            // as a share of the image's height it holds at any pixel ratio.
            if (c.knob) EXPECT_GT(knobPixels, image.height() / 8);
            HVXSaveScreenshot(table,
                              QStringLiteral("table-%1-rows-%2")
                                  .arg(c.rows)
                                  .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
}

TEST_F(HVXScrollersTest, CornerRectangle) {
    const QRectF bounds(0, 0, 300, 200);
    const QRectF horizontal(0, 179, 279, 21);
    const QRectF vertical(279, 0, 21, 179);
    struct Case {
        const char* name;
        QRectF h;
        QRectF v;
        bool bordered;
        QRectF expected;
    };
    // The corner spans from the end of one bar to the end of the other, x from 279 and y from 179.
    // A border takes a point off the right and bottom edges, leaving 20 by 20, but bars already
    // moved in by one point keep the full 21, since 278 + 21 = 299 stays inside. One missing bar,
    // or a bar beyond the bounds (179 + 40 = 219, past 200), gives no corner.
    for (const Case& c : {
             Case{"both bars", horizontal, vertical, false, {279, 179, 21, 21}},
             Case{"both bars, border", horizontal, vertical, true, {279, 179, 20, 20}},
             Case{"inside a border",
                  horizontal.translated(-1, -1),
                  vertical.translated(-1, -1),
                  true,
                  {278, 178, 21, 21}},
             Case{"vertical bar only", {}, vertical, false, {}},
             Case{"horizontal bar only", horizontal, {}, false, {}},
             Case{"outside the bounds", horizontal.translated(0, 40), vertical, false, {}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HVXScrollCornerRect(bounds, c.h, c.v, c.bordered), c.expected);
    }
}

TEST_F(HVXScrollersTest, CornerSquareOverTheBackgroundAndOnlyWithBothBars) {
    HVXHarmovexiaScrollView view;
    view.setDrawsBackground(true);
    // Red belongs to neither look, so a red pixel can only be the view's own background showing.
    view.setBackgroundColor(Qt::red);
    auto* content = new QLabel;
    content->setFixedSize(600, 600);
    view.setWidget(content);
    view.resize(300, 200);
    view.show();
    QApplication::processEvents();
    const QColor cornerColour = view.scrollers().vertical().backgroundColor();
    // Five points in from both edges falls within the 21-point square between the bars.
    EXPECT_TRUE(HVX8ColorNear(HVXGrabImage(view).pixelColor(view.width() - 5, view.height() - 5),
                              cornerColour));
    HVXSaveScreenshot(view, QStringLiteral("scroll-view-light"));
    setLook(true);
    EXPECT_EQ(view.scrollers().vertical().trackColor(), HVXColors::darkSlotColor());
    EXPECT_EQ(view.scrollers().horizontal().controlColor(), HVXColors::darkScrollerColor());
    EXPECT_TRUE(HVX8ColorNear(HVXGrabImage(view).pixelColor(view.width() - 5, view.height() - 5),
                              HVXColors::darkSlotColor()));
    HVXSaveScreenshot(view, QStringLiteral("scroll-view-dark"));
    setLook(false);
    // Going back to light must bring back the colour read at the start, so nothing of the dark
    // look may stick.
    EXPECT_EQ(view.scrollers().vertical().backgroundColor(), cornerColour);
    setLook(true);

    // At 200 wide the content fits beside the vertical bar (300 - 21 = 279), so the horizontal bar
    // goes and the corner square with it; the pixel near the corner then shows red.
    content->setFixedSize(200, 600);
    QApplication::processEvents();
    ASSERT_FALSE(view.horizontalScrollBar()->isVisible());
    EXPECT_TRUE(
        HVX8ColorNear(HVXGrabImage(view).pixelColor(view.width() - 2, view.height() - 2), Qt::red));
}

class HVXExternalScrollerTest : public HVXTableTest {
protected:
    // The base comes first because it selects the theme. The content, 900 wide in an area of 400,
    // overflows, so each test starts with a bar that has something to scroll. Events are processed
    // at the end so that the layout has set the area's ranges before a test reads them.
    void SetUp() override {
        HVXTableTest::SetUp();
        m_content = new QLabel;
        m_content->setFixedSize(900, 100);
        m_area.setWidget(m_content);
        m_area.resize(400, 140);
        m_area.show();
        m_bar.setScrollView(&m_area);
        m_bar.resize(400, 21);
        m_bar.show();
        QApplication::processEvents();
    }

    // The area is declared before the bar and so outlives it on destruction; the label belongs to
    // the area from setWidget() on.
    QScrollArea m_area;
    QLabel* m_content;
    HVXThemeExternalScroller m_bar;
};

TEST_F(HVXExternalScrollerTest, BarsFollowEachOther) {
    QScrollBar* proxy = m_bar.proxyScroller();
    ASSERT_EQ(proxy, m_area.horizontalScrollBar());
    EXPECT_EQ(m_bar.maximum(), proxy->maximum());
    EXPECT_EQ(m_bar.pageStep(), proxy->pageStep());
    // Values are sent in both directions, from the bar to the area's own scroll bar and back, so a
    // link that works one way fails here.
    m_bar.setValue(120);
    EXPECT_EQ(proxy->value(), 120);
    proxy->setValue(300);
    EXPECT_EQ(m_bar.value(), 300);
    // Wider content changes the range after the two were joined; the bar has to follow without
    // another setScrollView().
    m_content->setFixedSize(1200, 100);
    QApplication::processEvents();
    EXPECT_EQ(m_bar.maximum(), proxy->maximum());
}

TEST_F(HVXExternalScrollerTest, FadesWhileTheContentFits) {
    EXPECT_EQ(m_bar.targetOpacity(), 1.0);
    struct Case {
        int width;
        double opacity;
    };
    const int visible = m_area.viewport()->width();
    // Tries both sides of the limit: content exactly as wide as the viewport fits and fades the
    // bar out, and one point more brings it back. The target changes at once, while the opacity
    // reaches it over time and is waited for.
    for (const Case& c : {Case{visible, 0.0}, Case{visible + 1, 1.0}, Case{visible - 50, 0.0}}) {
        SCOPED_TRACE(c.width);
        m_content->setFixedSize(c.width, 100);
        QApplication::processEvents();
        EXPECT_EQ(m_bar.targetOpacity(), c.opacity);
        // The fade ends at its target; a loaded machine may take longer than its duration.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_bar.opacity() == c.opacity; }, 30000));
    }
    // A scroll reported for some other area's viewport must leave the bar alone. It is tried with
    // the bar faded out and again with it shown, since one state alone could match by chance.
    QScrollArea other;
    m_bar.scrollViewDidScroll(other.viewport());
    EXPECT_EQ(m_bar.targetOpacity(), 0.0);
    m_content->setFixedSize(900, 100);
    QApplication::processEvents();
    m_bar.scrollViewDidScroll(other.viewport());
    EXPECT_EQ(m_bar.targetOpacity(), 1.0);
}

TEST_F(HVXExternalScrollerTest, TakesTheLooksColoursAtEachPaint) {
    // A colour set by hand lasts only until the next paint, which puts the look's colours back.
    // repaint() paints at once, where update() would leave the old colours in place for the
    // checks.
    m_bar.setControlColor(Qt::red);
    m_bar.repaint();
    EXPECT_EQ(m_bar.controlColor(), HVXColors::lightScrollerColor());
    EXPECT_EQ(m_bar.trackColor(), HVXColors::lightSlotColor());
    HVXSaveScreenshot(m_bar, QStringLiteral("external-scroller-light"));
    setLook(true);
    m_bar.repaint();
    EXPECT_EQ(m_bar.trackColor(), HVXColors::darkSlotColor());
    HVXSaveScreenshot(m_bar, QStringLiteral("external-scroller-dark"));
}

}  // namespace
