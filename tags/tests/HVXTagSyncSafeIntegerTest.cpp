/*
 * Checks integers packed into bytes of seven bits each, both ways, against fixed byte rows.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "tags/HVXTagSyncSafeInteger.h"

TEST(HVXTagSyncSafeIntegerTest, FiveBytesCarryEveryValue) {
    struct Row {
        uint32_t value;
        std::array<uint8_t, 5> packed;
    };
    // The first byte takes bits 28 to 31 and repeats the top one above them: 0x80000000 starts
    // with 0x78, not 0x08. Reading back drops the repeated bits.
    const Row rows[] = {{0x80000000u, {0x78, 0x00, 0x00, 0x00, 0x00}},
                        {0x12345678u, {0x01, 0x11, 0x51, 0x2C, 0x78}},
                        {0xFFFFFFFFu, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F}},
                        {1500, {0x00, 0x00, 0x00, 0x0B, 0x5C}},
                        {0, {0, 0, 0, 0, 0}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        std::array<uint8_t, 5> buffer{};
        EXPECT_EQ(HVXTagSyncSafe5(row.value, buffer.data()), buffer.data());
        EXPECT_EQ(buffer, row.packed);
        EXPECT_EQ(HVXTagUnSyncSafe5(row.packed.data()), row.value);
    }
}

TEST(HVXTagSyncSafeIntegerTest, FourBytesCarryValuesBelowTwoToTheTwentyEight) {
    struct Row {
        uint32_t value;
        std::array<uint8_t, 4> packed;
    };
    // 0xCC0000 splits into 6 in bits 21 to 27 and 0x30 in bits 14 to 20, with zeros below.
    const Row rows[] = {{14, {0x00, 0x00, 0x00, 0x0E}},
                        {0xFFFFFF, {0x07, 0x7F, 0x7F, 0x7F}},
                        {0xCC0000, {0x06, 0x30, 0x00, 0x00}},
                        {0x0FFFFFFF, {0x7F, 0x7F, 0x7F, 0x7F}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        std::array<uint8_t, 4> buffer{};
        HVXTagSyncSafe4(row.value, buffer.data());
        EXPECT_EQ(buffer, row.packed);
        EXPECT_EQ(HVXTagUnSyncSafe4(row.packed.data()), row.value);
    }
    // A byte with its top bit set reads as a value no packed form holds.
    const uint8_t invalid[4] = {0x00, 0x00, 0x00, 0x80};
    // Merely joining the bytes would give 128, which passes for a valid value.
    EXPECT_GT(HVXTagUnSyncSafe4(invalid), HVXTagSyncSafe4ValueMax);
}
