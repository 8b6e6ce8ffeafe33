/*
 * Checks the SVG export: the points of the beat polygon for a flat record, the shape of the
 * outline around a beat peak, and the text of a complete document. The outline is tested directly
 * on peak lists, the rest through RenderSVG. The output must be the same under any numeric locale,
 * because a comma in SVG points separates coordinates.
 */
#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/waveform/analysis/WaveformAnalyzerFast.h"
#include "engine/waveform/render/WaveformRenderer.h"
#include "engine/waveform/tests/RenderTestImages.h"
#include "engine/waveform/tests/WaveformTestSongs.h"
#include "tests/support/HVXCommaLocale.h"

namespace {

using namespace HVX;
using namespace HVX::tarvon;
using namespace HVXWaveformTest;

// The text between the second polygon's points=" line and its closing quote.
std::string BeatPoints(const std::string& svg) {
    const std::string opening = "non-scaling-stroke\" points=\"\n";
    const size_t from = svg.find(opening);
    // An absent opening gives an empty string, so the caller's comparison fails instead of substr
    // throwing.
    if (from == std::string::npos) return {};
    const size_t start = from + opening.size();
    return svg.substr(start, svg.find('"', start) - start);
}

TEST(WaveformSVG, FlatBandWithoutBeatPeaks) {
    const auto record = FlatRecord(500, 2.0f);
    WaveformRenderer renderer(record);
    const std::string svg = renderer.RenderSVG({100.0, 100.0});
    // The first size value is pixels per second, so the width is the duration in seconds times
    // 100.
    const double width = static_cast<double>(record->totalFrames) * 100.0 / record->sampleRate;
    char expected[200];
    // 49.2 and 50.8 lie 0.8 on either side of the middle of a height of 100: without beats the
    // band keeps this minimum half thickness.
    std::snprintf(expected, sizeof expected, "0.0,49.2 \n%.1f,49.2 \n%.1f,50.8 \n0.0,50.8 \n",
                  width, width);
    EXPECT_EQ(BeatPoints(svg), expected);

    EXPECT_EQ(WaveformRenderer(std::make_shared<WaveformData>()).RenderSVG({100.0, 100.0}), "");
}

TEST(WaveformSVG, BeatOutline) {
    // Peaks out of order merge into the first, keeping the larger magnitude.
    const auto merged = SvgBeatOutline({{1.0, 8192.0}, {0.5, 16384.0}}, 100.0, 10.0, 300.0);
    // Magnitudes are relative to 16384, so the larger of the two peaks counts as 1; the smaller
    // would have given half.
    const double m = 16384.0 / 16384.0 * kHarmovexiaAmplitude * 1.15;
    ASSERT_GE(merged.size(), 4u);
    EXPECT_EQ(merged[1], std::make_pair(100.0, 0.8));
    EXPECT_DOUBLE_EQ(merged[2].second, 10.0 * m + 0.8);
    EXPECT_EQ(merged.back(), std::make_pair(300.0, 0.8));
    for (size_t i = 3; i + 1 < merged.size(); ++i) EXPECT_GT(merged[i].first, 100.0);

    // At 100 px/s s' clamps to 2: c = -0.025 shapes the fall over 40 px.
    const double u = 0.025 / 0.975;
    for (size_t i = 3; i + 1 < merged.size(); ++i) {
        const double d = merged[i].first - 100.0;
        SCOPED_TRACE(d);
        // After 0.48 px at the peak level the curve starts at 0.25 and reaches 0 at 40 px: the
        // fraction is u + 1 at the start and u at the end, and u is subtracted.
        const double level =
            d < 0.48 ? m : std::max(0.0, 0.25 * (u * (u + 1) / ((d - 0.48) / 40.0 + u) - u));
        EXPECT_NEAR(merged[i].second, 10.0 * level + 0.8, 1e-9);
    }

    // A position where a step no longer moves ends the fall instead of looping.
    EXPECT_GE(SvgBeatOutline({{1e300, 1.0}}, 100.0, 10.0, 1.0).size(), 3u);
}

TEST(WaveformSVG, ParsesAsXmlUnderADecimalCommaLocale) {
    WaveformAnalyzerFast analyzer(kRate);
    Feed(analyzer, MakeSong(12.0, 2.0, 0.0, 12.0), 2);
    analyzer.Finished();
    WaveformRenderer renderer(analyzer.GetWaveformData());
    const std::string plain = renderer.RenderSVG({100.0, 80.0});
    ASSERT_FALSE(plain.empty());
    QXmlStreamReader reader(QByteArray::fromStdString(plain));
    int polygons = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"polygon")
            ++polygons;
    }
    // atEnd() is also true after a parse error, so the error has to be asked for separately.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(polygons, 2);

    // A decimal-comma numeric locale of our own (only LC_NUMERIC).
    HVXCommaLocale comma;
    ASSERT_TRUE(comma.apply());
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // Proves that the comma locale is in force; otherwise the comparison below would pass without
    // testing anything.
    EXPECT_STREQ(probe, "1,5");
    EXPECT_EQ(renderer.RenderSVG({100.0, 80.0}), plain);
}

}  // namespace
