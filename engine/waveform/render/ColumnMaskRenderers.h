#pragma once
/*
 * Column mask renderers: each call of RenderNextColumn produces the next column of an
 * anti-aliased coverage mask (0 to 255 per row, zero outside the half-open row range) for a
 * column styler. Vertical positions are 8.8 fixed point (1/256 pixel, y growing downward); edges
 * are accumulated as differences whose running sum down the rows is the coverage.
 *
 * WaveformShapeLodSampler reads minima and maxima of a WaveformShape at the level of detail that
 * gives about three pairs per column, addressed by normalised beat positions of a grid, caching a
 * window of 17 columns. Columns must be requested in order; everything runs on the caller's
 * thread and the grid and shape must outlive the renderer.
 */
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/beatgrid/AudioFileBeats.h"
#include "engine/waveform/render/WaveformShape.h"

namespace HVX::tarvon {

// Adds the coverage below the edge from y0 to y1 (8.8, y0 <= y1) to the difference buffer, rows
// below n only; the buffer must hold n + 2 entries. Weight +1 or -1.
void CalcArea(int32_t* accumulator, int n, int32_t y0, int32_t y1, int32_t row0, int32_t row1,
              int weight);

class WaveformShapeLodSampler {
public:
    WaveformShapeLodSampler(const WaveformShape& shape, double shapeStartTime,
                            const AudioFileBeats& beats, double beatScale,
                            AudioFileBeats::ExtrapolateMethod method);

    // Extremes over the position intervals [a0, a1] and [b0, b1]; null outputs are skipped. On
    // failure every given output is 0.
    bool GetMinMax(double a0, double a1, double b0, double b1, int* minA, int* maxA, int* minB,
                   int* maxB);

    void SetWindowLength(double length) { m_windowLength = length; }
    void SetLinearThreshold(double threshold) { m_linearThreshold = threshold; }
    int level() const { return m_level; }

private:
    double TimeOf(double position) const;
    void UpdateCacheInternal(double a0, double a1, double b1);
    bool GetMinMaxInternal(double x0, double x1, int* minimum, int* maximum) const;

    const WaveformShape& m_shape;
    double m_shapeStartTime;
    const AudioFileBeats& m_beats;
    double m_beatScale;
    AudioFileBeats::ExtrapolateMethod m_method;
    double m_windowStart = 1.0;
    double m_windowEnd = 0.0;
    double m_windowLength = 8.0;
    int m_level = 0;
    double m_scale = 0.0;
    double m_offset = 0.0;
    double m_validStart = 0.0;
    double m_validEnd = 0.0;
    bool m_bounded = false;
    bool m_linear = false;
    double m_linearThreshold = 1.0;
};

class WaveformShapeMaskRenderer {
public:
    void Initialize(const WaveformShape& shape, double shapeStartTime, const AudioFileBeats& beats,
                    double beatScale, AudioFileBeats::ExtrapolateMethod method, double p0,
                    double p1, double amplitudeScale, double offset, int columns, int height);
    void RenderNextColumn();

    const int32_t* mask() const { return m_accumulator.data(); }
    std::pair<int, int> range() const { return m_range; }
    // Below this many outline pairs per column the sampler interpolates; set before Initialize.
    void SetLinearThreshold(double threshold) { m_linearThreshold = threshold; }

    // Samples per column, footprint width and shift (columns), spread.
    int samplesPerColumn = 5;
    double footprintWidth = 1.15;
    double footprintShift = 0.85;
    double spread = 0.05;

private:
    std::vector<int32_t> m_accumulator;
    std::pair<int, int> m_range{0, 0};
    int m_column = 0;
    std::unique_ptr<WaveformShapeLodSampler> m_sampler;
    int m_columns = 0;
    int m_height = 0;
    double m_p0 = 0.0;
    double m_p1 = 0.0;
    double m_amplitudeScale = 0.0;
    double m_offset = 0.0;
    double m_linearThreshold = 1.0;
};

// Per-column bump levels mirrored about the band's centre line.
class HarmovexiaBeatMaskRenderer {
public:
    using Pairs = std::vector<std::pair<int16_t, int16_t>>;

    void Initialize(Pairs pairs, int unused, double heightScale, double centreLift, int columns,
                    int height);
    void RenderNextColumn();

    const int32_t* mask() const { return m_accumulator.data(); }
    std::pair<int, int> range() const { return m_range; }

private:
    std::vector<int32_t> m_accumulator;
    std::pair<int, int> m_range{0, 0};
    int m_column = 0;
    Pairs m_pairs;
    int m_columns = 0;
    int m_height = 0;
    double m_heightScale = 0.0;
    double m_centreLift = 0.0;
};

}  // namespace HVX::tarvon
