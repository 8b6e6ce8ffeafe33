#pragma once
/*
 * HVXUndoManager: undo and redo stacks of inverse actions.
 *
 * - registerUndo() records a closure that reverses a change just made. Registrations are
 *   collected in groups: explicitly between beginUndoGrouping() and endUndoGrouping() (groups
 *   nest; the outermost is the step), otherwise each registration is a step of its own. Empty
 *   groups leave nothing.
 * - undo() runs the newest undo step's actions newest first; what they register becomes a redo
 *   step. redo() runs the newest redo step the same way; what it registers becomes an undo step.
 *   A registration outside undo and redo clears the redo stack.
 * - undo() with the outermost group open closes it first; with nested groups open it is logged
 *   and does nothing.
 * - disableUndoRegistration()/enableUndoRegistration() nest; while disabled, registrations are
 *   dropped.
 * Main thread only, like the interface that drives it.
 */
#include <QString>
#include <functional>
#include <vector>

class HVXUndoManager {
public:
    using Action = std::function<void()>;

    void registerUndo(Action action);
    void setActionName(const QString& name);

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return int(m_openGroups.size()); }

    void undo();
    void redo();
    bool canUndo() const { return !m_undoStack.empty(); }
    bool canRedo() const { return !m_redoStack.empty(); }
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }
    QString undoActionName() const;
    QString redoActionName() const;

    void disableUndoRegistration() { ++m_disabled; }
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }

    void removeAllActions();

private:
    struct Group {
        std::vector<Action> actions;
        QString name;
    };

    // Where a finished step goes: the redo stack while undoing, else the undo stack.
    void pushStep(Group group);
    void runStep(std::vector<Group>& from, bool undoing);

    std::vector<Group> m_undoStack;
    std::vector<Group> m_redoStack;
    std::vector<Group> m_openGroups;
    int m_disabled = 0;
    bool m_undoing = false;
    bool m_redoing = false;
};
