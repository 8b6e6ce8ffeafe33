/*
 * Turns zoom gestures into content widths and scales. A factor goes through widthForFactor and
 * then widthForRequest, and the resulting width gives the scale. Only WheelAccumulator keeps state
 * between calls.
 */
#include "HVXEditorZoom.h"

#include <algorithm>
#include <cmath>

namespace HVXEditorZoom {
namespace {
constexpr double kSnapFraction = 0.05;
constexpr float kPinchGain = 1.3f;
constexpr float kWheelDeadZone = 0.001f;
}  // namespace

float maxZoomWidth(double songDuration) {
    if (!std::isfinite(songDuration) || songDuration <= 0.0) return 0.0f;
    return static_cast<float>(std::round(songDuration * kMaxPointsPerSecond));
}

double widthForRequest(double requested, double visibleWidth, double maxWidth) {
    double width = std::isnan(requested) ? visibleWidth : std::max(requested, visibleWidth);
    // With a maximum of 1000, a request of 951 becomes 1000. A request above the maximum makes the
    // fraction negative and is capped here too.
    if (maxWidth > 0.0 && (maxWidth - width) / maxWidth < kSnapFraction) width = maxWidth;
    // Done last so that a short song still fills the view: a maximum of 500 in a view of 800 ends
    // at 800.
    if (visibleWidth > 0.0 && (width - visibleWidth) / visibleWidth < kSnapFraction) {
        width = visibleWidth;
    }
    return std::round(width);
}

double pointsPerSecondForWidth(double width, double songDuration) {
    const bool usable = std::isfinite(songDuration) && songDuration > 0.0;
    return width / (usable ? songDuration : 1.0);
}

double widthForFactor(double contentWidth, double factor, double visibleWidth, double maxWidth) {
    return std::min(maxWidth, std::max(contentWidth * factor, visibleWidth));
}

float pinchFactor(double magnification) {
    const double factor = magnification * double(kPinchGain) + 1.0;
    return factor > 0.0 ? static_cast<float>(factor) : 0.0f;
}

double timeKeptAt(double centerTime, double time, double oldScale, double newScale) {
    if (oldScale == 0.0 || newScale == 0.0) return centerTime;
    // With time 10 kept in place, a centre of 30 moves to 20 when the scale goes from 20 to 40.
    return (centerTime - time) * oldScale / newScale + time;
}

bool canZoomIn(bool hasSong, double contentWidth, double maxWidth) {
    return hasSong && maxWidth > contentWidth;
}

bool canZoomOut(bool hasSong, double contentWidth, double visibleWidth) {
    return hasSong && contentWidth > visibleWidth;
}

std::optional<float> WheelAccumulator::add(double deltaY) {
    // A NaN would stay in the sum and block every later step.
    if (std::isfinite(deltaY)) m_sum += deltaY;
    if (!(std::abs(m_sum) > double(kWheelDeadZone))) return std::nullopt;
    const float factor = m_sum > 0.0 ? kWheelZoomOut : kWheelZoomIn;
    m_sum = 0.0;
    return factor;
}

}  // namespace HVXEditorZoom
