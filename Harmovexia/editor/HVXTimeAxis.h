#pragma once
/*
 * HVXTimeAxis: the time axis of the editor's views and layers. A time in seconds lies at
 * x = (t - leftEdgeTime) * pointsPerSecond + originX + margin, where originX is the left edge of
 * the bounds; nothing is clamped to the song or to the bounds.
 */
#include <cmath>

struct HVXTimeAxis {
    double originX = 0.0;
    double margin = 0.0;
    double leftEdgeTime = 0.0;
    double pointsPerSecond = 0.0;

    double xLocationOfProjectTime(double time) const {
        return (time - leftEdgeTime) * pointsPerSecond + originX + margin;
    }
    double projectTimeAtXLocation(double x) const {
        return (x - margin - originX) / pointsPerSecond + leftEdgeTime;
    }
    // The time at the right edge of bounds width points; leftEdgeTime on a scale of 0.
    double rightEdgeTime(double width) const {
        return pointsPerSecond == 0.0 ? leftEdgeTime : leftEdgeTime + width / pointsPerSecond;
    }

    // The scale that fits a whole song into width after the margin. A duration that is not a
    // positive number gives 1 point per second.
    static double fittingPointsPerSecond(double width, double margin, double duration) {
        return duration > 0.0 ? (width - margin) / duration : 1.0;
    }
};
