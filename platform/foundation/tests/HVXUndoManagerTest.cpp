/*
 * Drives HVXUndoManager through a small value whose setter registers the call that restores the
 * previous number, so undo and redo both pass through the same set(). One test walks single steps
 * back and forward; the other nests groups, switches registration off and undoes while a group is
 * still open.
 */
#include "platform/foundation/HVXUndoManager.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// A value whose setter registers its own inverse, as the editor's edits do.
struct HVXUndoableValue {
    HVXUndoManager& undoManager;
    double value = 0;
    void set(double newValue) {
        const double old = value;
        // Captures the old number before the assignment below replaces it. Run as an undo,
        // set(old) registers the number being left, which becomes the redo step. The lambda holds
        // a raw this, so the value must outlive any step that still runs.
        undoManager.registerUndo([this, old] { set(old); });
        value = newValue;
    }
};

}  // namespace

TEST(HVXUndoManager, UndoAndRedoRunStepsAndRegisterTheirInverses) {
    HVXUndoManager manager;
    HVXUndoableValue start{manager};
    start.set(1);
    start.set(2);
    manager.setActionName(QStringLiteral("Move"));
    EXPECT_EQ(manager.undoActionName(), QStringLiteral("Move"));
    manager.undo();
    EXPECT_EQ(start.value, 1);
    EXPECT_EQ(manager.redoActionName(), QStringLiteral("Move"));
    manager.redo();
    EXPECT_EQ(start.value, 2);
    manager.undo();
    manager.undo();
    EXPECT_EQ(start.value, 0);
    EXPECT_FALSE(manager.canUndo());
    manager.redo();
    EXPECT_EQ(start.value, 1);
    start.set(5);
    EXPECT_FALSE(manager.canRedo()) << "a new change clears redo";
}

TEST(HVXUndoManager, GroupsUndoAsOneStepAndDisabledRegistrationLeavesNothing) {
    HVXUndoManager manager;
    HVXUndoableValue start{manager};
    manager.beginUndoGrouping();
    for (double t : {1.0, 2.0, 3.0}) {
        manager.beginUndoGrouping();
        start.set(t);
        manager.endUndoGrouping();
    }
    manager.endUndoGrouping();
    manager.beginUndoGrouping();
    manager.endUndoGrouping();
    // The drag registered 0, 1 and 2; running them newest first passes through 2 and 1 and ends at
    // 0. Oldest first would end at 2.
    manager.undo();
    EXPECT_EQ(start.value, 0) << "one drag is one step; the empty group left nothing";
    EXPECT_FALSE(manager.canUndo());
    manager.redo();
    EXPECT_EQ(start.value, 3);

    manager.disableUndoRegistration();
    start.set(8);
    manager.enableUndoRegistration();
    manager.undo();
    EXPECT_EQ(start.value, 0) << "the disabled change left no step";

    manager.beginUndoGrouping();
    start.set(4);
    manager.undo();
    EXPECT_EQ(manager.groupingLevel(), 0);
    EXPECT_EQ(start.value, 0) << "undo closes the open outer group first";
}
