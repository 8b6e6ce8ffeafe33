// The rounded view's fill and corners, and the search bar's separator.
#include <QLineEdit>

#include "Harmovexia/library/views/RoundedView.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/tables/tests/HVXTableTestSupport.h"
#include "tests/support/HVXScreenshots.h"

namespace {

// Paints rounded views into transparent images and reads single pixels back, so a corner cut away
// shows as alpha 0. The look is switched through setLook between renders of the same view, which
// also shows that the fill follows a change of look. The search bar is read the same way, its
// separator compared with a blend made by QPainter.
class RoundedViewTest : public HVX8Test {
protected:
    static QImage render(QWidget& view) {
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps Qt from filling behind the view, which
        // would hide the cut corners.
        view.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    }
    // color painted over background.
    static QColor over(const QColor& color, const QColor& background) {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.fill(background);
        // The temporary painter ends with this statement, so the image can be read on the next
        // line.
        QPainter(&image).fillRect(0, 0, 1, 1, color);
        return image.pixelColor(0, 0);
    }
};

}  // namespace

TEST_F(RoundedViewTest, FillsWithTheLooksColour) {
    RoundedView view;
    view.resize(60, 40);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        setLook(dark);
        EXPECT_EQ(render(view).pixelColor(30, 20),
                  dark ? HVXColors::dark2Color() : QColor(Qt::white));
    }
    // Set while the dark look is on: the light colour shows after the switch back and leaves the
    // dark fill as it was.
    view.setLightColor(Qt::red);
    setLook(false);
    EXPECT_EQ(render(view).pixelColor(30, 20), QColor(Qt::red));
    setLook(true);
    EXPECT_EQ(render(view).pixelColor(30, 20), HVXColors::dark2Color());
}

TEST_F(RoundedViewTest, RoundsTheChosenCorners) {
    struct Case {
        const char* name;
        bool leftOnly, topOnly;
        bool topLeft, topRight, bottomLeft, bottomRight;  // rounded
    };
    // The two flags narrow each other: with both set, just the top left corner stays rounded.
    const Case cases[] = {
        {"all", false, false, true, true, true, true},
        {"left only", true, false, true, false, true, false},
        {"top only", false, true, true, true, false, false},
        {"top left only", true, true, true, false, false, false},
    };
    RoundedView view;
    view.resize(60, 40);
    view.setRadius(8.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.setLeftOnly(c.leftOnly);
        view.setTopOnly(c.topOnly);
        const QImage image = render(view);
        // With a radius of 8 the corner pixel lies wholly outside the arc, so its alpha is 0 even
        // with smoothed edges.
        EXPECT_EQ(image.pixelColor(0, 0).alpha() == 0, c.topLeft);
        EXPECT_EQ(image.pixelColor(59, 0).alpha() == 0, c.topRight);
        EXPECT_EQ(image.pixelColor(0, 39).alpha() == 0, c.bottomLeft);
        EXPECT_EQ(image.pixelColor(59, 39).alpha() == 0, c.bottomRight);
        EXPECT_EQ(image.pixelColor(30, 20).alpha(), 255);
    }
}

TEST_F(RoundedViewTest, SearchBarSeparatorLiesOnTheBottomEdge) {
    SongTableSearchBarView bar;
    bar.resize(200, 30);
    auto* field = new QLineEdit(&bar);
    field->setGeometry(10, 5, 120, 20);
    field->setPlaceholderText(QStringLiteral("Search"));
    bar.setRadius(8.0);
    bar.setTopOnly(true);
    EXPECT_TRUE(bar.drawSeparator());
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        setLook(dark);
        const QImage image = render(bar);
        HVXSaveScreenshot(
            image, dark ? QStringLiteral("search-bar-dark") : QStringLiteral("search-bar-light"));
        // Row 29 is the last of 30 and holds the separator; rows 28 and 0 are plain fill. Column
        // 150 is clear of the field, which ends at 129.
        EXPECT_EQ(image.pixelColor(150, 29), over(bar.separatorColor(), bar.backgroundColor()));
        EXPECT_EQ(image.pixelColor(150, 28), bar.backgroundColor());
        EXPECT_EQ(image.pixelColor(150, 0), bar.backgroundColor());
    }
    bar.setDrawSeparator(false);
    EXPECT_EQ(render(bar).pixelColor(150, 29), bar.backgroundColor());
}
