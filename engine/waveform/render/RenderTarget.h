#pragma once
/*
 * Helpers for drawing into the pixels of a render request: rows by stride, columns of a time.
 */
#include <cmath>
#include <cstdint>

#include "engine/waveform/render/ARGB.h"
#include "engine/waveform/render/Bitmap.h"
#include "engine/waveform/render/WaveformRenderArgs.h"

namespace HVX::tarvon {

inline ARGB* TargetRow(const WaveformRenderArgs& args, int y) {
    return reinterpret_cast<ARGB*>(reinterpret_cast<uint8_t*>(args.pixels) +
                                   static_cast<intptr_t>(y) * args.stride);
}

inline BitmapData<ARGB> TargetView(const WaveformRenderArgs& args) {
    return BitmapData<ARGB>{args.pixels, args.width, args.height, args.stride};
}

// (t - startTime) * width / (endTime - startTime), as a double (infinite or NaN for an empty
// range).
inline double ColumnOfTime(const WaveformRenderArgs& args, double t) {
    return (t - args.startTime) * args.width / (args.endTime - args.startTime);
}

// A column position converted to int: NaN gives `nan`, infinities and values beyond the int
// range are held just outside [-2^30, 2^30], where every caller treats them as off the image.
inline int ColumnToInt(double x, bool floorIt, int nan = 0) {
    if (std::isnan(x)) return nan;
    if (floorIt) x = std::floor(x);
    if (x < -1073741824.0) return -1073741825;
    if (x > 1073741824.0) return 1073741825;
    return static_cast<int>(x);
}

// The premultiplied form of a straight colour: channel x alpha / 256.
inline ARGB Premultiplied(ARGB colour) {
    ARGB result = colour;
    result.r = static_cast<uint8_t>(colour.r * colour.a / 256);
    result.g = static_cast<uint8_t>(colour.g * colour.a / 256);
    result.b = static_cast<uint8_t>(colour.b * colour.a / 256);
    return result;
}

}  // namespace HVX::tarvon
