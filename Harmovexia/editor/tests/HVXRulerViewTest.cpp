/*
 * Checks the ruler's unit table, the choice of the step between labels, the placing of a label and
 * the ticks that are really painted. Units are registered and looked up by name through static
 * calls, while a ruler object picks one of them for its labels. Painting needs both a client view
 * with a scale and a visible label colour.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "Harmovexia/editor/HVXRulerView.h"
#include "Harmovexia/editor/HVXSongView.h"

TEST(HVXRulerView, LabelsAndUnits) {
    HVXRulerView ruler;
    struct Row {
        qint64 value;
        const char* label;
    };
    // Minutes run on past 59 instead of turning into hours.
    for (const Row& row : {Row{0, "0:00"}, Row{59, "0:59"}, Row{61, "1:01"}, Row{3600, "60:00"}}) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(ruler.labelForValue(row.value), QString::fromLatin1(row.label));
    }
    // Empty cycles are replaced by a step up of 2 and a step down of 0.5.
    HVXRulerView::registerUnit(QStringLiteral("Beats"), QStringLiteral("b"), 1.0, {}, {});
    EXPECT_EQ(HVXRulerView::stepUpCycleForUnitWithName(QStringLiteral("Beats")),
              QList<double>{2.0});
    EXPECT_EQ(HVXRulerView::stepDownCycleForUnitWithName(QStringLiteral("Beats")),
              QList<double>{0.5});
    ruler.setMeasurementUnits(QStringLiteral("Beats"));
    EXPECT_EQ(ruler.labelForValue(12), QStringLiteral("12b"));
    EXPECT_EQ(HVXRulerView::abbreviationForUnitWithName(QStringLiteral("Seconds")),
              QStringLiteral("s"));
    EXPECT_DOUBLE_EQ(HVXRulerView::conversionFactorForUnitWithName(QStringLiteral("Seconds")),
                     100.0);
    EXPECT_DOUBLE_EQ(HVXRulerView::conversionFactorForUnitWithName(QStringLiteral("None")), 0.0);
    EXPECT_TRUE(HVXRulerView::abbreviationForUnitWithName(QStringLiteral("None")).isNull());
    EXPECT_DOUBLE_EQ(ruler.originOffset(), 6.0);
}

TEST(HVXRulerView, LabelStepsGrowUntilLabelsFit) {
    // The step starts at 1 and is multiplied by 5 and 6 in turn until it spans the wanted room. At
    // 10 points a unit, 1, 5 and 30 span 10, 50 and 300 points, so 30 is the first to reach 100.
    const QList<double> seconds = {5.0, 6.0};
    EXPECT_EQ(HVXRulerView::labelStep(800, 10, 25 + 75, seconds), 30);
    EXPECT_EQ(HVXRulerView::labelStep(800, 95, 80, seconds), 1);
    EXPECT_EQ(HVXRulerView::labelStep(800, 95, 100, seconds), 5);
    EXPECT_EQ(HVXRulerView::labelStep(1000, 0.01, 100, seconds), 27000);
    EXPECT_EQ(HVXRulerView::labelStep(800, 10, 100, {1.0}), 1) << "a cycle that never grows";
    EXPECT_DOUBLE_EQ(HVXRulerView::labelX(3, 26, false, 800), 3.0) << "26 × 0.5 − 10";
    EXPECT_DOUBLE_EQ(HVXRulerView::labelX(300, 26, false, 800), 287.0);
    // Centred, the label would run from 782 to 808, so it moves left to 800 - 26 = 774.
    EXPECT_DOUBLE_EQ(HVXRulerView::labelX(795, 26, false, 800), 774.0) << "kept inside";
}

TEST(HVXRulerView, DrawsTicksOnlyWithAVisibleLabelColourAndAScale) {
    // The client is declared first so that it outlives the ruler that points to it.
    HVXSongView client;
    HVXRulerView ruler;
    ruler.resize(800, 16);
    ruler.setClientView(&client);
    ruler.setBackgroundColor(QColor(Qt::white));
    const auto darkPixels = [&] {
        const QImage image = ruler.grab().toImage();
        int dark = 0;
        // Row 2 of the image crosses the ticks, so each dark pixel there counts as one tick.
        for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, 2)) < 128;
        return dark;
    };
    EXPECT_EQ(darkPixels(), 0) << "a scale of 0 draws the background only";
    client.setPointsPerSecond(10.0);
    ruler.setLabelColor(QColor(Qt::black));
    EXPECT_EQ(darkPixels(), 3) << "ticks at 0, 30 and 60 s, none within 12 points of the edge";
    ruler.setLabelColor(QColor(Qt::transparent));
    EXPECT_EQ(darkPixels(), 0);
}
