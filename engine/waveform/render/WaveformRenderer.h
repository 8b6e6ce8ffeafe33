#pragma once
/*
 * HVX::tarvon::WaveformRenderer: draws a WaveformData record as premultiplied ARGB images with
 * the song's beat grid and cue-point scores. One renderer per waveform object.
 *
 * Threads: Render may run on any thread while SetBeats and SetCuePointDetectionData are called
 * from another. Lock order: stateLock (change detection, lastArgs, renderData) is released before
 * renderLock (held while drawing and while the caches are filled); dataLock (grid, cue data, the
 * two cache flags) is only ever taken briefly and never held while taking another lock. A render
 * works on its own snapshot of the record and a private copy of the grid, taken under renderLock,
 * so the grid's position search is never shared between threads.
 *
 * The analysis facility (an analyzer fed from an in-memory audio source on a thread of its own)
 * keeps its interface but nothing starts it: StartAnalysisThread never creates an analyzer, and
 * destruction stops a thread should one exist.
 */
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/beatgrid/AudioFileBeats.h"
#include "engine/beatgrid/CuePointDetection.h"
#include "engine/waveform/analysis/IWaveformAnalyzer.h"
#include "engine/waveform/analysis/WaveformData.h"
#include "engine/waveform/render/ARGB.h"
#include "engine/waveform/render/Bitmap.h"
#include "engine/waveform/render/CriticalSection.h"
#include "engine/waveform/render/FeaturePostProcessing.h"
#include "engine/waveform/render/SvgWaveformRenderArgs.h"
#include "engine/waveform/render/Thread.h"
#include "engine/waveform/render/WaveformRenderArgs.h"
#include "engine/waveform/render/WaveformShape.h"

namespace HVX::tarvon {

// Maps t so that equal stretches of the image hold equal numbers of beats; t unchanged for a grid
// of fewer than two beats or without a positive duration.
double WarpTimeToBeats(double time, const AudioFileBeats& beats,
                       AudioFileBeats::ExtrapolateMethod method);

// Widths of the strips, from the left, that an image of this width is drawn in by styles 0 to 2.
std::vector<int> StripWidths(int width);

class WaveformRenderer {
public:
    using FeatureArrays = std::array<PostProcessedFeatureArray, 4>;

    explicit WaveformRenderer(std::shared_ptr<WaveformData> data);
    ~WaveformRenderer();
    WaveformRenderer(const WaveformRenderer&) = delete;
    WaveformRenderer& operator=(const WaveformRenderer&) = delete;

    // Low byte 1 when drawn, high byte the record's `valid` flag as drawing began. 0 for a
    // request without pixels or with a stride below width x 4 (nothing is touched).
    uint16_t Render(const WaveformRenderArgs& args);

    // The whole song's melody and beat outlines as SVG text; empty when there is nothing to draw.
    std::string RenderSVG(const SvgWaveformRenderArgs& svg);

    void SetBeats(const AudioFileBeats& beats);
    std::shared_ptr<const AudioFileBeats> GetBeats() const;
    bool HasBeats() const { return m_hasBeats.load(); }
    bool GetHalfBeatsEnabled() const;

    void SetCuePointDetectionData(std::shared_ptr<const CuePointDetectionData> data);
    std::shared_ptr<const CuePointDetectionData> GetCuePointDetectionData() const;

    // The cached features for args (computed when needed), with negative first indices cut off.
    void GetPostProcessedFeatures(const WaveformRenderArgs& args, FeatureArrays& out);

    bool CalculateFeatureTracks(const WaveformRenderArgs& args, int firstFrame, int lastFrame);
    void StartAnalysisThread(const WaveformRenderArgs& args);
    void StopAnalysisThread();

    // Diagnostic view: cue markers and per-beat score bars over the request's pixels.
    void RenderCuePointDetectionData(const WaveformRenderArgs& args,
                                     const CuePointDetectionData& cueData);

    // Post-processing steps (also used by the styles that post-process a range themselves).
    void PostProcessFeatures(const WaveformRenderArgs& args, FeatureArrays& arrays, int first,
                             int count, BeatPeaks& peaks) const;
    void PostProcessBeats(const WaveformRenderArgs& args, std::vector<int16_t>& values, int first,
                          BeatPeaks& peaks) const;
    static void CalculateWaveformShapes(const FeatureArrays& arrays,
                                        std::vector<std::unique_ptr<WaveformShape>>& shapes,
                                        bool createMipMaps);

private:
    struct Snapshot {
        std::shared_ptr<WaveformData> data;
        WaveformRenderArgs args{1};
    };

    // Under stateLock: change detection, lastArgs and the choice of renderData. Returns the
    // record to draw.
    std::shared_ptr<WaveformData> BeginRender(const WaveformRenderArgs& args, bool forFeatures);
    // Under renderLock: takes the record and a private copy of the grid for this render.
    void TakeSnapshot(const std::shared_ptr<WaveformData>& data);
    bool SnapshotValid() const { return m_drawData && m_drawData->valid.load(); }

    uint16_t RenderInternalSplittable(const WaveformRenderArgs& args,
                                      const std::shared_ptr<WaveformData>& data);
    void RenderInternalClipped(const WaveformRenderArgs& args, double t0, double t1);
    void RenderInternal(const WaveformRenderArgs& args);
    void RenderBackgroundAndBeatGrid(const WaveformRenderArgs& args);

    void RenderOverlay(const WaveformRenderArgs& args);
    void RenderFFT(BitmapData<ARGB> image, const WaveformRenderArgs& args);
    void RenderHarmovexiaStyle(const WaveformRenderArgs& args);
    void RenderOriginalStyle(const WaveformRenderArgs& args);
    void RenderVellocStyle(const WaveformRenderArgs& args);
    void RenderVellocFastStyle(const WaveformRenderArgs& args);
    void RenderPallisStyle(const WaveformRenderArgs& args);
    void RenderDremmenStyle(const WaveformRenderArgs& args);
    void RenderBlendoraStyle(const WaveformRenderArgs& args);

    // Features of a column-streamed style: the cached ones, else post-processed from `start`
    // (frames) for `count` frames, a range far beyond the record cut to the record and a margin.
    struct StyleFeatures {
        const FeatureArrays* arrays = nullptr;
        const BeatPeaks* peaks = nullptr;
        const std::vector<std::unique_ptr<WaveformShape>>* shapes = nullptr;
        double firstTime = 0.0;
        FeatureArrays localArrays;
        BeatPeaks localPeaks;
        std::vector<std::unique_ptr<WaveformShape>> localShapes;
    };
    // False when the features cannot be drawn (no melody or beats array, fewer than two shapes).
    bool GetStyleFeatures(const WaveformRenderArgs& args, int64_t start, int64_t count,
                          bool mipMaps, StyleFeatures& out);

    void CachePostProcessedFeatures(const WaveformRenderArgs& args);
    void CachePostProcessedCueCurve(bool emphasize);

    std::shared_ptr<WaveformData> m_data;
    std::shared_ptr<WaveformData> m_renderData;
    mutable CriticalSection m_stateLock;
    WaveformRenderArgs m_lastArgs{1};
    mutable CriticalSection m_renderLock;
    std::shared_ptr<const AudioFileBeats> m_beats;
    std::atomic<bool> m_hasBeats{false};
    mutable CriticalSection m_dataLock;
    std::shared_ptr<const CuePointDetectionData> m_cueData;
    std::shared_ptr<IWaveformAnalyzer> m_analyzer;
    std::unique_ptr<Thread> m_analysisThread;
    bool m_stopRequested = false;
    CriticalSection m_threadLock;

    // Under renderLock.
    FeatureArrays m_postProcessedFeatures;
    BeatPeaks m_beatPeaks;
    std::vector<std::unique_ptr<WaveformShape>> m_waveformShapes;
    std::unique_ptr<WaveformShape> m_cueCurveShape;
    std::vector<double> m_cueCurve;
    double m_cueCurveStartTime = 0.0;
    double m_cueCurveStep = 1.0;
    std::shared_ptr<WaveformData> m_drawData;
    AudioFileBeats m_drawGrid;

    // Under dataLock.
    bool m_featuresCached = false;
    bool m_cueCurveCached = false;
};

}  // namespace HVX::tarvon
