/*
 * Checks sample conversion between PCM layouts by comparing exact output values. The helpers build
 * a layout and size the output buffer from it, so a test supplies only samples and two formats.
 * The expected numbers fix the scaling, the clamping, the byte order and the way channels are
 * spread, mixed or dropped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/beatgrid/ConvertAudio.h"

using HVX::ConvertAudio;
using HVX::PcmFormat;

namespace {

PcmFormat format(int channels, int bits, bool isFloat = false) {
    return PcmFormat{44100, channels, bits, isFloat, 0};
}

template <class T>
std::vector<T> convert(const void* src, const PcmFormat& from, const PcmFormat& to, int frames,
                       bool* ok = nullptr) {
    // The buffer starts zeroed and is sized in bytes first, so uint8_t can hold a target of
    // whatever sample width, 24-bit included.
    std::vector<T> out(static_cast<size_t>(frames * to.BytesPerFrame()) / sizeof(T));
    const bool result = ConvertAudio(src, from, out.data(), to, frames);
    if (ok) *ok = result;
    return out;
}

}  // namespace

TEST(ConvertAudioTest, SixteenBitEdgeValues) {
    const int16_t stereo[] = {-32768, 32767};
    EXPECT_EQ(convert<int16_t>(stereo, format(2, 16), format(2, 16), 1),
              (std::vector<int16_t>{-32768, 32767}));  // identical layouts: a byte copy
    // Once the layouts differ, samples are scaled by 32767 and clamped: -32768 / 32767 is just
    // below -1, so it comes back as -32767. Mono is copied to both channels.
    const int16_t mono[] = {-32768, 100};
    EXPECT_EQ(convert<int16_t>(mono, format(1, 16), format(2, 16), 2),
              (std::vector<int16_t>{-32767, -32767, 100, 100}));
    // Stereo to mono averages: (0.5 - 0.25) / 2 = 0.125, and 0.125 × 32767 = 4095.875 rounds to
    // 4096.
    const float floats[] = {0.5f, -0.25f};
    EXPECT_EQ(convert<int16_t>(floats, format(2, 32, true), format(1, 16), 1),
              (std::vector<int16_t>{4096}));
}

TEST(ConvertAudioTest, EightBitClampsAndCentres) {
    const float floats[] = {1.5f, -1.5f, 0.0f};
    EXPECT_EQ(convert<uint8_t>(floats, format(1, 32, true), format(1, 8), 3),
              (std::vector<uint8_t>{255, 1, 128}));
    // Eight-bit samples are unsigned around 128 with a scale of 127. A float target is not
    // clamped, so byte 0 gives slightly less than -1.
    const uint8_t bytes[] = {0, 128, 255};
    const auto back = convert<double>(bytes, format(1, 8), format(1, 64, true), 3);
    EXPECT_DOUBLE_EQ(back[0], -128 / 127.0);
    EXPECT_DOUBLE_EQ(back[1], 0);
    EXPECT_DOUBLE_EQ(back[2], 1);
}

TEST(ConvertAudioTest, TwentyFourBitIsThreeLittleEndianBytes) {
    const uint8_t samples[] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
    const auto floats = convert<float>(samples, format(1, 24), format(1, 32, true), 2);
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_FLOAT_EQ(floats[1], static_cast<float>(-8388608 / 8388607.0));
    const float in[] = {0.5f, -1.0f};
    const auto bytes = convert<uint8_t>(in, format(1, 32, true), format(1, 24), 2);
    // round(0.5 × 8388607) = 4194304 = 0x400000; −8388607 = 0x800001.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x00, 0x40, 0x01, 0x00, 0x80}));
}

TEST(ConvertAudioTest, ChannelMapping) {
    const int32_t six[] = {2147483647, -2147483647, 0, 1, 2, 3};
    EXPECT_EQ(convert<int16_t>(six, format(6, 32), format(2, 16), 1),
              (std::vector<int16_t>{32767, -32767}));
    // Extra target channels get silence, which is 128 in unsigned 8-bit, not 0.
    const int16_t stereo[] = {32767, -32767};
    EXPECT_EQ(convert<uint8_t>(stereo, format(2, 16), format(4, 8), 1),
              (std::vector<uint8_t>{255, 1, 128, 128}));
}

TEST(ConvertAudioTest, UnsupportedTypesAndCounts) {
    // Identical layouts succeed even at 12 bits, because a plain byte copy needs no knowledge of
    // the sample type.
    struct Row {
        const char* name;
        PcmFormat from;
        PcmFormat to;
        bool expected;
    } rows[] = {
        {"12-bit source", format(2, 12), format(2, 16), false},
        {"12-bit target", format(2, 16), format(2, 12), false},
        {"16-bit float", format(2, 16, true), format(2, 32, true), false},
        {"identical 12-bit", format(2, 12), format(2, 12), true},
        {"no channels", format(0, 16), format(2, 16), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> src(64, 0x11);
        std::vector<uint8_t> dst(64, 0xAB);
        EXPECT_EQ(ConvertAudio(src.data(), row.from, dst.data(), row.to, 4), row.expected);
        // A refused conversion must leave the target bytes untouched.
        if (!row.expected) {
            EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xAB));
        }
    }
    std::vector<uint8_t> dst(8, 0xAB);
    const int16_t src[4] = {};
    EXPECT_TRUE(ConvertAudio(src, format(2, 16), dst.data(), format(1, 8), 0));
    EXPECT_EQ(dst, std::vector<uint8_t>(8, 0xAB));
}

TEST(ConvertAudioTest, EveryPairRoundTripsThroughFloat) {
    const int bits[] = {8, 16, 24, 32};
    for (int from : bits) {
        for (int to : bits) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            const double values[] = {0.0, 0.5, -0.5, 1.0, -1.0};
            auto source = convert<uint8_t>(values, format(1, 64, true), format(1, from), 5);
            auto target = convert<uint8_t>(source.data(), format(1, from), format(2, to), 5);
            auto back = convert<double>(target.data(), format(2, to), format(2, 64, true), 5);
            // The tolerance is two steps of the narrower integer width, leaving room for rounding
            // in both integer conversions. For 8 bits a step is 1/127, so the tolerance is 2/127,
            // about 0.016.
            const double step = 2.0 / (std::ldexp(1.0, std::min(from, to) - 1) - 1);
            for (int i = 0; i < 5; ++i) {
                EXPECT_NEAR(back[2 * i], values[i], step) << i;
                EXPECT_EQ(back[2 * i], back[2 * i + 1]) << i;
            }
        }
    }
}
