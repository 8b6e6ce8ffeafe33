// Post-processing helpers, mask renderers and stylers of the column-based styles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/waveform/render/ColumnMaskRenderers.h"
#include "engine/waveform/render/ColumnStylers.h"
#include "engine/waveform/render/FeaturePostProcessing.h"

namespace {

using namespace HVX;
using namespace HVX::tarvon;

// Feeds a constant curve of ones, so whatever differs from 1 in the result comes from the fade
// itself.
TEST(FeaturePostProcessing, SmoothCueCurveFadesBothEnds) {
    for (size_t n : {113u, 114u, 400u}) {
        SCOPED_TRACE(n);
        const std::vector<double> curve = SmoothCueCurve(std::vector<double>(n, 1.0));
        for (size_t i = 0; i < n; ++i) {
            // The first 33 and last 80 positions must be zero. With n = 113 that leaves none, with
            // 114 just i = 33, and with 400 the middle has room to reach the full value.
            const bool inside = i > 32 && i + 80 < n;
            if (!inside) {
                EXPECT_EQ(curve[i], 0.0) << i;
            }
            if (n == 114 && i == 33) {
                EXPECT_GT(curve[i], 0.0);
            }
            if (n == 400 && i == 200) {
                EXPECT_NEAR(curve[i], 1.0, 1e-9);
            }
        }
    }
}

TEST(FeaturePostProcessing, UpsampleKeepsInputsAndRange) {
    const std::vector<int16_t> x = {0, 32767, 0, 32767, 100, 0};
    const std::vector<int16_t> y = Upsample(x, 4);
    ASSERT_EQ(y.size(), 24u);
    // Each input value must reappear untouched at 4 times its index.
    for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(y[4 * i], x[i]);
    // Full swings between 0 and 32767 would make a plain interpolation filter undershoot, so the
    // result has to be held at 0 or above.
    for (int16_t v : y) EXPECT_GE(v, 0);
    EXPECT_EQ(Upsample(x, 1), x);
    // Near the ends the filter leans toward 0; inside it keeps a constant.
    const std::vector<double> flat(200, 2.0);
    EXPECT_NEAR(SmoothValues(flat, 32.0)[100], 2.0, 1e-9);
    EXPECT_LT(SmoothValues(flat, 32.0)[0], 1.5);
}

// Edge positions are in 1/256 pixel. The accumulator holds changes from row to row, and its
// running sum is the coverage: 256 in row 2 means full cover from row 2 downwards.
TEST(ColumnMaskRenderers, CalcAreaCoversBelowTheEdge) {
    struct Case {
        const char* name;
        int y0, y1;
        std::vector<int32_t> expected;  // rows 0 .. 5
    };
    // Four rows are in use and the accumulator has two spare ones. In the last case the edge sits
    // at 2.5 rows, so row 2 gets half cover and row 3 adds the other 128 to make it full. An edge
    // above row 0 counts as full cover from the top.
    const Case cases[] = {
        {"above row 0", -600, -300, {256, 0, 0, 0, 0, 0}},
        {"at or below row n", 4 * 256, 5 * 256, {0, 0, 0, 0, 0, 0}},
        {"inside one pixel on its top", 2 * 256, 2 * 256, {0, 0, 256, 0, 0, 0}},
        {"half way through a pixel", 2 * 256 + 128, 2 * 256 + 128, {0, 0, 128, 128, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> accumulator(6, 0);
        // The shift by 8 turns a position into its row, rounding down, so -600 belongs to row -3.
        CalcArea(accumulator.data(), 4, c.y0, c.y1, c.y0 >> 8, c.y1 >> 8, 1);
        EXPECT_EQ(accumulator, c.expected);
    }
    // A sloped edge still adds one pixel's worth of coverage in total.
    std::vector<int32_t> accumulator(12, 0);
    // This edge runs from row 0 to row 5 with weight -1, so its cover is split over several rows.
    // The tolerance of 2 allows for rounding in that split.
    CalcArea(accumulator.data(), 10, 100, 1500, 100 >> 8, 1500 >> 8, -1);
    int32_t total = 0;
    for (int32_t v : accumulator) total += v;
    EXPECT_NEAR(total, -256, 2);
}

TEST(ColumnMaskRenderers, LevelOfDetailFollowsTheZoom) {
    // 131072 equal pairs at 1000 per second cover about 131 s and give levels 0 to 12. Being
    // equal, they have the same minimum and maximum on every level, so the choice of level cannot
    // alter the values read.
    std::vector<WaveformShape::Pair> pairs(1 << 17, {-100, 100});
    const WaveformShape shape(pairs, 1000.0, true);
    const AudioFileBeats seconds({0.0, 1.0}, 60.0, 0.0);
    struct Case {
        double pairsPerColumn;
        int level;
    };
    // The expected level leaves four of its pairs per column: 4096 / 2^10 and 64 / 2^4 are both 4.
    // With 3 or fewer pairs per column, level 0 is used as it is.
    for (const Case& c : {Case{4096.0, 10}, Case{3.0, 0}, Case{0.5, 0}, Case{64.0, 4}}) {
        SCOPED_TRACE(c.pairsPerColumn);
        WaveformShapeLodSampler sampler(shape, 0.0, seconds, 1.0, AudioFileBeats::EdgeIntervals);
        const double span = c.pairsPerColumn / 1000.0;
        int low = 0, high = 0;
        EXPECT_TRUE(sampler.GetMinMax(10.0, 10.0 + span, 10.0 + span, 10.0 + 2 * span, &low, &high,
                                      nullptr, nullptr));
        EXPECT_EQ(sampler.level(), c.level);
        EXPECT_EQ(low, -100);
        EXPECT_EQ(high, 100);
    }
    // Beyond the shape: failure with zero outputs.
    WaveformShapeLodSampler sampler(shape, 0.0, seconds, 1.0, AudioFileBeats::EdgeIntervals);
    // Set to 7 so that the zeros must have been written by the failing call.
    int low = 7, high = 7;
    // 10000 s is far beyond the 131 s the shape covers.
    EXPECT_FALSE(sampler.GetMinMax(1e4, 1e4 + 1, 1e4 + 1, 1e4 + 2, &low, &high, nullptr, nullptr));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
}

TEST(ColumnMaskRenderers, BeatMaskOfZerosIsATwoPixelCentreLine) {
    HarmovexiaBeatMaskRenderer renderer;
    // The first pair is silent and the second is a bump. Three columns are drawn from two pairs,
    // so the last one has no data.
    renderer.Initialize({{0, 0}, {16000, 16000}}, 0, 0.5, 1.0, 3, 20);
    renderer.RenderNextColumn();
    // The range is half open: rows 9 and 10 meet at the centre of 20 rows, and 11 is one past the
    // end.
    EXPECT_EQ(renderer.range(), std::make_pair(9, 11));
    EXPECT_EQ(renderer.mask()[9], 255);
    EXPECT_EQ(renderer.mask()[10], 255);
    renderer.RenderNextColumn();  // a bump: symmetric about the centre
    const auto [start, end] = renderer.range();
    EXPECT_LT(start, 9);
    // Row r mirrors row 19 - r in a height of 20.
    for (int r = start; r < 10; ++r) EXPECT_EQ(renderer.mask()[r], renderer.mask()[19 - r]) << r;
    renderer.RenderNextColumn();  // past the pairs
    // An empty range is one whose start equals its end.
    EXPECT_EQ(renderer.range().first, renderer.range().second);
}

TEST(ColumnStylers, RingSizeFollowsTheBlur) {
    struct Case {
        int blurX, blurY, ring;
    };
    // The ring sizes are powers of two. A blur of 15 needs 32 and not 16, so the ring must hold
    // more than the blur width alone.
    for (const Case& c : {Case{9, 9, 16}, Case{1, 1, 8}, Case{15, 3, 32}, Case{6, 7, 16}}) {
        SCOPED_TRACE(c.blurX);
        HarmovexiaStyler styler;
        styler.blurX = c.blurX;
        styler.blurY = c.blurY;
        styler.SetSize(10, 20);
        EXPECT_EQ(styler.ringSize(), c.ring);
    }
    TarvonStyler<true> tarvon;
    // No blur is set here, so 16 is what this styler gives with its own defaults.
    tarvon.SetSize(10, 20);
    EXPECT_EQ(tarvon.ringSize(), 16);
}

// Draws `columns` identical full-height columns of `mask` through a styler and returns the last
// output column.
std::vector<ARGB> DrawColumns(HarmovexiaStyler& styler, int height,
                              const std::vector<int32_t>& mask, int columns) {
    std::vector<ARGB> out(static_cast<size_t>(height));
    styler.SetSize(columns, height);
    for (int i = 0; i < columns; ++i) {
        styler.AddColumn(mask.data(), {0, height}, nullptr, {0, 0});
        // The first columnDelay calls pass null, so out is written from then on and each later
        // call overwrites it. The 4 is the byte step between rows, as out is a packed column of
        // 4-byte pixels.
        styler.RenderColumn(i >= styler.columnDelay ? out.data() : nullptr, 4);
    }
    return out;
}

TEST(ColumnStylers, FullMaskGetsNoGlowAndOpacityRules) {
    const int height = 24;
    // The two stylers made from this differ in glowScale alone, so any difference between their
    // output is the glow.
    auto configured = [](double glowScale) {
        HarmovexiaStyler styler;
        styler.topColor = 0xffff0000;
        styler.midColor = 0xff808080;
        styler.bottomColor = 0xff0000ff;
        styler.backgroundTopColor = styler.backgroundBottomColor = 0xff000000;
        styler.blurX = styler.blurY = 9;
        styler.columnDelay = 4;
        styler.glowScale = glowScale;
        return styler;
    };
    HarmovexiaStyler glowing = configured(1.09), plain = configured(0.0);
    const std::vector<int32_t> full(height, 255);
    // 12 columns with a delay of 4 write the output eight times, and the last one has full columns
    // well to either side for the blur.
    const std::vector<ARGB> a = DrawColumns(glowing, height, full, 12);
    const std::vector<ARGB> b = DrawColumns(plain, height, full, 12);
    // Inside a full area the blur is saturated; only the rows near the band's ends glow.
    for (int r = 5; r < height - 5; ++r)
        EXPECT_EQ(a[static_cast<size_t>(r)], b[static_cast<size_t>(r)]) << r;
    // A half-covered column does glow.
    const std::vector<int32_t> half(height, 128);
    const std::vector<ARGB> c = DrawColumns(glowing, height, half, 12);
    const std::vector<ARGB> d = DrawColumns(plain, height, half, 12);
    // Row 12 is the middle of the 24, away from the ends where even a full mask glows.
    EXPECT_NE(c[12], d[12]);

    // Opacity 0 with a background draws the background only.
    HarmovexiaStyler faded = configured(1.0);
    faded.opacity = 0.0;
    faded.backgroundTopColor = faded.backgroundBottomColor = 0xff102030;
    for (ARGB pixel : DrawColumns(faded, height, full, 12)) EXPECT_EQ(pixel, ARGB(0xff102030));
    // Full tint with an opaque tint colour gives the tint colour.
    HarmovexiaStyler tinted = configured(1.0);
    // Opacity 0 alone would show the background, as above, so the result proves that the tint
    // covers it.
    tinted.opacity = 0.0;
    tinted.tintColor = 0xff405060;
    tinted.tintAmount = 255;
    for (ARGB pixel : DrawColumns(tinted, height, full, 12)) EXPECT_EQ(pixel, ARGB(0xff405060));
}

// The melody colours of a column follow the gradient in force, whatever rows earlier columns drew
// since it last changed: each column equals the same column drawn by a fresh styler. A gradient
// of one colour is that colour on every row, wherever it sits.
TEST(ColumnStylers, MelodyColoursFollowTheGradientWhateverRowsWereDrawn) {
    const int height = 24;
    auto configured = [](ARGB top, ARGB bottom, double offset) {
        HarmovexiaStyler styler;
        styler.topColor = top;
        styler.midColor = 0xff808080;
        styler.bottomColor = bottom;
        styler.backgroundTopColor = styler.backgroundBottomColor = 0xff000000;
        // With the glow off, the pixels compared depend on the gradient and not on neighbouring
        // rows.
        styler.glowScale = 0.0;
        styler.gradientOffset = offset;
        styler.gradientScale = 0.8;
        return styler;
    };
    struct Column {
        std::pair<int, int> rows;
        double offset;
    };
    // The first three columns share one gradient: two separate bands, then the full height, which
    // takes in both bands and the rows between them. The offset then changes before a narrow band
    // that the next column widens, and changes again for the last. Colours kept for too few rows,
    // or kept across a change, would show up as a difference.
    const Column columns[] = {{{2, 6}, 0.0},   {{14, 20}, 0.0}, {{0, 24}, 0.0},
                              {{10, 12}, 0.3}, {{4, 22}, 0.3},  {{0, 3}, -0.2}};
    const std::vector<int32_t> mask(height, 255);
    auto draw = [&](HarmovexiaStyler& styler, const Column& column) {
        std::vector<ARGB> out(static_cast<size_t>(height));
        // The lookup is dropped just when the offset changes, so columns under the same gradient
        // run on what earlier ones left behind, which is the situation being checked.
        if (styler.gradientOffset != column.offset) {
            styler.gradientOffset = column.offset;
            styler.InvalidateGradientLookup();
        }
        styler.AddColumn(mask.data(), column.rows, nullptr, {0, 0});
        styler.RenderColumn(out.data(), 4);
        return out;
    };
    HarmovexiaStyler running = configured(0xffff0000, 0xff0000ff, 0.0);
    HarmovexiaStyler oneColour = configured(0xff20c040, 0xff20c040, 0.0);
    // configured sets a grey middle colour, so it has to be replaced for the gradient to be of one
    // colour.
    oneColour.midColor = oneColour.topColor;
    running.SetSize(8, height);
    oneColour.SetSize(8, height);
    for (const Column& column : columns) {
        SCOPED_TRACE(column.rows.first);
        // Built with the column's offset from the start, so draw finds no change and this styler
        // has no earlier rows to depend on.
        HarmovexiaStyler fresh = configured(0xffff0000, 0xff0000ff, column.offset);
        fresh.SetSize(8, height);
        EXPECT_EQ(draw(running, column), draw(fresh, column));
        const std::vector<ARGB> flat = draw(oneColour, column);
        // Rows outside the band show the background, so the check stays within the band.
        for (int r = column.rows.first; r < column.rows.second; ++r)
            EXPECT_EQ(flat[static_cast<size_t>(r)], ARGB(0xff20c040)) << r;
    }
}

}  // namespace
