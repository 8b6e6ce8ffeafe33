#include <gtest/gtest.h>

#include <QImage>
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
#include "engine/waveform/tests/WaveformTestSongs.h"

namespace {

using namespace HVX;
using namespace HVX::tarvon;
using namespace HVXWaveformTest;

// The renderer tests' 60 s song: 8 s near silence, then drums at 128 BPM over a chord pad.
std::shared_ptr<WaveformData> SongRecord() {
    static const std::shared_ptr<WaveformData> record = [] {
        std::vector<float> song = MakeSong(60.0, 8.0, 8.0, 60.0);
        for (size_t i = 0; i < 2 * 8 * static_cast<size_t>(kRate); ++i)
            song[i] = 1e-4f * static_cast<float>(i % 7);
        WaveformAnalyzerFast analyzer(kRate);
        Feed(analyzer, song, 2);
        analyzer.Finished();
        return analyzer.GetWaveformData();
    }();
    return record;
}

AudioFileBeats SongGrid() {
    std::vector<double> beats;
    for (double t = 8.0; t < 60.0; t += 60.0 / kTempo) beats.push_back(t);
    return AudioFileBeats(beats, kTempo, 60.0);
}

struct Image {
    std::vector<ARGB> pixels;
    int width;
    int height;
    Image(int w, int h, ARGB fill = 0xff203040)
        : pixels(static_cast<size_t>(w) * h, fill), width(w), height(h) {}
    ARGB at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    WaveformRenderArgs Args(int style, double start, double end) {
        WaveformRenderArgs args(style);
        args.pixels = pixels.data();
        args.width = width;
        args.height = height;
        args.stride = 4 * width;
        args.startTime = start;
        args.endTime = end;
        return args;
    }
    BitmapData<ARGB> View() { return BitmapData<ARGB>{pixels.data(), width, height, width * 4}; }
    QImage ToQImage() const {
        return QImage(reinterpret_cast<const uchar*>(pixels.data()), width, height, width * 4,
                      QImage::Format_RGBA8888_Premultiplied)
            .copy();
    }
};

double DifferingFraction(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888);
    int64_t differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width(); ++i) {
            for (int c = 0; c < 4; ++c) {
                if (std::abs(p[4 * i + c] - q[4 * i + c]) > 8) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return static_cast<double>(differing) / (static_cast<double>(x.width()) * x.height());
}

void CheckGolden(const QImage& image, const std::string& name) {
    SCOPED_TRACE(name);
    const QString path = QString::fromStdString(GoldenPath(name));
    if (RewriteGoldens()) {
        ASSERT_TRUE(image.save(path));
        return;
    }
    const QImage golden(path);
    ASSERT_FALSE(golden.isNull()) << "missing golden " << name;
    EXPECT_LE(DifferingFraction(image, golden), 0.005);
}

// A flat record: every feature `value` over `frames` frames.
std::shared_ptr<WaveformData> FlatRecord(int frames, float value) {
    auto data = std::make_shared<WaveformData>();
    for (int i = 0; i < frames; ++i)
        for (auto& array : data->featureArrays) array.frames.Add({value, true});
    data->totalFrames = static_cast<uint64_t>(frames) * data->hopSize;
    data->valid = true;
    return data;
}

TEST(WaveMasks, CalcAreaIncrementsSumTo255TimesSign) {
    struct Case {
        int32_t y0, y1;
    };
    for (const Case& c : {Case{256, 256}, Case{300, 310}, Case{260, 1000}, Case{0, 2559},
                          Case{1, 1200}, Case{513, 514}, Case{100, 6000}}) {
        for (int sign : {1, -1}) {
            SCOPED_TRACE(std::to_string(c.y0) + ".." + std::to_string(c.y1) + " sign " +
                         std::to_string(sign));
            std::vector<int32_t> buffer(41, 0);
            wavemask::CalcArea(buffer.data(), 40, c.y0, c.y1, c.y0 >> 8, c.y1 >> 8, sign);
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
    for (const Case& c : {Case{1.9, 3.0, true}, Case{2.0, 3.0, false}, Case{90.0, 96.9, false},
                          Case{90.0, 97.0, true}, Case{5.0, 5.0, true}, Case{NAN, 5.0, true}}) {
        SCOPED_TRACE(std::to_string(c.a) + ".." + std::to_string(c.b));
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
            moment += band[static_cast<size_t>(r)] * (r + 0.5);
        }
        ASSERT_GT(weight, 0.0);
        EXPECT_NEAR(moment / weight, 50.5, 0.05);
    }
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

TEST(MelodyBeatsLayers, BeatsOpacityOneGivesTheColoursOwnAlpha) {
    PostProcessedFeatureArray beats;
    beats.values.assign(400, 8000);
    beats.samplesPerValue = 256.0;
    beats.sampleRate = 44100.0;
    std::array<PostProcessedFeatureArray, 4> arrays;
    arrays[1] = beats;
    Image image(8, 40, 0x00000000);
    WaveformRenderArgs args = image.Args(1, 0.1, 0.2);
    args.beatsOpacity = 1.0;
    args.beatsBaseColor = 0x80ff0000;
    ApplyBeatsStyle(args, arrays, 44100.0 / 1024.0, image.View());
    // Full coverage at the centre: I = 257 x 255 = 65535, alpha (65535 x 128 + 32768) >> 16.
    EXPECT_EQ(image.at(4, 20).a, 128);
    EXPECT_EQ(image.at(4, 20).r, 127);  // 65535 x (255 x 128 / 256) rounded
}

TEST(MelodyBeatsLayers, UncoveredMelodyRowsAreUntouched) {
    PostProcessedFeatureArray melody;
    melody.values.assign(400, 600);
    melody.samplesPerValue = 256.0;
    melody.sampleRate = 44100.0;
    std::array<PostProcessedFeatureArray, 4> arrays;
    arrays[2] = melody;
    Image image(16, 200, 0xff123456);
    WaveformRenderArgs args = image.Args(1, 0.1, 0.3);
    args.melodyInnerGlowSize = 1e9;  // clamped to its tuning range
    ApplyMelodyStyle(args, arrays, 44100.0 / 1024.0, 31, image.View());
    EXPECT_EQ(image.at(5, 0), ARGB(0xff123456));
    EXPECT_EQ(image.at(5, 199), ARGB(0xff123456));
    EXPECT_NE(image.at(5, 100), ARGB(0xff123456));
}

TEST(PallisStyle, StripePeriod) {
    EXPECT_DOUBLE_EQ(PallisStripePeriod(1.2), 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(PallisStripePeriod(0.0), 0.25);
    EXPECT_DOUBLE_EQ(PallisStripePeriod(100.0), 4.0);
}

TEST(WaveformStyles, FeatureFilterAndDisplayModes) {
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
        for (const ARGB& p : image.pixels) EXPECT_TRUE(p.r == p.g && p.g == p.b);
        EXPECT_GT(image.at(50, 50).r, 200);
    }
    // Velloc with filter 1 draws only the beats layer in the beat colour's hue; 3 draws none.
    for (int filter : {1, 3}) {
        SCOPED_TRACE(filter);
        Image image(100, 100);
        WaveformRenderArgs args = image.Args(1, start, end);
        args.featureFilter = filter;
        Image background(100, 100);
        WaveformRenderArgs none = background.Args(1, start, end);
        none.featureFilter = 99;
        render(args);
        render(none);
        EXPECT_EQ(image.pixels == background.pixels, filter == 3);
    }
    // Pallis display modes: 3 draws neither mask, 1 and 2 one each.
    std::vector<std::vector<ARGB>> modes;
    for (int mode : {0, 1, 2, 3}) {
        Image image(100, 100);
        WaveformRenderArgs args = image.Args(5, start, end);
        args.displayMode = mode;
        render(args);
        modes.push_back(image.pixels);
    }
    EXPECT_NE(modes[1], modes[2]);
    EXPECT_NE(modes[0], modes[3]);
    EXPECT_NE(modes[1], modes[3]);
    EXPECT_NE(modes[2], modes[3]);
}

TEST(WaveformStyles, BadRequestsStayInsideTheImage) {
    WaveformRenderer renderer(FlatRecord(500, 3.0f));
    struct Case {
        const char* name;
        double start, end, verticalScale, pixelScale, glow;
    };
    const Case cases[] = {
        {"plain", 0.0, 10.0, 1.0, 1.0, 4.0},           {"NaN times", NAN, NAN, 1.0, 1.0, 4.0},
        {"start after end", 9.0, 1.0, 1.0, 1.0, 4.0},  {"scale NaN", 0.0, 10.0, NAN, NAN, 4.0},
        {"scale negative", 0.0, 10.0, -1.0, 0.0, 4.0}, {"scale big", 0.0, 10.0, 7.0, 1e6, 1e9},
        {"far range", -1e9, 1e9, 1.0, 1.0, 4.0},
    };
    for (int style = 0; style <= 6; ++style) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " style " + std::to_string(style));
            // A guard column on the right catches writes past the width.
            std::vector<ARGB> pixels(static_cast<size_t>(61) * 40, 0x12345678);
            WaveformRenderArgs args(style);
            args.pixels = pixels.data();
            args.width = 60;
            args.height = 40;
            args.stride = 61 * 4;
            args.startTime = c.start;
            args.endTime = c.end;
            args.verticalScale = c.verticalScale;
            args.pixelScale = c.pixelScale;
            args.melodyInnerGlowSize = c.glow;
            args.beatsBevelSize = c.glow;
            renderer.Render(args);
            for (int y = 0; y < 40; ++y)
                EXPECT_EQ(pixels[static_cast<size_t>(y) * 61 + 60], ARGB(0x12345678));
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
    args = second.Args(5, 5.0, 15.0);
    reused.Render(args);
    args = expected.Args(5, 5.0, 15.0);
    fresh.Render(args);
    EXPECT_NE(first.pixels, expected.pixels);
    EXPECT_EQ(second.pixels, expected.pixels);
}

TEST(BlendoraStyle, GradientColours) {
    struct Case {
        bool fullBrightness, lighten;
        uint32_t top, bottom;
    };
    const Case cases[] = {{true, false, 0xffd57422, 0xff794a0c}, {false, true, 0xffc67735, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fullBrightness) + std::to_string(c.lighten));
        BlendoraStyler styler;
        styler.SetFlags(c.fullBrightness, c.lighten);
        styler.SetSize(10, 200);
        styler.UpdateColors();
        EXPECT_EQ(styler.gradientLookup().front().value(), c.top);
        if (c.bottom != 0) {
            EXPECT_EQ(styler.gradientLookup().back().value(), c.bottom);
        }
    }
}

TEST(BlendoraStyle, ShadowAndSecondMaskCover) {
    constexpr int kHeight = 20;
    std::vector<int32_t> full(kHeight, 255), none(kHeight, 0);
    auto draw = [&](const std::vector<int32_t>& second, BlendoraStyler::Range range2) {
        BlendoraStyler styler;
        styler.SetSize(1, kHeight);
        std::vector<ARGB> column(kHeight);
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
    EXPECT_EQ(shaded[2], plain[2]);
    // Inside the band only the overlap colour shows (the melody byte is 255 there).
    EXPECT_NEAR(shaded[7].r, 0xe9, 1);
    EXPECT_NEAR(shaded[7].g, 0xe4, 1);
    EXPECT_NEAR(shaded[7].b, 0xe0, 1);
    // Row 10 sees three covered rows over four columns: s = 3060, factor 256 - 29.
    EXPECT_NEAR(shaded[10].r, plain[10].r * 227 / 256.0, 1.0);
    EXPECT_GT(shaded[13].r, shaded[10].r);
    EXPECT_EQ(shaded[14], plain[14]);
}

TEST(DremmenStyle, SetPixelAA) {
    struct Case {
        const char* name;
        double x, y;
        std::vector<std::pair<int, uint8_t>> alphas;  // pixel index, alpha
    };
    const Case cases[] = {
        {"centre", 0.5, 0.5, {{0, 255}}},
        {"corner", 1.0, 1.0, {{0, 63}, {1, 63}, {3, 63}, {4, 63}}},
        {"left of the image", 0.2, 0.5, {{0, 178}}},
        {"far away", -1e12, NAN, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ARGB> pixels(9);
        SetPixelAA(BitmapData<ARGB>{pixels.data(), 3, 3, 12}, c.x, c.y, 0xffffffff);
        std::vector<uint8_t> expected(9, 0);
        for (const auto& [index, alpha] : c.alphas) expected[static_cast<size_t>(index)] = alpha;
        for (size_t i = 0; i < 9; ++i) EXPECT_EQ(pixels[i].a, expected[i]) << "pixel " << i;
    }
}

TEST(DremmenStyle, VerticalScaleZeroLeavesTheBackground) {
    const auto record = FlatRecord(2000, 2.0f);
    Image background(100, 100), flat(100, 100), drawn(100, 100);
    WaveformRenderArgs args = background.Args(0, 5.0, 15.0);
    args.featureFilter = 99;
    WaveformRenderer(record).Render(args);
    args = flat.Args(2, 5.0, 15.0);
    args.verticalScale = 0.0;
    WaveformRenderer(record).Render(args);
    EXPECT_EQ(flat.pixels, background.pixels);
    args = drawn.Args(2, 5.0, 15.0);
    WaveformRenderer(record).Render(args);
    // The steel-blue body at the centre, over the golden layer.
    const ARGB centre = drawn.at(50, 50);
    EXPECT_GT(centre.b, centre.r);
    EXPECT_NE(drawn.pixels, background.pixels);
}

TEST(WaveformStyles, GoldenImages) {
    WaveformRenderer renderer(SongRecord());
    renderer.SetBeats(SongGrid());
    for (int style : {0, 1, 2, 3, 4, 5, 6}) {
        Image image(1200, 200, 0x00000000);
        WaveformRenderArgs args = image.Args(style, 0.0, 60.0);
        renderer.Render(args);
        const std::string name = "style" + std::to_string(style) + "_whole.png";
        if (const char* dump = std::getenv("HVX_DUMP_IMAGES"))
            image.ToQImage().save(QString::fromStdString(std::string(dump) + "/" + name));
        CheckGolden(image.ToQImage(), name);
    }
}

}  // namespace
