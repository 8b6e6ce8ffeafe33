#pragma once
/*
 * The window shared by the beat-grid correction and the cue-point features.
 */
#include <cmath>

namespace HVX {

// 0.5 - 0.5 cos(2 pi x) on 0 < x < 1, else 0.
inline double Hanning(double x) {
    static const double kPi = 3.141592653589793;
    if (!(x > 0.0 && x < 1.0)) return 0.0;
    return 0.5 - 0.5 * std::cos(2.0 * kPi * x);
}

}  // namespace HVX
