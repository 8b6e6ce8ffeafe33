/*
 * Keeps closures that reverse changes in groups and moves finished groups between an undo and a
 * redo stack. Registrations land in the innermost open group, and closing the outermost one hands
 * it to pushStep, which picks the stack from the flags runStep sets. runStep opens a group of its
 * own, so whatever the actions register becomes one opposite step.
 */
#include "HVXUndoManager.h"

#include "HVXFoundationLog.h"

void HVXUndoManager::registerUndo(Action action) {
    if (!isUndoRegistrationEnabled() || !action) return;
    if (!m_openGroups.empty()) {
        m_openGroups.back().actions.push_back(std::move(action));
        return;
    }
    Group step;
    step.actions.push_back(std::move(action));
    pushStep(std::move(step));
}

void HVXUndoManager::setActionName(const QString& name) {
    if (!m_openGroups.empty()) {
        m_openGroups.front().name = name;
    } else if (!m_undoStack.empty()) {
        m_undoStack.back().name = name;
    }
}

void HVXUndoManager::beginUndoGrouping() { m_openGroups.emplace_back(); }

void HVXUndoManager::endUndoGrouping() {
    if (m_openGroups.empty()) {
        HVXLog(QStringLiteral("endUndoGrouping called without an open group"));
        return;
    }
    Group group = std::move(m_openGroups.back());
    m_openGroups.pop_back();
    if (m_openGroups.empty()) {
        // An empty outermost group never reaches pushStep, so it leaves the redo stack intact.
        if (!group.actions.empty()) pushStep(std::move(group));
        return;
    }
    Group& outer = m_openGroups.back();
    // Appending in order keeps the merged list chronological, so runStep's reverse walk also
    // undoes nested changes newest first.
    for (Action& action : group.actions) outer.actions.push_back(std::move(action));
    if (outer.name.isEmpty()) outer.name = group.name;
}

void HVXUndoManager::pushStep(Group group) {
    if (m_undoing) {
        m_redoStack.push_back(std::move(group));
        return;
    }
    // A redo must keep the remaining redo steps: after two undos, redoing one leaves the other
    // available.
    if (!m_redoing) m_redoStack.clear();
    m_undoStack.push_back(std::move(group));
}

void HVXUndoManager::runStep(std::vector<Group>& from, bool undoing) {
    if (m_openGroups.size() > 1) {
        HVXLog(QStringLiteral("undo or redo called with nested undo groups open"));
        return;
    }
    // Closing the group may push onto the undo stack or clear the redo stack, so from is tested
    // for emptiness only afterwards.
    if (m_openGroups.size() == 1) endUndoGrouping();
    if (from.empty()) return;
    Group step = std::move(from.back());
    from.pop_back();
    bool& flag = undoing ? m_undoing : m_redoing;
    flag = true;
    // The inverse actions form one step on the opposite stack, named like the step they undo.
    beginUndoGrouping();
    m_openGroups.back().name = step.name;
    for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it) (*it)();
    // The group has to close while the flag is still set, because pushStep reads it to choose the
    // stack.
    endUndoGrouping();
    flag = false;
}

void HVXUndoManager::undo() { runStep(m_undoStack, true); }

void HVXUndoManager::redo() { runStep(m_redoStack, false); }

QString HVXUndoManager::undoActionName() const {
    return m_undoStack.empty() ? QString() : m_undoStack.back().name;
}

QString HVXUndoManager::redoActionName() const {
    return m_redoStack.empty() ? QString() : m_redoStack.back().name;
}

void HVXUndoManager::enableUndoRegistration() {
    if (m_disabled == 0) {
        HVXLog(QStringLiteral("enableUndoRegistration called more often than disable"));
        return;
    }
    --m_disabled;
}

void HVXUndoManager::removeAllActions() {
    m_undoStack.clear();
    m_redoStack.clear();
    m_openGroups.clear();
    m_disabled = 0;
}
