#pragma once
/*
 * Whether an MP4 file's samples can fit in its bytes. A sample table states a count and, for
 * samples all of one size, that size: a few bytes can declare millions of samples, and the
 * demuxer makes an index entry for each when it opens the file. Every sample takes at least one
 * byte of the file (its own size when the table gives one), so the counts of the sample size
 * tables (stsz, stz2) and of the fragments' runs (trun) are weighed against the file's size
 * before the demuxer sees it.
 */
#include <stdint.h>

#include "audiofile/HVXAudioFileAPI.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the samples the boxes in the first size bytes of the file open at descriptor declare
// can fit in those bytes, 0 when they cannot (or the boxes are too many to weigh). Boxes that
// cannot be read are left to the demuxer to refuse.
HVX_AUDIOFILE_API int HVXMP4SamplesFit(int descriptor, int64_t size);

#ifdef __cplusplus
}
#endif
