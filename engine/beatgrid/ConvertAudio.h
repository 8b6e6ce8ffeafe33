#pragma once
/*
 * HVX::ConvertAudio converts count frames of interleaved PCM between any two supported layouts
 * (8, 16, 24, 32-bit integer; 32, 64-bit float), changing sample type and channel count in one
 * pass through a normalised double per sample. Channels: mono to stereo duplicates, stereo to
 * mono averages, otherwise the first channels are kept and missing ones are silent. Identical
 * layouts are a byte copy. Returns false, leaving dst untouched, for a sample type outside the
 * table or a channel count below 1; a count of 0 or less does nothing and returns true.
 * Allocates nothing; source and destination need no alignment.
 */
#include "PcmFormat.h"

namespace HVX {

bool ConvertAudio(const void* src, const PcmFormat& srcFormat, void* dst,
                  const PcmFormat& dstFormat, int count);

}  // namespace HVX
