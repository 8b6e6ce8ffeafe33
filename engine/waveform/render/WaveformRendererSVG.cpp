// WaveformRenderer::RenderSVG: the whole song's melody outline and beat bumps as an SVG document.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/waveform/render/WaveformRenderer.h"

namespace HVX::tarvon {

namespace {

using Points = std::vector<std::pair<double, double>>;

// "%.1f" in every locale.
void AppendNumber(std::string& text, double value) {
    // The largest finite double has 309 digits before the point, so sign, point and one decimal
    // bring it to 312 characters. 400 is enough for every finite value, and the error code needs
    // no check.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    // to_chars writes no terminating zero, so result.ptr is what marks the end of the number.
    text.append(buffer, result.ptr);
}

void AppendLine(std::string& text, const std::string& piece) {
    text += piece;
    text += '\n';
}

// The polygon's points: the list at half - y, then reversed at half + y.
void AppendMirrored(std::string& text, const Points& points, double half) {
    auto point = [&](double x, double y) {
        AppendNumber(text, x);
        text += ',';
        AppendNumber(text, y);
        text += " \n";
    };
    // The upper edge runs left to right and the lower edge comes back right to left, so the closed
    // polygon encloses the band instead of crossing itself.
    for (const auto& [x, y] : points) point(x, half - y);
    for (auto it = points.rbegin(); it != points.rend(); ++it) point(it->first, half + it->second);
}

// Scales the int16 range to -4 up to just under 4: 8192 becomes 1.0.
double Value(int16_t value) { return value * 4.0 / 32768.0; }

// Melody points (seconds, value), at most one per 0.08 s between local extremes.
Points MelodyPoints(const PostProcessedFeatureArray& melody) {
    const double delta = melody.samplesPerValue / melody.sampleRate;
    const auto& values = melody.values;
    const size_t n = values.size();
    Points points;
    double lastKept = 0.0;
    for (size_t k = 0; k < n; ++k) {
        const double t = (static_cast<double>(k) + melody.firstValueIndex) * delta;
        const double v = Value(values[k]);
        // Keeps a value when the next one would lie more than 0.08 s after the last kept point.
        // With delta 0.03 and a point at 0, t = 0.03 is dropped and t = 0.06 is kept, since 0.06 +
        // 0.03 passes 0.08. Keeping both ends first also means the neighbour reads below stay
        // inside the array.
        bool keep = k == 0 || k + 1 == n || t - lastKept + delta > 0.08;
        if (!keep) {
            const double before = Value(values[k - 1]), after = Value(values[k + 1]);
            // The mixed strict and loose comparisons keep one point of a flat peak or valley: in
            // 1, 2, 2, 1 the first 2 is kept and the second is not, while a flat low keeps its
            // last value before the rise.
            keep = (v <= before && v < after) || (before < v && after <= v);
        }
        if (!keep) continue;
        points.emplace_back(t, v);
        lastKept = t;
    }
    return points;
}

}  // namespace

// Turns beat peaks into (x, height above the centre line) points in pixels. Each bump rises
// straight up at x, holds its height for 0.48 px, then follows a falling curve for up to 0.4 s or
// until the next beat cuts it off. The 0.8 added to each height leaves a strip 1.6 px high after
// mirroring, even with no beats at all.
Points SvgBeatOutline(const BeatPeaks& peaks, double pixelsPerSecond, double amp, double width) {
    Points beats;
    for (const auto& [time, value] : peaks) {
        const double x = time * pixelsPerSecond;
        const double m = value * std::exp2(-14.0) * kHarmovexiaAmplitude * 1.15;
        // A peak left of the previous one is folded into it, keeping the larger height, so x never
        // decreases along beats. The clipping against the next beat below relies on that order.
        if (!beats.empty() && x < beats.back().first)
            beats.back().second = std::max(beats.back().second, m);
        else
            beats.emplace_back(x, m);
    }
    Points outline{{0.0, 0.8}};
    if (!beats.empty()) {
        const double spread = std::max(0.0, 0.4 * pixelsPerSecond);
        const double s = std::clamp(spread / 40.0 / 0.3, 0.0, 2.0);
        // The two pieces meet at s = 1 with c = -0.07. As s is clamped to 0..2, c stays within
        // -0.3..-0.025, so the division for u cannot hit zero and u stays positive, from about
        // 0.43 down to 0.026. A smaller u makes the tail drop faster at its start.
        const double c = s < 1.0 ? 0.23 * s - 0.3 : 0.045 * (s - 1.0) - 0.07;
        const double u = -c / (c + 1.0);
        for (size_t k = 0; k < beats.size(); ++k) {
            const auto [x, m] = beats[k];
            const double a = x + 0.48;
            double end = a + spread;
            // The tail may run 0.15 px into the next beat. If that beat is less than about 0.33 px
            // away, end lies before the first sample and the bump consists of its vertical edge
            // alone.
            if (k + 1 < beats.size()) end = std::min(end, beats[k + 1].first + 0.15);
            const double w = end - a;
            outline.emplace_back(x, 0.8);
            outline.emplace_back(x, amp * m + 0.8);
            // Starting 0.001 px before a puts the first sample at d = 0.479, still on the flat
            // top, so the top is closed right before the tail begins.
            for (double p = a - 0.001; p < end;) {
                const double d = p - x;
                // The bracket is 1 where the tail starts, u + 1 - u, and 0 at its end, u * (u + 1)
                // / (1 + u) - u. This branch needs p at or past a while p < end, so w is above
                // zero whenever it divides.
                const double level =
                    d < 0.48 ? m : 0.25 * (u * (u + 1.0) / ((d - 0.48) / w + u) - u);
                outline.emplace_back(p, amp * std::max(0.0, level) + 0.8);
                const double e = d - 0.48;
                // Samples lie close together where the curve bends most and spread out along the
                // flat end, which limits the number of points in a long tail.
                const double step = e <= 0.5  ? 0.1
                                    : e <= 1  ? 0.3
                                    : e <= 3  ? 1.0
                                    : e <= 8  ? 2.0
                                    : e <= 24 ? 4.0
                                              : 8.0;
                // At huge positions the step no longer moves p.
                if (!(p + step > p)) break;
                p += step;
            }
        }
    }
    outline.emplace_back(width, 0.8);
    return outline;
}

// Copies the current data pointer, post-processes the whole song under the render lock, then
// writes melody and beats as two mirrored polygons. Returns an empty string when there is no data,
// no frame, or no usable spacing between feature values.
std::string WaveformRenderer::RenderSVG(const SvgWaveformRenderArgs& svg) {
    std::shared_ptr<WaveformData> data;
    {
        // The state lock covers just the pointer copies. The local shared_ptr keeps the data alive
        // during the long drawing that follows.
        LockObject lock(m_stateLock);
        m_renderData = m_data;
        data = m_renderData;
    }
    if (!data) return {};
    LockObject lock(m_renderLock);
    TakeSnapshot(data);
    const int frames = data->featureArrays[0].frames.GetSize();
    if (frames < 1) return {};
    const WaveformRenderArgs neutral(8);
    FeatureArrays arrays;
    BeatPeaks peaks;
    // The range reaches past both ends of the song, not just over its own frames.
    PostProcessFeatures(neutral, arrays, -16, frames + 32, peaks);
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // spacings.
    if (!(arrays[1].samplesPerValue > 0.0) || !(arrays[2].samplesPerValue > 0.0)) return {};

    const double half = svg.height * 0.5;
    // A height of 70 gives half 35 and amp 30, so a value of 1 ends 5 px short of the edge.
    const double amp = half * 30.0 / 35.0;
    const double width =
        static_cast<double>(data->totalFrames) * svg.pixelsPerSecond / data->sampleRate;

    // Points are thinned in seconds and scaled to pixels afterwards, so the choice of melody
    // points does not depend on pixelsPerSecond.
    Points melody = MelodyPoints(arrays[2]);
    for (auto& [t, v] : melody) {
        t *= svg.pixelsPerSecond;
        v *= amp;
    }
    const Points beats = SvgBeatOutline(peaks, svg.pixelsPerSecond, amp, width);

    std::string text;
    // The line break falls between the equals sign and the quoted value, where XML allows white
    // space.
    AppendLine(text, "<svg xmlns=");
    text += "\"http://www.w3.org/2000/svg\" ";
    text += "width=\"";
    AppendNumber(text, width);
    text += "\" height=\"";
    AppendNumber(text, svg.height);
    AppendLine(text, "\"");
    AppendLine(text, " preserveAspectRatio=\"none\" version=\"1.2\" baseProfile=\"tiny\">");
    AppendLine(text,
               " <style>#path{    stroke-opacity:1;}text {    fill: black;    stroke: none;    "
               "text-anchor: middle;    font-size: 8px;}</style><defs></defs>");
    AppendLine(text, "<polygon points=\"");
    AppendMirrored(text, melody, half);
    AppendLine(text, "\" ");
    AppendLine(text, "id = \"path\" ");
    AppendLine(text, "style=\"fill:#0460b7;stroke:#44bbff;stroke-width:1px;stroke-opacity:0.5\"");
    AppendLine(text, "/> ");
    // SVG paints in document order, so the beats come second in order to lie on top of the melody.
    AppendLine(text, "<polygon vector-effect=\"non-scaling-stroke\" points=\"");
    AppendMirrored(text, beats, half);
    AppendLine(text, "\" ");
    AppendLine(text,
               "style=\"fill:#00deff;vector-effect:non-scaling-stroke;stroke:#00deff;"
               "stroke-width:0.0px;stroke-opacity:1.0\"");
    AppendLine(text, "/> ");
    AppendLine(text, "</svg>");
    return text;
}

}  // namespace HVX::tarvon
