#pragma once
// Sub-pixel point drawing for still images.
#include "engine/waveform/render/ARGB.h"
#include "engine/waveform/render/Bitmap.h"

namespace HVX::tarvon {

// Blends colour (premultiplied) bilinearly into the up to four pixels around (x, y), pixel
// centres at +0.5; pixels outside the bitmap are skipped.
void SetPixelAA(BitmapData<ARGB> bitmap, double x, double y, ARGB colour);

}  // namespace HVX::tarvon
