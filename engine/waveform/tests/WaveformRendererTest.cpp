/*
 * Exercises the renderer on synthetic feature records and, at the end, on a song run through the
 * real analyzer. PulseRecord and Grid build features and beats by hand, so most tests know where
 * lines and bands must appear. Test images start with a known fill colour, which lets a test tell
 * drawn pixels from untouched ones. The renderer keeps computed features between calls, so what a
 * changed record shows depends on whether new cue data was set in between. Golden images cover the
 * full path from audio to picture.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/waveform/HVXNewWaveform.h"
#include "engine/waveform/HVXNewWaveformAnalyzer.h"
#include "engine/waveform/render/WaveformRenderer.h"
#include "engine/waveform/tests/RenderTestImages.h"
#include "engine/waveform/tests/WaveformTestSongs.h"

namespace {

using namespace HVX;
using namespace HVX::tarvon;
using namespace HVXWaveformTest;

// Times run from `from` up to but not including `to`: 0 to 30 at 120 BPM gives 60 beats, the last
// at 29.5 s.
std::shared_ptr<std::vector<double>> BeatTimes(double from, double to, double tempo) {
    auto beats = std::make_shared<std::vector<double>>();
    for (double t = from; t < to; t += 60.0 / tempo) beats->push_back(t);
    return beats;
}

// The 60 s song: 8 s near silence, then drums at 128 BPM over a chord pad, in 512-frame blocks.
std::shared_ptr<HVXNewWaveform> AnalyzedSong() {
    std::vector<float> song = MakeSong(60.0, 8.0, 8.0, 60.0);
    // Overwrites the first 8 s of interleaved stereo, 2 floats per frame, with a ramp that peaks
    // at 0.0006. The intro is very quiet but not digital zero.
    for (size_t i = 0; i < 2 * 8 * static_cast<size_t>(kRate); ++i)
        song[i] = 1e-4f * static_cast<float>(i % 7);
    HVXNewWaveformAnalyzer analyzer;
    // `start` counts floats and not frames, so a block of 512 frames advances it by 1024.
    for (size_t start = 0; start < song.size(); start += 2 * 512) {
        // The last block holds what remains, the floats left divided by two channels, so the
        // analyzer is not handed samples past the end of the song.
        const UInt32 frames = static_cast<UInt32>(std::min<size_t>(512, (song.size() - start) / 2));
        AudioBufferList list{};
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = 2;
        // One frame is two interleaved 4-byte floats, so 8 bytes.
        list.mBuffers[0].mDataByteSize = frames * 8;
        list.mBuffers[0].mData = song.data() + start;
        analyzer.analyzeFrames(frames, &list);
    }
    // A failure here is recorded but does not stop the helper; the caller checks the returned
    // pointer for null before using it.
    EXPECT_TRUE(analyzer.finishAnalysis());
    return analyzer.waveform();
}

// A record of `seconds` whose beat feature pulses every `beatPeriod` s over a steady melody
// (feature units: a melody of about 29 fills the band).
std::shared_ptr<WaveformData> PulseRecord(double seconds, double beatPeriod, float melody = 20.0f) {
    auto data = std::make_shared<WaveformData>();
    const int frames = static_cast<int>(seconds * data->sampleRate / data->hopSize);
    for (int i = 0; i < frames; ++i) {
        const double t = i * data->hopSize / data->sampleRate;
        // The phase runs from 0 to 1 within a beat and the pulse fills its first 5 percent, which
        // is 25 ms for a period of 0.5 s.
        const double phase = std::fmod(t, beatPeriod) / beatPeriod;
        const float beat = phase < 0.05 ? 20.0f : 0.0f;
        // Arrays 1 and 3 carry the same pulse and array 2 the steady melody. Each frame adds one
        // entry to all four, which keeps their lengths equal.
        data->featureArrays[0].frames.Add({0.1f, true});
        data->featureArrays[1].frames.Add({beat, true});
        data->featureArrays[2].frames.Add({melody, true});
        data->featureArrays[3].frames.Add({beat, true});
    }
    // The cast comes before the product so that the multiplication is done in 64 bits.
    data->totalFrames = static_cast<uint64_t>(frames) * data->hopSize;
    data->valid = true;
    return data;
}

// A regular grid that starts at 0; a period of 0.5 s gives a tempo of 120.
AudioFileBeats Grid(double period, double until) {
    std::vector<double> beats;
    for (double t = 0.0; t < until; t += period) beats.push_back(t);
    return AudioFileBeats(beats, 60.0 / period, until);
}

TEST(WaveformRenderer, WideImagesAreDrawnInStrips) {
    struct Case {
        int width;
        std::vector<int> strips;
    };
    for (const Case& c : {Case{10000, {4096, 5904}}, Case{6144, {6144}},
                          Case{12289, {4096, 4096, 4097}}, Case{6145, {4096, 2049}}}) {
        SCOPED_TRACE(c.width);
        // The expected widths follow from splitting off 4096 columns while more than 6144 remain:
        // 12289 leaves 8193, then 4097, which stays whole. 6144 is not split, while 6145 is.
        EXPECT_EQ(StripWidths(c.width), c.strips);
    }
}

TEST(WaveformRenderer, BeatLinesFadeInBetweenFourAndEightPixels) {
    WaveformRenderer renderer(PulseRecord(40.0, 1.0));
    renderer.SetBeats(Grid(1.0, 40.0));  // tempo 60: half beats, a line every 0.5 s
    struct Case {
        double span;  // 100 columns; a line every 0.5 s
        bool lines;
        bool full;
    };
    // Line spacing in pixels is 0.5 x 100 / span: 12.5 s gives 4 px and no lines, 10 s gives 5 px
    // and faint ones, 6.25 s gives 8 px and full strength, 5 s gives 10 px.
    for (const Case& c : {Case{12.5, false, false}, Case{10.0, true, false}, Case{6.25, true, true},
                          Case{5.0, true, true}}) {
        SCOPED_TRACE(c.span);
        Image image(100, 10);
        WaveformRenderArgs args = image.Args(0, 1.0, 1.0 + c.span);
        args.backgroundTopColor = args.backgroundBottomColor = 0xff000000;
        args.beatgridColor = 0xffffffff;
        args.featureFilter = 99;  // grid lines only, no feature bands
        EXPECT_EQ(renderer.Render(args), 257);
        int brightest = 0;
        for (int x = 0; x < 100; ++x) brightest = std::max<int>(brightest, image.at(x, 5).r);
        EXPECT_EQ(brightest > 0, c.lines);
        EXPECT_EQ(brightest == 254, c.full);  // opaque white, premultiplied by 255 / 256
        // Lines are blended over an opaque background, so the alpha must stay full in each column,
        // drawn or not.
        for (int x = 0; x < 100; ++x) EXPECT_EQ(image.at(x, 5).a, 255) << x;
    }
}

TEST(WaveformRenderer, BadRequestsDrawNothingOutsideTheImage) {
    WaveformRenderer renderer(PulseRecord(10.0, 0.5));
    struct Case {
        const char* name;
        int style;
        double start, end, verticalScale, pixelScale;
        int width, height, strideExtra;
        uint16_t result;
    };
    // The short stride is the one case refused with 0. The others return 257, the same value as a
    // normal request, and just have to stay inside their rows and columns.
    const Case cases[] = {
        {"stride below width", 9, 0, 10, 1, 1, 50, 20, -4, 0},
        {"NaN times", 9, NAN, NAN, 1, 1, 50, 20, 0, 257},
        {"start after end", 9, 8, 2, 1, 1, 50, 20, 0, 257},
        {"zero width", 9, 0, 10, 1, 1, 0, 20, 0, 257},
        {"NaN scales", 9, 0, 10, NAN, NAN, 50, 20, 0, 257},
        {"huge pixel scale", 9, 0, 10, 2, 1e6, 50, 20, 0, 257},
        {"zero pixel scale", 10, 0, 10, -1, 0, 50, 20, 0, 257},
        {"style 0 empty range", 0, 3, 3, 1, 1, 50, 20, 0, 257},
        {"beyond the record", 7, 1e6, 2e6, 1, 1, 50, 20, 0, 257},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows of width + 2 pixels; the refused case claims a stride one pixel short of the width.
        const int stride = c.width + 2;
        // The extra row and the two extra columns are a guard area. Even with zero width the
        // buffer holds 2 x 21 pixels, so the pointer passed on is a real one.
        std::vector<ARGB> pixels(static_cast<size_t>(stride) * (c.height + 1), ARGB(0x11223344));
        WaveformRenderArgs args(c.style);
        args.pixels = pixels.data();
        args.width = c.width;
        args.height = c.height;
        // The stride is in bytes. For width 50 it is 4 x 52 = 208, or 4 x 50 - 4 = 196 in the
        // refused case, too little for one row.
        args.stride = c.strideExtra < 0 ? 4 * c.width + c.strideExtra : 4 * stride;
        args.startTime = c.start;
        args.endTime = c.end;
        args.verticalScale = c.verticalScale;
        args.pixelScale = c.pixelScale;
        // The playhead at 5 s lies inside the ranges from 0 to 10, so its drawing is held to the
        // same bounds.
        args.showPlayhead = true;
        args.playheadTime = 5.0;
        EXPECT_EQ(renderer.Render(args), c.result);
        // Columns past the width and the row past the height are untouched.
        for (int y = 0; y <= c.height; ++y) {
            for (int x = 0; x < stride; ++x) {
                // A refused request may not touch a single pixel, so the whole buffer is checked
                // then; otherwise just the guard area is.
                if (y == c.height || x >= c.width || c.strideExtra < 0) {
                    ASSERT_EQ(pixels[static_cast<size_t>(y) * stride + x], ARGB(0x11223344))
                        << x << "," << y;
                }
            }
        }
    }
}

TEST(WaveformRenderer, NewCueDataForcesRecomputation) {
    auto data = PulseRecord(20.0, 0.5, 20.0f);
    WaveformRenderer renderer(data);
    renderer.SetBeats(Grid(0.5, 20.0));
    Image first(200, 60), second(200, 60), third(200, 60);
    renderer.Render(first.Args(9, 0.0, 20.0));
    // A change of the shared record alone is not seen while the features are cached.
    for (int i = 0; i < data->featureArrays[2].frames.GetSize(); ++i)
        data->featureArrays[2].frames.At(i).value = 2.0f;
    renderer.Render(second.Args(9, 0.0, 20.0));
    // Style, range and size are unchanged, so the second call reuses the features computed from
    // the old melody level of 20.
    EXPECT_EQ(first.pixels, second.pixels);
    // An empty detection record is enough: setting it drops the cached features, and the next
    // image shows the melody level of 2.
    renderer.SetCuePointDetectionData(std::make_shared<const CuePointDetectionData>());
    renderer.Render(third.Args(9, 0.0, 20.0));
    EXPECT_NE(second.pixels, third.pixels);
}

TEST(WaveformRenderer, CueDataViewAndOverlayEdges) {
    WaveformRenderer renderer(PulseRecord(10.0, 0.5));
    // No positive score: no bars (and no division by zero).
    CuePointDetectionData flat;
    flat.scoreCurve = {0.0, -1.0, 0.0};
    flat.beatLength = 1.0;
    Image image(40, 10);
    const std::vector<ARGB> before = image.pixels;
    renderer.RenderCuePointDetectionData(image.Args(9, 0.0, 4.0), flat);
    EXPECT_EQ(image.pixels, before);

    CuePointDetectionData scored = flat;
    // At 1 s per beat and 4 s over 40 columns, each score covers 10 columns: column 5 belongs to
    // the first, 15 to the second, and 25 has none. A score of 0.5 fills the lower 5 of 10 rows.
    scored.scoreCurve = {1.0, 0.5};
    // The same image can be reused because the flat curve left it untouched.
    renderer.RenderCuePointDetectionData(image.Args(9, 0.0, 4.0), scored);
    EXPECT_NE(image.at(5, 9), ARGB(0x11223344));  // beat 0: full height
    EXPECT_NE(image.at(5, 0), ARGB(0x11223344));
    EXPECT_EQ(image.at(15, 4), ARGB(0x11223344));  // beat 1: lower half only
    EXPECT_NE(image.at(15, 5), ARGB(0x11223344));
    EXPECT_EQ(image.at(25, 9), ARGB(0x11223344));  // past the curve

    // The playhead at the end time draws only the last column; an empty range draws none.
    for (double span : {4.0, 0.0}) {
        SCOPED_TRACE(span);
        Image overlay(40, 10);
        // Style 8 paints neither waveform nor background here, so a changed pixel in row 3 comes
        // from the playhead.
        WaveformRenderArgs args = overlay.Args(8, 0.0, span);
        args.showPlayhead = true;
        args.playheadTime = span;
        renderer.Render(args);
        int drawn = 0;
        for (int x = 0; x < 40; ++x) drawn += overlay.at(x, 3) != ARGB(0x11223344);
        EXPECT_EQ(drawn, span > 0 ? 1 : 0);
        if (span > 0) {
            EXPECT_EQ(overlay.at(39, 3), ARGB(0xffffffff));
        }
    }
}

TEST(WaveformRenderer, CopiedWaveformDrawsBeatLines) {
    const auto waveform = HVXNewWaveform::waveformWithWaveformData(
        PulseRecord(30.0, 0.5), BeatTimes(0.0, 30.0, 120.0), 120.0, 30.0);
    // The beats were given to the original alone, so lines in an image from the copy show that
    // copy() passes them on.
    const auto copy = waveform->copy();
    ASSERT_NE(copy->renderer(), nullptr);
    Image image(300, 10);
    WaveformRenderArgs args = image.Args(0, 0.0, 10.0);
    args.backgroundTopColor = args.backgroundBottomColor = 0xff000000;
    args.beatgridColor = 0xffffffff;
    copy->renderer()->Render(args);
    int lit = 0;
    for (int x = 0; x < 300; ++x) lit += image.at(x, 5).r > 0;
    EXPECT_GE(lit, 2 * 19);  // a two-pixel line every 0.5 s
}

TEST(WaveformRenderer, RendersWhileAnotherThreadSetsBeats) {
    WaveformRenderer renderer(PulseRecord(20.0, 0.5));
    std::atomic<bool> done{false};
    std::thread setter([&] {
        // The loop runs until both drawing threads have finished, so grid changes overlap their
        // renders. The period cycles from 0.50 to 0.54 s, which makes successive grids differ.
        for (int i = 0; !done; ++i) {
            renderer.SetBeats(Grid(0.5 + 0.01 * (i % 5), 20.0));
            renderer.SetCuePointDetectionData(std::make_shared<const CuePointDetectionData>());
        }
    });
    auto draw = [&](int style) {
        for (int i = 0; i < 6; ++i) {
            Image image(120, 40);
            // Each call draws into its own image, so the renderer is the one object shared between
            // threads. The pixels depend on which grid is set at that moment, so just the return
            // value is checked.
            EXPECT_EQ(renderer.Render(image.Args(style, i, 10.0 + i)), 257);
        }
    };
    std::thread a(draw, 9), b(draw, 10);
    a.join();
    b.join();
    // Must be set before joining the setter, whose loop would otherwise never end.
    done = true;
    setter.join();
}

TEST(WaveformRenderer, SixtySecondSongImages) {
    const auto waveform = AnalyzedSong();
    ASSERT_NE(waveform, nullptr);
    EXPECT_EQ(waveform->duration(), 60.0);
    // Bottom row at 15 s: part of the cue band only once beats bring cue data.
    auto cueRow = [&] {
        const QImage image =
            waveform->waveformImageWithSize(QSizeF(600, 100), QSizeF(600, 100), 0.7, 1);
        // Column 150 of 600 over 60 s is 15 s, well after the drums enter at 8 s.
        return image.pixel(150, 99);
    };
    EXPECT_EQ(cueRow(), qRgba(255, 255, 255, 255));
    waveform->setTempo(128.0);
    waveform->setBeats(BeatTimes(8.0, 60.0, 128.0));
    EXPECT_NE(cueRow(), qRgba(255, 255, 255, 255));

    const QImage light =
        waveform->waveformImageWithSize(QSizeF(1200, 120), QSizeF(2400, 240), 0.7, 1);
    // The result takes the second size, 2400 x 240, and not the first.
    ASSERT_EQ(light.size(), QSize(2400, 240));
    EXPECT_EQ(light.format(), QImage::Format_RGBA8888_Premultiplied);
    // Style 9 is white around the waveform, style 10 dark.
    EXPECT_EQ(light.pixel(2, 2), qRgba(255, 255, 255, 255));
    // The last argument picks the style: 1 draws style 9 and 2 draws style 10.
    const QImage dark =
        waveform->waveformImageWithSize(QSizeF(1200, 120), QSizeF(2400, 240), 0.7, 2);
    EXPECT_LT(qGray(dark.pixel(2, 2)), 64);

    CheckGolden(waveform->waveformImageWithSize(QSizeF(1200, 200), QSizeF(1200, 200), 0.7, 1),
                "style9_whole.png");
    CheckGolden(waveform->waveformImageWithSize(QSizeF(1200, 200), QSizeF(1200, 200), 0.7, 2),
                "style10_whole.png");
    // 10 s from 20 s.
    const QRectF zoom(400, 0, 200, 200);
    // With 60 s over 1200 columns, a column is 0.05 s, so x = 400 is 20 s and a width of 200
    // covers 10 s.
    CheckGolden(waveform->newImageForRect(zoom, 1200, QSizeF(1200, 200), 0.7, 1),
                "style9_zoom.png");
    CheckGolden(waveform->newImageForRect(zoom, 1200, QSizeF(1200, 200), 0.7, 2),
                "style10_zoom.png");
}

}  // namespace
