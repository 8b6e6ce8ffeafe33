/*
 * Searches a channel for runs of clipped samples and redraws such a run as a cubic Bézier curve
 * between its neighbours. LQNextClip only reads and returns a run as start and length;
 * LQRepairClip takes such a value and overwrites the samples in place, finding the curve parameter
 * for each index by bisection. Scaling a sample and printing a run stand apart from that path.
 */
#include "LQClipRepair.h"

#include <math.h>
#include <stdio.h>

#include "platform/assert/HVXAssert.h"

#define LQ_ASSERT(expression) \
    ((expression) ? (void)0 : hvx_assert_fail(#expression, "LQClipRepair", __LINE__, __func__))

// Samples the run must leave free before it and after its last sample.
enum { kLeadingGuard = 3, kTrailingGuard = 2 };

// The bisection halves [0, 1] each step; past this many steps the interval is below double
// precision and a further step changes nothing.
enum { kMaximumBisectionSteps = 64 };

static const LQClip kNoClip = {-1, 0};

static int IsClipped(float sample, float threshold) { return fabsf(sample) >= threshold; }

LQClip LQNextClip(const float* data, int32_t size, int32_t offset, int32_t minimum,
                  float threshold) {
    LQ_ASSERT(data != NULL);
    LQ_ASSERT(size > 0);
    LQ_ASSERT(0 <= offset && offset < size);
    LQ_ASSERT(0.0f <= threshold && threshold <= 1.0);

    int32_t i = offset;
    while (i < size && IsClipped(data[i], threshold)) ++i;

    int32_t runStart = -1;
    int32_t runLength = 0;
    for (; i < size; ++i) {
        if (IsClipped(data[i], threshold)) {
            if (runLength == 0) runStart = i;
            ++runLength;
        } else if (runLength > 0) {
            // With 10 samples, minimum 2 and samples 4 to 6 clipped, the check runs at index 7: 4
            // + 3 + 2 = 9 fits in 10, so {4, 3} is returned. The sum is widened to 64 bits because
            // near the largest int32_t it would overflow.
            if (runLength >= minimum && runStart >= kLeadingGuard &&
                (int64_t)runStart + runLength + kTrailingGuard <= size) {
                LQClip clip = {runStart, (uint32_t)runLength};
                return clip;
            }
            runLength = 0;
        }
    }
    return kNoClip;
}

void LQAdjustVolume(const float* inData, float* outData, int32_t index, float gain) {
    LQ_ASSERT(inData != NULL);
    LQ_ASSERT(outData != NULL);
    LQ_ASSERT(0.0 <= gain && gain <= 1.0);

    float product = inData[index] * gain;
    // With gain 0.5 a sample of 1.5 gives 0.75 and is held at 0.5.
    if (product > 0.0f) {
        if (product > gain) product = gain;
    } else if (product < -gain) {
        product = -gain;
    }
    outData[index] = product;
}

void LQPrintClip(LQClip clip, const float* data) {
    LQ_ASSERT(data != NULL);

    printf("LQClip {\n");
    if ((int32_t)clip.length > 0) {
        for (int32_t i = clip.start; i < clip.start + (int32_t)clip.length; ++i) {
            printf(" %4d:  %4f\n", i, data[i]);
        }
    }
    printf("}\n");
    fflush(stdout);
}

typedef struct LQCubic {
    double a, b, c, d;
} LQCubic;

// The polynomial form of one coordinate of the Bézier curve p0 … p3.
static LQCubic CubicThrough(double p0, double p1, double p2, double p3) {
    LQCubic cubic;
    // c, b and a are computed in this order because each uses the ones before it; at t = 1 the
    // four add up to p3.
    cubic.c = 3.0 * (p1 - p0);
    cubic.b = 3.0 * (p2 - p1) - cubic.c;
    cubic.a = (p3 - p0) - cubic.c - cubic.b;
    cubic.d = p0;
    return cubic;
}

static double CubicAt(LQCubic cubic, double t) {
    return ((cubic.a * t + cubic.b) * t + cubic.c) * t + cubic.d;
}

void LQRepairClip(LQClip clip, float* data) {
    LQ_ASSERT(data != NULL);

    const int32_t n = (int32_t)clip.length;
    if (n <= 0) return;
    const int32_t s = clip.start;
    const int32_t e = s + n;

    const double before = data[s - 1];
    const double after = data[e];
    const double leftSlope = (before - data[s - 3]) / 2.0;
    const double rightSlope = (data[e + 2] - after) / 2.0;
    // A side whose signal grows away from zero towards the run offers its slope; otherwise it
    // offers 0.001, and the smaller offer shapes both ends.
    const double leftOffer = before * leftSlope > 0.0 ? fabs(leftSlope) : 0.001;
    const double rightOffer = after * rightSlope < 0.0 ? fabs(rightSlope) : 0.001;
    const double m = leftOffer < rightOffer ? leftOffer : rightOffer;

    double p1x, p1y, p2x, p2y;
    const double leftRoom = 1.0 - fabs(before);
    // A straight rise of m per sample over the run would pass full scale, so the control point
    // goes where it meets ±1: before 0.8, m 0.1 and n 4 leave a room of 0.2 and place it 2 samples
    // after s - 1.
    if (m > leftRoom / n) {
        p1x = s - 1 + leftRoom / m;
        p1y = copysign(1.0, before);
    } else {
        p1x = s - 1 + n;
        p1y = before + copysign(m * n, before);
    }
    const double rightRoom = 1.0 - fabs(after);
    if (m > rightRoom / n) {
        p2x = e - rightRoom / m;
        p2y = copysign(1.0, after);
    } else {
        p2x = s;
        p2y = after + copysign(m * n, after);
    }

    const LQCubic x = CubicThrough(s - 1, p1x, p2x, e);
    const LQCubic y = CubicThrough(before, p1y, p2y, after);
    for (int32_t i = s; i < e; ++i) {
        double low = 0.0;
        double high = 1.0;
        double t = 0.5;
        // The position along the curve is itself a cubic in t, so t is searched until that
        // position lies within a tenth of a sample of i.
        for (int step = 0; step < kMaximumBisectionSteps; ++step) {
            t = (low + high) / 2.0;
            const double position = CubicAt(x, t);
            if (fabs(position - i) <= 0.1) break;
            if (position > i) {
                high = t;
            } else {
                low = t;
            }
        }
        data[i] = (float)CubicAt(y, t);
    }
}
