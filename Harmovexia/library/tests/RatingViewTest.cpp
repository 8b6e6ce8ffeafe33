// The rating control: the dots' layout and drawing, presses, and what it reports.
#include <QTest>

#include "Harmovexia/library/views/RatingView.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/hvx8/tests/HVX8TestSupport.h"

namespace {

// Checks the rating control from its arithmetic outwards: the frames worked out for a given size,
// one dot painted into an image, then a live control pressed dot by dot. Reports listens as the
// delegate and keeps what it is told in order, nullopt for a cleared rating, so a test can tell a
// press, which reports, from setRating, which stays silent.
class Reports : public RatingViewDelegate {
public:
    void ratingDidChange(std::optional<int> rating) override { reported.append(rating); }
    QList<std::optional<int>> reported;
};

class RatingViewTest : public HVX8Test {};

QList<int> xs(const QList<QRect>& frames) {
    QList<int> result;
    for (const QRect& frame : frames) result.append(frame.x());
    return result;
}

}  // namespace

TEST_F(RatingViewTest, DotsAreEqualWholeWidthsCentred) {
    struct Case {
        int width;
        QList<int> xs;
        int dotWidth;
    };
    // A dot is a fifth of the width in whole pixels, and half of what is left over goes before the
    // first one. At 103 that is 20 with 3 over, so x starts at 1; at 4 it is 0 with 4 over, so all
    // five sit at x 2 with no width.
    const Case cases[] = {
        {100, {0, 20, 40, 60, 80}, 20}, {103, {1, 21, 41, 61, 81}, 20}, {4, {2, 2, 2, 2, 2}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const QList<QRect> frames = RatingStars::starFrames({c.width, 16});
        EXPECT_EQ(xs(frames), c.xs);
        EXPECT_EQ(frames[0].width(), c.dotWidth);
    }
    // A resize made while hidden reaches the widget when it is shown, so show() comes before the
    // geometry is read.
    RatingView control;
    control.resize(100, 16);
    control.show();
    EXPECT_EQ(control.starViews()[3]->geometry(), QRect(60, 0, 20, 16));
}

TEST_F(RatingViewTest, AStarDrawsACentredCircleInTheLooksColours) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        setLook(dark);
        for (bool lit : {false, true}) {
            QImage image(20, 16, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            RatingStars::drawStar(painter, QRectF(0, 0, 20, 16), lit);
            painter.end();
            // Diameter 12 from x 4 to 16, centred at y 8.
            const QColor centre = image.convertToFormat(QImage::Format_ARGB32).pixelColor(10, 8);
            const QColor expected = RatingStars::dotColor(lit);
            EXPECT_NEAR(centre.alpha(), expected.alpha(), 1);
            // Premultiplied storage rounds the channels of a translucent colour, so an exact match
            // is asked of opaque ones alone.
            if (expected.alpha() == 255) EXPECT_EQ(centre, expected);
            EXPECT_EQ(image.pixelColor(2, 8).alpha(), 0);
            EXPECT_EQ(image.pixelColor(17, 8).alpha(), 0);
            EXPECT_EQ(image.pixelColor(10, 1).alpha(), 0);
            EXPECT_GT(image.pixelColor(5, 8).alpha(), 0);
        }
        EXPECT_EQ(RatingStars::dotColor(true),
                  dark ? HVXColors::blue() : HVXColors::lightBlueColor());
    }
}

TEST_F(RatingViewTest, PressesSetOrClearAndOnlyPressesReport) {
    RatingView control;
    Reports reports;
    control.setDelegate(&reports);
    control.resize(100, 16);
    const auto press = [&](int value) {
        QTest::mousePress(control.starViews()[value - 1], Qt::LeftButton);
    };
    const auto lit = [&] {
        QList<int> values;
        for (const StarView* star : control.starViews())
            if (star->isHighlighted()) values.append(star->value());
        return values;
    };
    press(3);
    EXPECT_EQ(control.rating(), 3);
    EXPECT_EQ(lit(), (QList<int>{1, 2, 3}));
    // Pressing the dot that equals the current rating clears it.
    press(3);
    EXPECT_EQ(control.rating(), std::nullopt);
    press(5);
    EXPECT_EQ(reports.reported, (QList<std::optional<int>>{3, std::nullopt, 5}));

    // Shown from the model: out-of-range values light nothing, and nothing is reported.
    for (int shown : {7, -1, 32767, 0, 4}) {
        SCOPED_TRACE(shown);
        control.setRating(shown);
        EXPECT_EQ(control.rating(), RatingStars::shownRating(shown));
    }
    EXPECT_EQ(lit(), (QList<int>{1, 2, 3, 4}));
    control.setRating(7);
    EXPECT_TRUE(lit().isEmpty());
    // Still the three presses: the six calls to setRating added nothing.
    EXPECT_EQ(reports.reported.size(), 3);
    press(2);
    EXPECT_EQ(reports.reported.last(), 2);
}
