/*
 * Checks how HVXProgress adds up a tree of progress objects: a child's fraction is scaled by the
 * units its parent gave it, and those units join the parent's completed count once the child is
 * complete.
 */
#include <QSignalSpy>

#include "platform/foundation/HVXProgress.h"
#include "tests/support/HVXTestSupport.h"

TEST(HVXProgress, ChildrenCountByTheirWeightAndFoldInWhenComplete) {
    auto parent = HVXProgress::progressWithTotalUnitCount(4);
    auto heavy = HVXProgress::progressWithTotalUnitCount(10);
    auto light = HVXProgress::progressWithTotalUnitCount(2);
    ASSERT_TRUE(parent->addChild(heavy, 3));
    ASSERT_TRUE(parent->addChild(light, 1));
    QSignalSpy completed(parent.get(), &HVXProgress::completedUnitCountChanged);

    heavy->setCompletedUnitCount(5);
    // Heavy is half done and weighs 3 units, so it adds 1.5 of the parent's 4.
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 1.5 / 4);
    EXPECT_EQ(parent->completedUnitCount(), 0);

    light->setCompletedUnitCount(2);
    EXPECT_EQ(parent->completedUnitCount(), 1);
    // Light's whole unit plus heavy's 1.5 gives 2.5.
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 2.5 / 4);
    heavy->setCompletedUnitCount(10);
    EXPECT_EQ(parent->completedUnitCount(), 4);
    EXPECT_TRUE(parent->isFinished());
    // One signal for each child that completed; heavy's halfway step moved the fraction but not
    // the count.
    EXPECT_EQ(completed.count(), 2);
}

TEST(HVXProgress, RefusesCyclesAndSecondParentsAndHandlesEmptyTotals) {
    auto root = HVXProgress::progressWithTotalUnitCount(0);
    auto child = HVXProgress::progressWithTotalUnitCount(1);
    // A total of zero reads as no progress instead of dividing by zero.
    EXPECT_DOUBLE_EQ(root->fractionCompleted(), 0.0);
    EXPECT_FALSE(root->addChild(root, 1));
    ASSERT_TRUE(root->addChild(child, 1));
    EXPECT_FALSE(child->addChild(root, 1));
    EXPECT_FALSE(HVXProgress::progressWithTotalUnitCount(1)->addChild(child, 1));

    auto finished = HVXProgress::progressWithTotalUnitCount(1);
    finished->setCompletedUnitCount(1);
    // Makes room for the weights of both children, 1 and 2.
    root->setTotalUnitCount(3);
    ASSERT_TRUE(root->addChild(finished, 2));
    EXPECT_EQ(root->completedUnitCount(), 2) << "a complete child counts at once";
}
