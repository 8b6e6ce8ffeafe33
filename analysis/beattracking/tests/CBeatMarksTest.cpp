/*
 * Checks the growable store of beat marks and the onset store built on it, which can narrow its
 * view to strong marks. The tests fill a store through AddMark, PutBuffers or InsertMark and read
 * it back by index. They pin the neutral answers and error codes for bad indices, and the
 * assertions that end the process when an insert or flush falls outside the store.
 */
#include <gtest/gtest.h>

#include "analysis/beattracking/CBeatMarks.h"
#include "analysis/beattracking/COnsetMarks.h"
#include "analysis/beattracking/CTactusResult.h"

namespace {

void fill(CBeatMarks& marks, std::initializer_list<int> positions) {
    for (int p : positions) marks.AddMark(p, 1.0f);
}

// The second generate call is refused, and filling all 8192 slots must leave the buffer where it
// was. Mark 8193 forces growth, after which the older marks must still read back: index 8191 holds
// 81910.
TEST(CBeatMarks, GeneratedBufferTakesItsMarksThenGrows) {
    CBeatMarks marks;
    ASSERT_EQ(marks.GenerateInitialBuffers(8192), 0);
    EXPECT_EQ(marks.GenerateInitialBuffers(16), kTactusNotReady);
    stBeatInfoEntry* first = nullptr;
    EXPECT_EQ(marks.GetMarkBuffer(first), 8192);
    for (int i = 0; i < 8192; ++i) ASSERT_EQ(marks.AddMark(i * 10, 1.0f, 120.0f, 0.5f), 0);
    stBeatInfoEntry* same = nullptr;
    EXPECT_EQ(marks.GetMarkBuffer(same), 8192);
    EXPECT_EQ(same, first);
    ASSERT_EQ(marks.AddMark(81920, 2.0f), 0);
    EXPECT_GT(marks.GetCapacity(), 8192);
    EXPECT_EQ(marks.GetNumOfMarks(), 8193);
    EXPECT_EQ(marks.GetMark(8191), 81910);
    EXPECT_EQ(marks.GetLastMark(), 81920);
}

// Position 250 lies midway between 200 and 300 and goes to the later mark. Past the last mark the
// answer is -1, and so it is when the search starts at the last mark with 390, although 400 is
// only 10 away.
TEST(CBeatMarks, ClosestMarkSearch) {
    CBeatMarks marks;
    fill(marks, {100, 200, 300, 400});
    const struct {
        int start, position, expected;
    } rows[] = {{0, 260, 2},  {0, 250, 2}, {0, 390, 3},   {0, 450, -1},
                {3, 390, -1}, {0, 0, 0},   {-1, 100, -1}, {4, 100, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "start " << row.start << " position " << row.position);
        EXPECT_EQ(marks.GetClosestMarkIdx(row.start, row.position), row.expected);
    }
}

TEST(CBeatMarks, NeutralAnswersOutOfRange) {
    CBeatMarks marks;
    EXPECT_EQ(marks.GetLastMark(), -1);
    EXPECT_EQ(marks.GetDist(0), -1);
    fill(marks, {100, 250, 300});
    EXPECT_EQ(marks.GetDist(0), 150);
    // The last mark has no successor to measure to, so its distance is -1 as for a bad index.
    EXPECT_EQ(marks.GetDist(2), -1);
    EXPECT_EQ(marks.GetDist(-1), -1);
    EXPECT_EQ(marks.GetMark(3), -1);
    EXPECT_EQ(marks.GetMark(-1), -1);
    EXPECT_FLOAT_EQ(marks.GetTransitionEnergy(3), -1.0f);
    EXPECT_EQ(marks.SetTransitionEnergy(3, 1.0f), kTactusInvalidArgument);
    EXPECT_EQ(marks.SetTransitionEnergy(1, 7.0f), 0);
    EXPECT_FLOAT_EQ(marks.GetTransitionEnergy(1), 7.0f);
    marks.RemoveLastMark();
    EXPECT_EQ(marks.GetLastMark(), 250);
    marks.Reset();
    EXPECT_EQ(marks.GetNumOfMarks(), 0);
    EXPECT_EQ(marks.RemoveLastMark(), 0);
    EXPECT_EQ(marks.GetNumOfMarks(), 0);
}

TEST(CBeatMarks, PutBuffersKeepsCapacityAndReplacesCount) {
    stBeatInfoEntry entries[10];
    for (int i = 0; i < 10; ++i) entries[i] = {i * 100, 1.0f, 0.0f, 0.0f};
    CBeatMarks marks;
    ASSERT_EQ(marks.PutBuffers(entries, 10), 0);
    EXPECT_EQ(marks.GetCapacity(), 10);
    EXPECT_EQ(marks.GetNumOfMarks(), 10);
    ASSERT_EQ(marks.PutBuffers(entries + 5, 5), 0);
    EXPECT_EQ(marks.GetCapacity(), 10);
    EXPECT_EQ(marks.GetNumOfMarks(), 5);
    EXPECT_EQ(marks.GetMark(0), 500);
    // A rejected null source must leave the five marks already stored untouched.
    EXPECT_EQ(marks.PutBuffers(nullptr, 3), kTactusInvalidArgument);
    EXPECT_EQ(marks.GetNumOfMarks(), 5);
}

TEST(CBeatMarks, InsertAndFlush) {
    CBeatMarks marks;
    fill(marks, {500, 600});
    ASSERT_EQ(marks.InsertMark(0, 400, 1.0f, 120.0f, 0.9f), 0);
    // Index 3 equals the count at this point, so the insert appends.
    ASSERT_EQ(marks.InsertMark(3, 700, 1.0f, 120.0f, 0.9f), 0);
    const int expected[] = {400, 500, 600, 700};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(marks.GetMark(i), expected[i]);
    ASSERT_EQ(marks.FlushMarks(2), 0);
    EXPECT_EQ(marks.GetNumOfMarks(), 2);
    EXPECT_EQ(marks.GetMark(0), 600);
    EXPECT_EQ(marks.GetMark(1), 700);
}

TEST(CBeatMarksDeathTest, InsertOrFlushOutsideTheStoreAsserts) {
    CBeatMarks marks;
    fill(marks, {500});
    // With one mark stored, index 1 would still append; 2 is the first index out of range. Each
    // death statement runs in a child process, so the store here keeps its one mark.
    EXPECT_DEATH(marks.InsertMark(2, 1, 0.0f, 0.0f, 0.0f), "assertion failed");
    EXPECT_DEATH(marks.FlushMarks(2), "assertion failed");
    EXPECT_DEATH(marks.FlushMarks(-1), "assertion failed");
}

TEST(COnsetMarks, SelectionIsASnapshot) {
    COnsetMarks marks;
    marks.AddMark(100, 0.2f);
    marks.AddMark(200, 0.9f);
    marks.AddMark(300, 0.6f);
    ASSERT_EQ(marks.SetTransitionThreshold(0.5f), 0);
    // Energy 1.0 passes the threshold of 0.5, but the mark comes after the selection was made, so
    // the count stays at 2.
    marks.AddMark(400, 1.0f);
    EXPECT_EQ(marks.GetNumOfMarks(), 2);
    EXPECT_EQ(marks.GetMark(0), 200);
    EXPECT_EQ(marks.GetMark(1), 300);
    EXPECT_EQ(marks.GetMark(2), -1);
    // Operations other than the three overrides see every mark.
    EXPECT_EQ(marks.GetLastMark(), 400);
    EXPECT_EQ(marks.GetClosestMarkIdx(0, 390), 3);
}

}  // namespace
