#pragma once
/*
 * LQClipRepair: functions on one channel of 32-bit float samples for clipped audio: finding runs
 * of samples at or above a magnitude threshold, scaling a sample within ±gain, printing a run and
 * redrawing a run as a smooth curve. They keep no state and may run on any thread. Arguments
 * outside their stated ranges are programming errors and stop the program (always-on
 * assertions naming the function, "LQClipRepair" and the failed expression).
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A run of samples of one channel. Start -1 with length 0 is the no-run value; the two fields
// travel together as one 64-bit value, start in the low half.
typedef struct LQClip {
    int32_t start;
    uint32_t length;
} LQClip;

// The next run at or after offset of at least `minimum` samples whose magnitude is at or above
// threshold (NaN is never clipped). A run already under way at offset is skipped; a run counts
// only with 3 samples before it and the sample that ends it plus one more within the data, so a
// run still open at the end is never found. Requires data, size > 0, 0 <= offset < size and a
// threshold within 0 … 1.
LQClip LQNextClip(const float* data, int32_t size, int32_t offset, int32_t minimum,
                  float threshold);

// outData[index] = inData[index] × gain, held within −gain … +gain; gain within 0 … 1.
void LQAdjustVolume(const float* inData, float* outData, int32_t index, float gain);

// "LQClip {", one " %4d:  %4f" line per sample of the run, "}" on standard output.
void LQPrintClip(LQClip clip, const float* data);

// Replaces the run's samples in place by a cubic curve joining its neighbours, with slopes taken
// from data[start − 3] … data[start − 1] and data[end] … data[end + 2], which must exist.
void LQRepairClip(LQClip clip, float* data);

#ifdef __cplusplus
}
#endif
