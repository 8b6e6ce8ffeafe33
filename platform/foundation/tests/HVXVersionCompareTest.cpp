/*
 * Pins down version ordering, where the newer string sorts first, and the splitting of a version
 * into runs of digits, runs of letters and single separators. The last test uses the comparison as
 * a sort predicate.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/HVXVersionCompare.h"

TEST(HVXVersionCompareTest, OrdersNewerFirst) {
    struct Row {
        const char* newer;
        const char* older;
    };
    // Digit runs compare as numbers, so 10 beats 9. An extra ".0" makes a version newer, but a
    // letter suffix makes it older: "2.0" beats "2.0b1". A number also beats a letter in the same
    // place.
    const Row rows[] = {{"3.10.1", "3.9.2"}, {"3.4.0", "3.4"}, {"2.0", "2.0b1"}, {"1.0b", "1.0a"},
                        {"2.1", "2.a"},      {"10", "9"},      {"1", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.newer) + " vs " + row.older);
        // Ascending means the first argument is the newer one. The swapped call must give the
        // opposite answer.
        EXPECT_EQ(hvx_versionStringCompare(row.newer, row.older), HVXOrderedAscending);
        EXPECT_EQ(hvx_versionStringCompare(row.older, row.newer), HVXOrderedDescending);
    }
    EXPECT_EQ(hvx_versionStringCompare("1-2", "1.2"), HVXOrderedSame);
    EXPECT_EQ(hvx_versionStringCompare("", ""), HVXOrderedSame);
}

TEST(HVXVersionCompareTest, SplitsIntoRunsAndSeparators) {
    EXPECT_EQ(hvx_splitVersionString("3.10.1"), QStringList({"3", ".", "10", ".", "1"}));
    EXPECT_EQ(hvx_splitVersionString("2.0b1"), QStringList({"2", ".", "0", "b", "1"}));
    EXPECT_EQ(hvx_splitVersionString("1..2"), QStringList({"1", ".", ".", "2"}));
    EXPECT_TRUE(hvx_splitVersionString("").isEmpty());
    // Runs beyond 64 bits still compare by value.
    EXPECT_EQ(hvx_versionStringCompare("100000000000000000000", "99999999999999999999"),
              HVXOrderedAscending);
}

TEST(HVXVersionCompareTest, SortingPutsNewestFirst) {
    QStringList versions{"2.11.3", "3.10.1", "3.4.0"};
    std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) {
        // Equal versions return false here, as std::sort requires of its predicate.
        return hvx_versionStringCompare(a, b) == HVXOrderedAscending;
    });
    EXPECT_EQ(versions, QStringList({"3.10.1", "3.4.0", "2.11.3"}));
}
