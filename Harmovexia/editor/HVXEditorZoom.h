#pragma once
/*
 * HVXEditorZoom: the editor's zoom rules, free of widgets. Widths are content widths in points,
 * the visible width is the scroll view's; the scale is content width per second of song.
 *
 * - maxZoomWidth: 95 points per second over the whole song, rounded; 0 for a duration of 0 or
 *   one that is not a number.
 * - widthForRequest: never narrower than the visible width; within 5 % below the maximum snaps
 *   to it, within 5 % above the visible width snaps to that (this wins), then rounded.
 * - A wheel sum past the dead zone answers one zoom step whatever its size.
 * - timeKeptAt: the centre time that keeps time t0 at the same place after a scale change; while
 *   either scale is 0 (before the first zoom) the centre stays as it is.
 */
#include <optional>

namespace HVXEditorZoom {

constexpr double kMaxPointsPerSecond = 95.0;
constexpr float kWheelZoomOut = 0.8f;
constexpr float kWheelZoomIn = 1.25f;

float maxZoomWidth(double songDuration);
double widthForRequest(double requested, double visibleWidth, double maxWidth);
double pointsPerSecondForWidth(double width, double songDuration);
// The target of zooming the content by factor, before widthForRequest.
double widthForFactor(double contentWidth, double factor, double visibleWidth, double maxWidth);
// Pinch magnification to zoom factor; 0 (the visible width) when the sum is not positive.
float pinchFactor(double magnification);
double timeKeptAt(double centerTime, double time, double oldScale, double newScale);
bool canZoomIn(bool hasSong, double contentWidth, double maxWidth);
bool canZoomOut(bool hasSong, double contentWidth, double visibleWidth);

// The vertical wheel motion gathered until it zooms.
class WheelAccumulator {
public:
    // Adds a line delta; answers the zoom factor when the sum leaves the dead zone (and resets).
    std::optional<float> add(double deltaY);
    double sum() const { return m_sum; }

private:
    double m_sum = 0.0;
};

}  // namespace HVXEditorZoom
