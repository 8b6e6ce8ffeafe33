/*
 * Draws a waveform request into its pixel buffer and keeps the state that requests share. Render
 * and GetPostProcessedFeatures first call BeginRender, which drops the feature cache when relevant
 * arguments changed and picks the data. Under m_renderLock they then copy data and beat grid into
 * m_drawData and m_drawGrid and have the cached features brought up to date. RenderInternal paints
 * style, shade and highlight in that order. Styles below 3 go through RenderInternalSplittable,
 * which cuts wide images into strips and draws the highlighted range a second time.
 */
#include "WaveformRenderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "engine/waveform/render/RenderTarget.h"

namespace HVX::tarvon {

namespace {

constexpr int kSplitWidth = 6145;
constexpr int kStripWidth = 4096;
constexpr int kOffImage = -1073741825;

// True when any value that feeds the post-processing differs; `forFeatures` selects the member
// set of GetPostProcessedFeatures (the style instead of the X-ray radii and vertical scale).
bool PostProcessingChanged(const WaveformRenderArgs& last, const WaveformRenderArgs& next,
                           bool forFeatures) {
    // Doubles are compared as !(x == y), so NaN counts as a change and the cache is dropped.
    if (last.beatProcessing != next.beatProcessing ||
        !(last.beatsMagnitudeThreshold == next.beatsMagnitudeThreshold) ||
        last.snapBeatsToGrid != next.snapBeatsToGrid || last.shapedBeats != next.shapedBeats ||
        last.betaAnalyzer != next.betaAnalyzer || last.dropOffGridBeats != next.dropOffGridBeats ||
        last.featureFilter != next.featureFilter)
        return true;
    if (forFeatures) {
        if (last.style != next.style) return true;
    } else if (last.melodyXRayMaxRadius != next.melodyXRayMaxRadius ||
               last.melodyXRayFilterRadius != next.melodyXRayFilterRadius ||
               !(last.verticalScale == next.verticalScale)) {
        return true;
    }
    const auto& before = last.tweakParameters;
    const auto& after = next.tweakParameters;
    if (before.empty() || before.size() != after.size()) return false;
    for (size_t i = 0; i < before.size(); ++i) {
        // With the lists the constructor builds, this adds beatDetectParam1, the one flagged
        // member not compared above.
        if (before[i].affectsPostProcessing && before[i].label == after[i].label &&
            !before[i].CompareValue(after[i], last, next))
            return true;
    }
    return false;
}

// Gives 257 for a valid snapshot and 1 for an invalid one, which leaves 0 for the target that
// Render rejects.
uint16_t Drawn(bool valid) { return static_cast<uint16_t>(1 + 256 * (valid ? 1 : 0)); }

// Frames as floor/ceil of a time; non-finite times give an empty range.
bool FrameRange(const WaveformRenderArgs& args, const WaveformData& data, int64_t& first,
                int64_t& last) {
    const double perSecond = data.sampleRate / data.hopSize;
    // Rounds outwards so that partly covered frames are included: at 100 frames per second, 1.234
    // s to 1.501 s becomes 123 to 151.
    const double a = std::floor(args.startTime * perSecond);
    const double b = std::ceil(args.endTime * perSecond);
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    first = TruncClamp(a, -(int64_t{1} << 40), int64_t{1} << 40);
    last = TruncClamp(b, -(int64_t{1} << 40), int64_t{1} << 40);
    return last > first;
}

}  // namespace

double WarpTimeToBeats(double time, const AudioFileBeats& beats,
                       AudioFileBeats::ExtrapolateMethod method) {
    const double duration = beats.GetDuration();
    if (beats.GetBeats().size() < 2 || !(duration > 0.0)) return time;
    const double p0 = beats.GetNormalizedBeatPosition(0.0, 1.0, method);
    const double p1 = beats.GetNormalizedBeatPosition(duration, 1.0, method);
    // Places time linearly on the scale of beat positions, so equal steps in time become equal
    // numbers of beats. If 10 s of audio span positions 0 to 20, then 5 s becomes the time of
    // position 10.
    return beats.GetTimeAtNormalizedBeatPosition(p0 + (p1 - p0) * time / duration, 1.0, method);
}

std::vector<int> StripWidths(int width) {
    if (width < kSplitWidth) return {width};
    std::vector<int> strips;
    for (int remaining = width; remaining > 0;) {
        // A rest below kSplitWidth becomes one strip: 10000 gives 4096 and 5904. After a split the
        // narrowest possible strip is 6145 - 4096 = 2049, and none reaches kSplitWidth, so
        // RenderInternalSplittable recurses one level only.
        const int strip = remaining < kSplitWidth ? remaining : kStripWidth;
        strips.push_back(strip);
        remaining -= strip;
    }
    return strips;
}

// Null data is replaced by an empty WaveformData and the grid starts as an empty object, so both
// pointers begin non-null; TakeSnapshot dereferences the grid without a test.
WaveformRenderer::WaveformRenderer(std::shared_ptr<WaveformData> data)
    : m_data(data ? std::move(data) : std::make_shared<WaveformData>()),
      m_beats(std::make_shared<const AudioFileBeats>()),
      m_hasBeats(true) {}

WaveformRenderer::~WaveformRenderer() { StopAnalysisThread(); }

void WaveformRenderer::SetBeats(const AudioFileBeats& beats) {
    auto grid = std::make_shared<const AudioFileBeats>(beats);
    LockObject lock(m_dataLock);
    m_beats = std::move(grid);
    m_hasBeats = true;
}

std::shared_ptr<const AudioFileBeats> WaveformRenderer::GetBeats() const {
    LockObject lock(m_dataLock);
    return m_beats;
}

bool WaveformRenderer::GetHalfBeatsEnabled() const {
    const auto grid = GetBeats();
    return grid && grid->GetHalfBeatsEnabled();
}

void WaveformRenderer::SetCuePointDetectionData(std::shared_ptr<const CuePointDetectionData> data) {
    LockObject lock(m_dataLock);
    m_cueData = std::move(data);
    m_featuresCached = false;
    // The cue band follows new data instead of keeping the curve it first drew.
    m_cueCurveCached = false;
}

std::shared_ptr<const CuePointDetectionData> WaveformRenderer::GetCuePointDetectionData() const {
    LockObject lock(m_dataLock);
    return m_cueData;
}

std::shared_ptr<WaveformData> WaveformRenderer::BeginRender(const WaveformRenderArgs& args,
                                                            bool forFeatures) {
    LockObject lock(m_stateLock);
    // The comparison needs the former arguments, so it runs before m_lastArgs is overwritten.
    // m_dataLock is taken inside m_stateLock here; taking them the other way round elsewhere could
    // deadlock.
    if (PostProcessingChanged(m_lastArgs, args, forFeatures)) {
        LockObject data(m_dataLock);
        m_featuresCached = false;
    }
    m_lastArgs = args;
    m_renderData = m_data;
    if (m_data && args.fftView && m_data->linkedData && args.betaAnalyzer != 0)
        m_renderData = m_data->linkedData;
    return m_renderData;
}

void WaveformRenderer::TakeSnapshot(const std::shared_ptr<WaveformData>& data) {
    // The caller must hold m_renderLock, as drawing reads both members. The grid is copied by
    // value, so a SetBeats during drawing takes effect with the next snapshot. The data is passed
    // in because m_renderData may already belong to a later request.
    m_drawData = data;
    m_drawGrid = *GetBeats();
}

uint16_t WaveformRenderer::Render(const WaveformRenderArgs& args) {
    // The stride is in bytes at four per pixel, so a row of 100 pixels needs at least 400. The
    // product is 64 bits wide to avoid overflow. An image without area skips the test.
    if (args.width > 0 && args.height > 0 &&
        (!args.pixels || args.stride < static_cast<int64_t>(args.width) * 4))
        return 0;
    const std::shared_ptr<WaveformData> data = BeginRender(args, false);
    if (args.style < 3) return RenderInternalSplittable(args, data);

    const WaveformRenderArgs copy = args;
    LockObject lock(m_renderLock);
    TakeSnapshot(data);
    const bool valid = SnapshotValid();
    if (valid) CachePostProcessedFeatures(copy);
    const auto began = std::chrono::steady_clock::now();
    RenderInternal(copy);
    if (copy.logRenderTime > 0) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - began);
        std::printf("Render %d x %d in %lld ms.\n", copy.width, copy.height,
                    static_cast<long long>(elapsed.count()));
    }
    if (copy.drawOverlay) RenderOverlay(copy);
    return Drawn(valid);
}

uint16_t WaveformRenderer::RenderInternalSplittable(const WaveformRenderArgs& args,
                                                    const std::shared_ptr<WaveformData>& data) {
    const double span = args.endTime - args.startTime;
    if (args.width >= kSplitWidth) {
        // Held across all strips so that no other render replaces the snapshot between them. The
        // nested call takes it again on the same thread, so the lock has to allow that.
        LockObject lock(m_renderLock);
        TakeSnapshot(data);
        const bool valid = SnapshotValid();
        int first = 0;
        for (int width : StripWidths(args.width)) {
            WaveformRenderArgs strip = args;
            strip.pixels = args.pixels + first;
            strip.width = width;
            // Strip times come from the whole span and not from the previous strip, so neighbours
            // share exactly the same boundary: 10000 pixels over 10 s split at 4.096 s.
            strip.startTime = args.startTime + first * span / args.width;
            strip.endTime = args.startTime + (first + width) * span / args.width;
            RenderInternalSplittable(strip, data);
            first += width;
        }
        return Drawn(valid);
    }

    WaveformRenderArgs copy = args;
    if (span < 0.001) copy.endTime = copy.startTime;
    if (copy.width < 1 || copy.height < 1) return 257;

    LockObject lock(m_renderLock);
    TakeSnapshot(data);
    const bool valid = SnapshotValid();
    if (valid) CachePostProcessedFeatures(copy);
    RenderInternal(copy);
    // Rounding in the background can leave alpha just below 255, so it is forced here. This has to
    // precede the highlight pass, whose own alpha would otherwise be overwritten.
    for (int y = 0; y < copy.height; ++y) {
        ARGB* row = TargetRow(copy, y);
        for (int x = 0; x < copy.width; ++x) row[x].a = 255;
    }
    // The highlight is drawn again over a transparent background and keeps its alpha.
    WaveformRenderArgs clear = copy;
    clear.backgroundTopColor = 0x00000000;
    clear.backgroundBottomColor = 0x00000000;
    RenderInternalClipped(clear, clear.highlightStartTime, clear.highlightEndTime);
    if (copy.drawOverlay) RenderOverlay(copy);
    return Drawn(valid);
}

void WaveformRenderer::RenderInternalClipped(const WaveformRenderArgs& args, double t0, double t1) {
    const int x0 = std::max(ColumnToInt(ColumnOfTime(args, t0), false), 0);
    const int x1 = std::min(ColumnToInt(ColumnOfTime(args, t1), false), args.width);
    if (x1 <= x0) return;
    const double span = args.endTime - args.startTime;
    WaveformRenderArgs clipped = args;
    // The range is recomputed from whole columns, not taken from t0 and t1, so the scale matches
    // the surrounding image: columns 200 to 300 of 1000 over 10 s give 2 s to 3 s after the start.
    clipped.startTime = args.startTime + span * x0 / args.width;
    clipped.endTime = args.startTime + span * x1 / args.width;
    clipped.pixels = args.pixels + x0;
    clipped.width = x1 - x0;
    RenderInternal(clipped);
}

void WaveformRenderer::RenderInternal(const WaveformRenderArgs& args) {
    WaveformRenderArgs copy = args;
    if (copy.warpToBeats) {
        const auto method = static_cast<AudioFileBeats::ExtrapolateMethod>(copy.extrapolateMethod);
        copy.startTime = WarpTimeToBeats(copy.startTime, m_drawGrid, method);
        copy.endTime = WarpTimeToBeats(copy.endTime, m_drawGrid, method);
    }
    const int width = copy.width;
    const int height = copy.height;
    if (width <= 0 || height <= 0) return;

    int shadeFrom = 0, shadeTo = 0;
    if (copy.shadeEnabled) {
        shadeFrom = std::max(0, ColumnToInt(ColumnOfTime(copy, copy.shadeStartTime), false));
        shadeTo = std::min(width, ColumnToInt(ColumnOfTime(copy, copy.shadeEndTime), false));
    }
    const int highlightFrom =
        std::max(0, ColumnToInt(ColumnOfTime(copy, copy.highlightStartTime), false));
    const int highlightTo =
        std::min(width, ColumnToInt(ColumnOfTime(copy, copy.highlightEndTime), false));

    if (copy.style <= 2) RenderBackgroundAndBeatGrid(copy);

    // Without an analysis thread the feature tracks are calculated here, ahead of the style
    // routines. An empty or non-finite range ends the render even if there is no analyzer, leaving
    // just the background already painted for styles up to 2.
    if (!m_analysisThread) {
        int64_t first = 0, last = 0;
        if (!FrameRange(copy, *m_drawData, first, last)) return;
        if (m_analyzer)
            m_analyzer->CalculateFeatureTracks(copy, static_cast<int>(first),
                                               static_cast<int>(last));
    }

    if (copy.fftView) RenderFFT(TargetView(copy), copy);

    switch (copy.style) {
        case 7:
        case 9:
        case 10:
            RenderHarmovexiaStyle(copy);
            break;
        case 0:
            RenderOriginalStyle(copy);
            break;
        case 1:
            RenderVellocStyle(copy);
            break;
        case 2:
            RenderDremmenStyle(copy);
            break;
        case 3:
            RenderBlendoraStyle(copy);
            break;
        case 4:
            RenderVellocFastStyle(copy);
            break;
        case 5:
        case 6:
            RenderPallisStyle(copy);
            break;
        default:
            break;
    }

    const ARGB shade = 0x26262626;
    for (int y = 0; y < height; ++y) {
        ARGB* row = TargetRow(copy, y);
        for (int x = shadeFrom; x < shadeTo; ++x) row[x].Blend(shade);
        for (int x = highlightFrom; x < highlightTo; ++x) {
            ARGB& pixel = row[x];
            // The lift grows with alpha, so empty transparent pixels stay 0. In an opaque pixel,
            // 100 becomes (28100 + 12750) / 256 = 159.
            const int lift = pixel.a * 50;
            pixel.b = static_cast<uint8_t>(std::min(255, (pixel.b * 281 + lift) / 256));
            pixel.g = static_cast<uint8_t>(std::min(255, (pixel.g * 281 + lift) / 256));
            pixel.r = static_cast<uint8_t>(std::min(255, (pixel.r * 281 + lift) / 256));
        }
    }
}

void WaveformRenderer::RenderBackgroundAndBeatGrid(const WaveformRenderArgs& args) {
    const int width = args.width;
    const int height = args.height;
    const ARGB top = Premultiplied(args.backgroundTopColor);
    const ARGB bottom = Premultiplied(args.backgroundBottomColor);
    for (int y = 0; y < height; ++y) {
        const float t = std::clamp(static_cast<float>(y) / static_cast<float>(height), 0.0f, 1.0f);
        const int bAlpha = static_cast<int>(args.backgroundBottomColor.a * t);
        // The bottom colour is laid over the top one with opacity t; premultiplied colours can
        // simply be added. Two opaque colours at t = 0.5 give bAlpha 127, inverse 128 and an alpha
        // of 127 + 127 = 254.
        const int inverse = 255 - bAlpha;
        ARGB colour;
        colour.b = static_cast<uint8_t>(
            std::min(255, top.b * inverse / 256 + static_cast<int>(bottom.b * t)));
        colour.g = static_cast<uint8_t>(
            std::min(255, top.g * inverse / 256 + static_cast<int>(bottom.g * t)));
        colour.r = static_cast<uint8_t>(
            std::min(255, top.r * inverse / 256 + static_cast<int>(bottom.r * t)));
        colour.a = static_cast<uint8_t>((inverse * args.backgroundTopColor.a / 256 + bAlpha) % 256);
        // Overwrites instead of blending, which lets the second highlight pass start from
        // transparent pixels.
        std::fill_n(TargetRow(args, y), width, colour);
    }

    const AudioFileBeats& grid = m_drawGrid;
    if (grid.GetBeats().size() < 2) return;
    const auto method = AudioFileBeats::EdgeIntervals;
    const double step = grid.GetHalfBeatsEnabled() ? 0.5 : 1.0;
    const double spacing = (grid.GetTimeAtNormalizedBeatPosition(step, 1.0, method) -
                            grid.GetTimeAtNormalizedBeatPosition(0.0, 1.0, method)) *
                           width / (args.endTime - args.startTime);
    // Fades the lines out as they crowd: nothing at 4 pixels apart, half at 6, full from 8. The
    // spacing is measured on the first step alone. NaN fails the test below and draws no lines.
    const double fade = std::clamp((spacing - 4.0) * 0.25, 0.0, 1.0);
    if (!(fade > 0.0)) return;
    const ARGB base = Premultiplied(args.beatgridColor);
    ARGB line;
    line.b = static_cast<uint8_t>(base.b * fade);
    line.g = static_cast<uint8_t>(base.g * fade);
    line.r = static_cast<uint8_t>(base.r * fade);
    line.a = static_cast<uint8_t>(base.a * fade);
    const double count = static_cast<double>(grid.GetBeats().size());
    // Four beats in steps of 0.5 give the eight positions 0 to 3.5.
    for (double p = 0.0; p <= count - step; p += step) {
        const double x = ColumnOfTime(args, grid.GetTimeAtNormalizedBeatPosition(p, 1.0, method));
        if (x < -2.0) continue;
        // Ending the loop here assumes that time grows with position.
        if (x > width + 2.0) break;
        const int c = ColumnToInt(x, true, kOffImage);
        for (int y = 0; y < height; ++y) {
            ARGB* row = TargetRow(args, y);
            // A line is two pixels wide, columns c - 1 and c. Each is tested on its own, so at c =
            // 0 or c = width the visible half remains.
            if (c >= 0 && c < width) row[c].Blend(line);
            if (c > 0 && c <= width) row[c - 1].Blend(line);
        }
    }
}

void WaveformRenderer::GetPostProcessedFeatures(const WaveformRenderArgs& args,
                                                FeatureArrays& out) {
    const std::shared_ptr<WaveformData> data = BeginRender(args, true);
    LockObject lock(m_renderLock);
    TakeSnapshot(data);
    CachePostProcessedFeatures(args);
    out = m_postProcessedFeatures;
    for (PostProcessedFeatureArray& array : out) {
        if (array.firstValueIndex >= 0) continue;
        // Values before index 0 are dropped from the caller's copy, not from the cache: a
        // firstValueIndex of -3 with 10 values leaves 7 starting at 0. Widened first, because
        // negating the smallest int would overflow.
        const size_t cut = static_cast<size_t>(-static_cast<int64_t>(array.firstValueIndex));
        if (array.values.size() >= cut) {
            array.values.erase(array.values.begin(),
                               array.values.begin() + static_cast<std::ptrdiff_t>(cut));
        }
        array.firstValueIndex = 0;
    }
}

bool WaveformRenderer::CalculateFeatureTracks(const WaveformRenderArgs& args, int firstFrame,
                                              int lastFrame) {
    LockObject lock(m_threadLock);
    return m_analyzer && m_analyzer->CalculateFeatureTracks(args, firstFrame, lastFrame);
}

void WaveformRenderer::StartAnalysisThread(const WaveformRenderArgs& args) {
    LockObject lock(m_threadLock);
    // A thread that was told to stop is released before the flag is cleared, so that it cannot
    // miss the request.
    if (m_analysisThread && m_stopRequested) m_analysisThread.reset();
    m_stopRequested = false;
    // Nothing in the application requests an analysis here and no analyzer is attached, so no
    // thread is started; the arguments would configure it.
    (void)args;
}

void WaveformRenderer::StopAnalysisThread() {
    LockObject lock(m_threadLock);
    // The flag is set before the reset, which waits for the thread to end. As m_threadLock is held
    // meanwhile, a thread calling this class's CalculateFeatureTracks would deadlock with the
    // join.
    m_stopRequested = true;
    m_analysisThread.reset();  // joins
}

}  // namespace HVX::tarvon
