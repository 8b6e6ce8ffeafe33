/*
 * Tests the drawing styles at three levels: the helpers for masks, stripes and antialiased points,
 * single layers drawn from hand-made feature arrays, and complete renders of styles 0 to 6. Many
 * tests compare two images that differ in one setting, so the effect of a filter, mode or scale is
 * seen without fixing pixel values. Cached features could hide such an effect, so those tests
 * create a renderer per image unless the cache itself is the subject. Golden images of the
 * analysed song cover each of the seven styles as a whole.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "engine/waveform/analysis/WaveformAnalyzerFast.h"
#include "engine/waveform/render/BlendoraStyler.h"
#include "engine/waveform/render/MelodyBeatsLayers.h"
#include "engine/waveform/render/SetPixelAA.h"
#include "engine/waveform/render/StyleFrame.h"
#include "engine/waveform/render/WaveMasks.h"
#include "engine/waveform/render/WaveformRenderer.h"
#include "engine/waveform/tests/RenderTestImages.h"
#include "engine/waveform/tests/WaveformTestSongs.h"

namespace {

using namespace HVX;
using namespace HVX::tarvon;
using namespace HVXWaveformTest;

// The renderer tests' 60 s song: 8 s near silence, then drums at 128 BPM over a chord pad.
std::shared_ptr<WaveformData> SongRecord() {
    // The analysis runs on the first call and its record is shared by later ones, so callers must
    // not change it.
    static const std::shared_ptr<WaveformData> record = [] {
        std::vector<float> song = MakeSong(60.0, 8.0, 8.0, 60.0);
        // Replaces the first 8 s of both channels with a ramp that peaks at 0.0006, quiet but not
        // zero.
        for (size_t i = 0; i < 2 * 8 * static_cast<size_t>(kRate); ++i)
            song[i] = 1e-4f * static_cast<float>(i % 7);
        WaveformAnalyzerFast analyzer(kRate);
        Feed(analyzer, song, 2);
        analyzer.Finished();
        return analyzer.GetWaveformData();
    }();
    return record;
}

// Beats start at 8 s, where the drums enter, and follow the song's own tempo.
AudioFileBeats SongGrid() {
    std::vector<double> beats;
    for (double t = 8.0; t < 60.0; t += 60.0 / kTempo) beats.push_back(t);
    return AudioFileBeats(beats, kTempo, 60.0);
}

TEST(WaveMasks, CalcAreaIncrementsSumTo255TimesSign) {
    struct Case {
        int32_t y0, y1;
    };
    // Positions are in 1/256 of a row. 300 to 310 stays within row 1, 260 to 1000 spans rows 1 to
    // 3, 0 to 2559 ends just before row 10, and equal positions give a vertical step without
    // slope.
    for (const Case& c : {Case{256, 256}, Case{300, 310}, Case{260, 1000}, Case{0, 2559},
                          Case{1, 1200}, Case{513, 514}, Case{100, 6000}}) {
        for (int sign : {1, -1}) {
            SCOPED_TRACE(std::to_string(c.y0) + ".." + std::to_string(c.y1) + " sign " +
                         std::to_string(sign));
            // There is one entry more than the 40 rows passed, and the sum includes it, so an
            // increment written just past the last row is counted too.
            std::vector<int32_t> buffer(41, 0);
            wavemask::CalcArea(buffer.data(), 40, c.y0, c.y1, c.y0 >> 8, c.y1 >> 8, sign);
            // The entries are changes from row to row. They must add up to exactly 255, or a
            // running sum over the column would leave a remainder in the rows behind the edge.
            EXPECT_EQ(std::accumulate(buffer.begin(), buffer.end(), 0), 255 * sign);
        }
    }
}

TEST(WaveMasks, MaskBoundsAndCentre) {
    WaveformRenderArgs args(0);
    const std::vector<int16_t> values(100, 128);
    std::vector<uint8_t> mask(100);
    struct Case {
        double a, b;
        bool empty;
    };
    // The cases pin the usable positions for 100 values: the start must be at least 2 and the end
    // below 97. An interval without length and a NaN bound also give an empty mask.
    for (const Case& c : {Case{1.9, 3.0, true}, Case{2.0, 3.0, false}, Case{90.0, 96.9, false},
                          Case{90.0, 97.0, true}, Case{5.0, 5.0, true}, Case{NAN, 5.0, true}}) {
        SCOPED_TRACE(std::to_string(c.a) + ".." + std::to_string(c.b));
        // The mask starts with non-zero bytes, so an empty result shows that the old content was
        // cleared and not just left alone.
        std::fill(mask.begin(), mask.end(), 7);
        wavemask::CalculateWaveMask(args, values, c.a, c.b, mask, 1, 100.0);
        const int covered = static_cast<int>(
            std::count_if(mask.begin(), mask.end(), [](uint8_t m) { return m != 0; }));
        EXPECT_EQ(covered == 0, c.empty);
    }
    // The band is symmetric about row position 50.5 for heights 100 and 101.
    for (int n : {100, 101}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> band(static_cast<size_t>(n));
        wavemask::CalculateWaveMask(args, values, 10.0, 11.0, band, 1, n);
        double weight = 0.0, moment = 0.0;
        for (int r = 0; r < n; ++r) {
            weight += band[static_cast<size_t>(r)];
            // Each row counts at its centre, so moment / weight is the band's centre of mass. 50.5
            // is the exact middle of 101 rows but half a row below the middle of 100.
            moment += band[static_cast<size_t>(r)] * (r + 0.5);
        }
        // An empty band would make the division below meaningless.
        ASSERT_GT(weight, 0.0);
        EXPECT_NEAR(moment / weight, 50.5, 0.05);
    }
    // The lookup gives 0 for an empty list, continues the last slope past the end, 4 + 3 x (8 - 4)
    // = 16, and falls back to the first value for NaN.
    EXPECT_EQ(wavemask::LinearLookup({}, 3.0), 0.0);
    EXPECT_EQ(wavemask::LinearLookup({4, 8}, 3.0), 16.0);
    EXPECT_EQ(wavemask::LinearLookup({4, 8}, NAN), 4.0);
}

TEST(MelodyBeatsLayers, DistanceTransformRows) {
    const float a[] = {65025.0f, 0.0f, 65025.0f};
    float out[3];
    dt(a, out, 3);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 1.0f);
    const float zeros[] = {0.0f, 0.0f, 0.0f, 0.0f};
    float zeroOut[4];
    dt(zeros, zeroOut, 4);
    for (float v : zeroOut) EXPECT_EQ(v, 0.0f);
}

// Feature arrays with `value` at every position of array `index`, the others empty.
std::array<PostProcessedFeatureArray, 4> ArraysWith(size_t index, int16_t value) {
    std::array<PostProcessedFeatureArray, 4> arrays;
    arrays[index].values.assign(400, value);
    // 400 values of 256 samples at 44100 Hz cover about 2.3 s, enough for the short ranges drawn
    // below.
    arrays[index].samplesPerValue = 256.0;
    arrays[index].sampleRate = 44100.0;
    return arrays;
}

TEST(MelodyBeatsLayers, BeatsOpacityOneGivesTheColoursOwnAlpha) {
    struct Case {
        uint32_t colour;
        uint8_t alpha, red;
    };
    // Full coverage at the centre: I = 257 x 255 = 65535, alpha (65535 x a + 32768) >> 16, red
    // (65535 x (255 x a / 256) + 32768) >> 16. A factor of 256 would give 254 for alpha 255.
    for (const Case& c : {Case{0xffff0000, 255, 254}, Case{0x80ff0000, 128, 127}}) {
        SCOPED_TRACE(c.colour);
        // The image starts fully transparent, so the alpha and red read at the centre come from
        // the beats layer alone.
        Image image(8, 40, 0x00000000);
        WaveformRenderArgs args = image.Args(1, 0.1, 0.2);
        args.beatsOpacity = 1.0;
        args.beatsBaseColor = c.colour;
        ApplyBeatsStyle(args, ArraysWith(1, 8000), 44100.0 / 1024.0, image.View());
        EXPECT_EQ(image.at(4, 20).a, c.alpha);
        EXPECT_EQ(image.at(4, 20).r, c.red);
    }
}

TEST(MelodyBeatsLayers, UncoveredMelodyRowsAreUntouched) {
    Image image(16, 200, 0xff123456);
    WaveformRenderArgs args = image.Args(1, 0.1, 0.3);
    // A value of 600 keeps the band clear of the first and last rows. These must keep the exact
    // fill colour, so even a rounding change from blending with zero coverage would fail.
    ApplyMelodyStyle(args, ArraysWith(2, 600), 44100.0 / 1024.0, 31, image.View());
    EXPECT_EQ(image.at(5, 0), ARGB(0xff123456));
    EXPECT_EQ(image.at(5, 199), ARGB(0xff123456));
    EXPECT_NE(image.at(5, 100), ARGB(0xff123456));
}

TEST(MelodyBeatsLayers, WorkAreaSizesAreClampedToTheirTuningRanges) {
    struct Case {
        double value, glow, bevel;
    };
    // One input serves both sizes, whose upper limits differ: 30 for the glow and 20 for the
    // bevel. Negative numbers and NaN become 0, and infinity goes to the upper limit.
    const Case cases[] = {
        {8.0, 8.0, 8.0}, {1e9, 30.0, 20.0},      {-3.0, 0.0, 0.0},
        {NAN, 0.0, 0.0}, {INFINITY, 30.0, 20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        WaveformRenderArgs args(1);
        args.melodyInnerGlowSize = c.value;
        args.beatsBevelSize = c.value;
        EXPECT_EQ(MelodyInnerGlowSize(args), c.glow);
        EXPECT_EQ(BeatsBevelSize(args), c.bevel);
    }
    // Velloc sizes its margin and glow reach from the clamped value: 1e9 draws what 30 draws.
    const auto record = FlatRecord(2000, 2.0f);
    // Each call builds its own renderer, so no features carry over from the previous size.
    auto velloc = [&](double glow) {
        Image image(60, 80);
        WaveformRenderArgs args = image.Args(1, 5.0, 15.0);
        args.melodyInnerGlowSize = glow;
        args.beatsBevelSize = glow;
        WaveformRenderer(record).Render(args);
        return image.pixels;
    };
    const std::vector<ARGB> clamped = velloc(30.0);
    EXPECT_EQ(velloc(1e9), clamped);
    // Shows that the sizes do affect the picture; without it the equality above could hold for a
    // setting that is ignored.
    EXPECT_NE(velloc(4.0), clamped);
}

TEST(PallisStyle, StripePeriod) {
    EXPECT_DOUBLE_EQ(PallisStripePeriod(1.2), 4.0 / 3.0);
    // The inputs 0 and 100 check the two ends: the period stops at 0.25 instead of reaching zero,
    // and at 4 instead of growing with the input.
    EXPECT_DOUBLE_EQ(PallisStripePeriod(0.0), 0.25);
    EXPECT_DOUBLE_EQ(PallisStripePeriod(100.0), 4.0);
}

TEST(WaveformStyles, FeatureFilters) {
    const auto record = FlatRecord(2000, 2.0f);
    const double start = 5.0, end = 15.0;
    // A renderer per request, so that each starts without cached features.
    auto render = [&](const WaveformRenderArgs& args) {
        return WaveformRenderer(record).Render(args);
    };
    // Original style with filter 3 draws only white over the background.
    {
        Image image(100, 100);
        WaveformRenderArgs args = image.Args(0, start, end);
        args.featureFilter = 3;
        args.backgroundTopColor = args.backgroundBottomColor = 0xff000000;
        ASSERT_NE(render(args), 0);
        // Equal red, green and blue over a black background means white at some opacity.
        for (const ARGB& p : image.pixels) EXPECT_TRUE(p.r == p.g && p.g == p.b);
        // Guards against passing on an image that stayed black.
        EXPECT_GT(image.at(50, 50).r, 200);
    }
    // Velloc with filter 1 draws only the beats layer (not what filter 0 draws); 3 draws none.
    std::vector<std::vector<ARGB>> velloc;
    // The position in the list is the index used below: 0, 1, 3 and 99 become images 0 to 3.
    // Filter 99 selects no layer and serves as the reference.
    for (int filter : {0, 1, 3, 99}) {
        Image image(100, 100);
        WaveformRenderArgs args = image.Args(1, start, end);
        args.featureFilter = filter;
        render(args);
        velloc.push_back(image.pixels);
    }
    EXPECT_NE(velloc[1], velloc[3]);
    EXPECT_NE(velloc[1], velloc[0]);
    EXPECT_EQ(velloc[2], velloc[3]);
}

// A steady melody with a beat pulse every 0.5 s, or without any beat.
std::shared_ptr<WaveformData> MelodyRecord(bool beats) {
    auto data = std::make_shared<WaveformData>();
    const int frames = static_cast<int>(20.0 * data->sampleRate / data->hopSize);
    for (int i = 0; i < frames; ++i) {
        const double t = i * data->hopSize / data->sampleRate;
        const float beat = beats && std::fmod(t, 0.5) < 0.025 ? 20.0f : 0.0f;
        data->featureArrays[0].frames.Add({0.1f, true});
        data->featureArrays[1].frames.Add({beat, true});
        // The melody is the same with and without beats, so two images of the same mode can differ
        // through the beats alone.
        data->featureArrays[2].frames.Add({20.0f, true});
        data->featureArrays[3].frames.Add({beat, true});
    }
    data->totalFrames = static_cast<uint64_t>(frames) * data->hopSize;
    data->valid = true;
    return data;
}

TEST(PallisStyle, DisplayModesChooseTheMasks) {
    // pixels[beats][mode]
    std::vector<ARGB> pixels[2][4];
    for (bool beats : {false, true}) {
        const auto record = MelodyRecord(beats);
        // The eight images share size, style and time range, so a row that differs is due to the
        // mode or the beats.
        for (int mode = 0; mode < 4; ++mode) {
            Image image(100, 60);
            WaveformRenderArgs args = image.Args(5, 5.0, 15.0);
            args.displayMode = mode;
            WaveformRenderer(record).Render(args);
            pixels[beats][mode] = image.pixels;
        }
    }
    // Number of image rows (of 60) in which two images differ.
    auto rows = [](const std::vector<ARGB>& a, const std::vector<ARGB>& b) {
        int count = 0;
        for (size_t row = 0; row < 60; ++row)
            count += !std::equal(a.begin() + row * 100, a.begin() + (row + 1) * 100,
                                 b.begin() + row * 100);
        return count;
    };
    // Mode 1 draws the beat mask only: without beats just its two-row centre line over mode 3,
    // no melody band; with beats the bumps.
    EXPECT_LE(rows(pixels[0][1], pixels[0][3]), 2);
    EXPECT_GT(rows(pixels[1][1], pixels[1][3]), 2);
    // Mode 2 draws the melody only: the beats change nothing, the melody band shows.
    EXPECT_EQ(rows(pixels[1][2], pixels[0][2]), 0);
    EXPECT_GT(rows(pixels[1][2], pixels[1][3]), 10);
    // Mode 3 draws neither mask; mode 0 both.
    EXPECT_EQ(rows(pixels[1][3], pixels[0][3]), 0);
    EXPECT_GT(rows(pixels[1][0], pixels[0][0]), 0);
    // More than 10 rows means a real band, well above the two rows that a centre line can account
    // for.
    EXPECT_GT(rows(pixels[0][0], pixels[0][3]), 10);
}

TEST(WaveformStyles, BadRequestsStayInsideTheImage) {
    // One renderer serves all the styles and cases, so each request also meets whatever the
    // earlier ones left cached.
    WaveformRenderer renderer(FlatRecord(500, 3.0f));
    struct Case {
        const char* name;
        int width, height, strideExtra;  // stride = 4 x (width + 1) + strideExtra
        double start, end;
        double verticalScale = 1.0, pixelScale = 1.0, sizes = 4.0;
        bool vertical = false;
    };
    // Members not given keep scales of 1 and sizes of 4. A width of 6200 is above the limit of
    // 6144, so that case is drawn as strips of 4096 and 2104 columns.
    const Case cases[] = {
        {"plain", 60, 40, 0, 0.0, 10.0},
        {"zero width", 0, 40, 0, 0.0, 10.0},
        {"negative width", -60, 40, 0, 0.0, 10.0},
        {"zero height", 60, 0, 0, 0.0, 10.0},
        {"negative height", 60, -40, 0, 0.0, 10.0},
        {"stride below width", 60, 40, -8, 0.0, 10.0},
        {"negative stride", 60, 40, -1000, 0.0, 10.0},
        {"NaN times", 60, 40, 0, NAN, NAN},
        {"start after end", 60, 40, 0, 9.0, 1.0},
        {"far range", 60, 40, 0, -1e9, 1e9},
        {"scales NaN", 60, 40, 0, 0.0, 10.0, NAN, NAN},
        {"scales negative and zero", 60, 40, 0, 0.0, 10.0, -1.0, 0.0},
        {"scales above range", 60, 40, 0, 0.0, 10.0, 7.0, 1e6},
        {"huge glow and bevel", 60, 40, 0, 0.0, 10.0, 1.0, 1.0, 1e9},
        {"vertical", 60, 40, 0, 0.0, 10.0, 1.0, 1.0, 4.0, true},
        {"wide, in strips", 6200, 8, 0, 0.0, 10.0},
    };
    for (int style = 0; style <= 6; ++style) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " style " + std::to_string(style));
            // One guard column on the right and one guard row below the image.
            const int columns = std::max(c.width, 0) + 1;
            const int rows = std::max(c.height, 0) + 1;
            // With a zero or negative width or height just the guard column or row remains, so the
            // whole buffer is then checked as untouched.
            std::vector<ARGB> pixels(static_cast<size_t>(columns) * rows, 0x12345678);
            WaveformRenderArgs args(style);
            args.pixels = pixels.data();
            args.width = c.width;
            args.height = c.height;
            // For width 60 the stride is 4 x 61 = 244 bytes. Taking off 8 gives 236, less than the
            // 240 a row needs; taking off 4 would still fit.
            args.stride = 4 * columns + c.strideExtra;
            args.startTime = c.start;
            args.endTime = c.end;
            args.verticalScale = c.verticalScale;
            args.pixelScale = c.pixelScale;
            args.melodyInnerGlowSize = c.sizes;
            args.beatsBevelSize = c.sizes;
            args.vertical = c.vertical;
            // An empty or negative size is not a refusal: Render answers 257 as for a normal
            // request and draws nothing.
            const bool refused = c.width > 0 && c.height > 0 && c.strideExtra < 0;
            EXPECT_EQ(renderer.Render(args), refused ? 0 : 257);
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < columns; ++x) {
                    if (refused || x == columns - 1 || y == rows - 1) {
                        // The first damaged pixel ends the test, which avoids a message for each
                        // further one.
                        ASSERT_EQ(pixels[static_cast<size_t>(y) * columns + x], ARGB(0x12345678))
                            << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(WaveformStyles, FeatureFilterChangeRefreshesTheCache) {
    const auto record = FlatRecord(2000, 2.0f);
    WaveformRenderer reused(record);
    WaveformRenderer fresh(record);
    Image first(100, 100), second(100, 100), expected(100, 100);
    WaveformRenderArgs args = first.Args(5, 5.0, 15.0);
    args.featureFilter = 3;
    reused.Render(args);
    // Assigning a fresh record also resets the filter to its default. Style, range and size match
    // the first request, so features cached without regard to the filter would be reused wrongly
    // here.
    args = second.Args(5, 5.0, 15.0);
    reused.Render(args);
    args = expected.Args(5, 5.0, 15.0);
    fresh.Render(args);
    // Confirms that filter 3 changes the picture, so that the next check means something.
    EXPECT_NE(first.pixels, expected.pixels);
    EXPECT_EQ(second.pixels, expected.pixels);
}

TEST(BlendoraStyle, GradientColours) {
    struct Case {
        bool fullBrightness, lighten;
        uint32_t top, bottom;
    };
    // A bottom of 0 means that the last entry is not compared, not that black is expected.
    const Case cases[] = {{true, false, 0xffd57422, 0xff794a0c}, {false, true, 0xffc67735, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fullBrightness) + std::to_string(c.lighten));
        BlendoraStyler styler;
        styler.SetFlags(c.fullBrightness, c.lighten);
        styler.SetSize(10, 200);
        // Called once flags and size are set; the lookup is read after it.
        styler.UpdateColors();
        EXPECT_EQ(styler.gradientLookup().front().value(), c.top);
        if (c.bottom != 0) {
            EXPECT_EQ(styler.gradientLookup().back().value(), c.bottom);
        }
    }
}

TEST(BlendoraStyle, ShadowAndSecondMaskCover) {
    constexpr int kHeight = 20;
    // A mask holds one coverage value per row, from 0 to 255, and the range passed with it gives
    // the rows in use, the end excluded.
    std::vector<int32_t> full(kHeight, 255), none(kHeight, 0);
    auto draw = [&](const std::vector<int32_t>& second, BlendoraStyler::Range range2) {
        BlendoraStyler styler;
        styler.SetSize(1, kHeight);
        std::vector<ARGB> column(kHeight);
        // Four identical columns are collected into one output column, so a fully covered row sums
        // to 4 x 255 = 1020. RenderColumn is given the same count of 4.
        for (int i = 0; i < 4; ++i)
            styler.AddColumn(full.data(), {0, kHeight}, second.data(), range2);
        styler.RenderColumn(column.data(), 4);
        return column;
    };
    const std::vector<ARGB> plain = draw(none, {0, 0});
    // Second mask over rows 5 .. 9: it covers the melody there, and shades rows 10 .. 13 below.
    std::vector<int32_t> band(kHeight, 0);
    for (int r = 5; r < 10; ++r) band[static_cast<size_t>(r)] = 255;
    const std::vector<ARGB> shaded = draw(band, {5, 10});
    // The shade falls downwards, so a row above the band looks as it does without a second mask.
    EXPECT_EQ(shaded[2], plain[2]);
    // Inside the band only the overlap colour shows (the melody byte is 255 there).
    EXPECT_NEAR(shaded[7].r, 0xe9, 1);
    EXPECT_NEAR(shaded[7].g, 0xe4, 1);
    EXPECT_NEAR(shaded[7].b, 0xe0, 1);
    // Row 10 sees three covered rows over four columns: s = 3060, factor 256 - 29.
    EXPECT_NEAR(shaded[10].r, plain[10].r * 227 / 256.0, 1.0);
    // The shade gets weaker further down, and row 14 matches the plain column exactly, so it ends
    // after row 13.
    EXPECT_GT(shaded[13].r, shaded[10].r);
    EXPECT_EQ(shaded[14], plain[14]);
}

TEST(DremmenStyle, SetPixelAA) {
    struct Case {
        const char* name;
        double x, y;
        std::vector<std::pair<int, uint8_t>> alphas;  // pixel index, alpha
    };
    // Pixel centres lie at .5, and a point covers one pixel's area. At (1, 1) it is shared by four
    // pixels, 255 / 4 = 63 each. At x = 0.2 a share of 0.7 lies in column 0, giving 178, and the
    // rest falls outside and is dropped.
    const Case cases[] = {
        {"centre", 0.5, 0.5, {{0, 255}}},
        {"corner", 1.0, 1.0, {{0, 63}, {1, 63}, {3, 63}, {4, 63}}},
        {"left of the image", 0.2, 0.5, {{0, 178}}},
        {"far away", -1e12, NAN, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ARGB> pixels(9);
        // The last value is the stride in bytes, 3 pixels of 4 bytes.
        SetPixelAA(BitmapData<ARGB>{pixels.data(), 3, 3, 12}, c.x, c.y, 0xffffffff);
        std::vector<uint8_t> expected(9, 0);
        // Indices run row by row, so 3 and 4 are the first two pixels of the second row.
        for (const auto& [index, alpha] : c.alphas) expected[static_cast<size_t>(index)] = alpha;
        for (size_t i = 0; i < 9; ++i) EXPECT_EQ(pixels[i].a, expected[i]) << "pixel " << i;
    }
}

TEST(DremmenStyle, VerticalScaleZeroLeavesTheBackground) {
    const auto record = FlatRecord(2000, 2.0f);
    Image background(100, 100), flat(100, 100), drawn(100, 100);
    WaveformRenderArgs args = background.Args(0, 5.0, 15.0);
    // Filter 99 leaves out the feature layers, so style 0 yields the bare background as a
    // reference.
    args.featureFilter = 99;
    WaveformRenderer(record).Render(args);
    args = flat.Args(2, 5.0, 15.0);
    args.verticalScale = 0.0;
    WaveformRenderer(record).Render(args);
    // A scale of 0 must flatten both layers to nothing, not to a thin centre line. The check also
    // needs styles 0 and 2 to share their background colours.
    EXPECT_EQ(flat.pixels, background.pixels);
    args = drawn.Args(2, 5.0, 15.0);
    WaveformRenderer(record).Render(args);
    // The steel-blue body at the centre, over the golden layer.
    const ARGB centre = drawn.at(50, 50);
    EXPECT_GT(centre.b, centre.r);
    // The same request at the default scale does draw, so the equality above is due to the scale.
    EXPECT_NE(drawn.pixels, background.pixels);
}

TEST(WaveformStyles, GoldenImages) {
    WaveformRenderer renderer(SongRecord());
    // The beats have to be set before the loop, because the golden images include what the
    // renderer draws from them.
    renderer.SetBeats(SongGrid());
    for (int style : {0, 1, 2, 3, 4, 5, 6}) {
        // Starting from transparent pixels makes a place that a style fails to paint visible in
        // the comparison.
        Image image(1200, 200, 0x00000000);
        WaveformRenderArgs args = image.Args(style, 0.0, 60.0);
        renderer.Render(args);
        // The style number is part of the file name, so renumbering a style also means renaming
        // its image.
        CheckGolden(image.ToQImage(), "style" + std::to_string(style) + "_whole.png");
    }
}

}  // namespace
