/*
 * Holds the running frame sums to the exact bits of a plain in-order summation. Song samples go
 * through a buffer that is refilled in pieces, read in overlapping frames and shifted to its
 * front, with Sum and Drop called in step with it. The sample generators cover the value ranges
 * where rounding, signed zeros, overflow or non-finite numbers could make a shortcut differ.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "analysis/beattracking/CFrameSums.h"

namespace {

constexpr int kFrame = 2048;
constexpr int kHop = 256;

// Floating-point addition depends on its order, so this left-to-right loop in double is the
// definition of the right result, not just an approximation.
double sumInOrder(const float* x, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += x[i];
    return sum;
}

// Every frame of a buffer that is filled, summed and emptied from its front as the onset tracker
// does, against the samples added one by one: the same bits.
TEST(CFrameSums, FramesSumAsTheirSamplesAddedInOrder) {
    const struct {
        const char* name;
        float (*sample)(std::mt19937&, int);
    } rows[] = {
        {"close exponents, sums exact",
         [](std::mt19937& r, int) { return std::uniform_real_distribution<float>(-1, 1)(r); }},
        {"a tiny sample in every hop: summed in order",
         [](std::mt19937& r, int i) {
             // The low bits of 3e-12 reach down to about 2^-62, so next to a sum above 1 they need
             // more than the 53 bits of a double and the order of addition shows. One in 300 puts
             // at least six into each frame.
             return i % 300 == 7 ? 3e-12f : std::uniform_real_distribution<float>(-1, 1)(r);
         }},
        {"zeros, signed zeros and subnormals",
         [](std::mt19937& r, int i) {
             const float pick[] = {0.0f, -0.0f, 1e-45f, -3e-44f, 0.0f};
             return i % 9 == 0 ? std::uniform_real_distribution<float>(-1e-40f, 1e-40f)(r)
                               : pick[i % 5];
         }},
        {"an infinity or NaN now and then",
         [](std::mt19937& r, int i) {
             // Index 4999 gives minus infinity and 9999 gives NaN. They lie 5000 apart, more than
             // a frame, so finite frames follow each one and must not inherit it.
             if (i % 5000 == 4999)
                 return i % 10000 == 9999 ? std::nanf("") : -std::numeric_limits<float>::infinity();
             return std::uniform_real_distribution<float>(-0.5f, 0.5f)(r);
         }},
        {"large values at the edge of exactness",
         [](std::mt19937& r, int) {
             // Up to 2048 values of 2^118 add up to 2^129, beyond the range of float but not of
             // double.
             return std::ldexp(static_cast<float>(std::uniform_int_distribution<int>(-1, 1)(r)),
                               std::uniform_int_distribution<int>(100, 118)(r));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::mt19937 random(11);
        std::vector<float> song(40000);
        for (size_t i = 0; i < song.size(); ++i) song[i] = row.sample(random, static_cast<int>(i));

        // Less than one frame is left after each round, so at most 2047 + 1000 samples are in the
        // buffer at once.
        const int capacity = kFrame + 4096;
        std::vector<float> buffer(capacity);
        CFrameSums sums(kFrame, kHop, capacity);
        int fill = 0;
        size_t read = 0;
        size_t frameStart = 0;
        while (read < song.size()) {
            const int piece = static_cast<int>(std::min<size_t>(1000, song.size() - read));
            std::copy_n(song.begin() + read, piece, buffer.begin() + fill);
            fill += piece;
            read += piece;
            int start = 0;
            // Frames start at multiples of the hop. After three pieces the fill is 3000, so starts
            // 0, 256, 512 and 768 are summed and 1976 samples remain.
            for (; fill - start >= kFrame; start += kHop, frameStart += kHop) {
                const double expected = sumInOrder(song.data() + frameStart, kFrame);
                const double actual = sums.Sum(buffer.data(), start);
                // Comparing bits tells -0.0 from 0.0 and lets a NaN match the same NaN, which ==
                // would do in neither case.
                ASSERT_EQ(std::bit_cast<uint64_t>(actual), std::bit_cast<uint64_t>(expected))
                    << "frame at " << frameStart;
            }
            std::copy(buffer.begin() + start, buffer.begin() + fill, buffer.begin());
            fill -= start;
            // Drop must get the same count as the shift above, or later starts would refer to
            // other samples than the buffer holds.
            sums.Drop(start);
        }
    }
}

}  // namespace
