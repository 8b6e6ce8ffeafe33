/*
 * Each node holds its own counts, its running children and a weak link to its parent. A change is
 * made under the node's lock, then announce() signals it and passes it up parent by parent, where
 * finished children are folded into the count. When two locks are held together, the parent's is
 * taken before the child's, and upward calls are made with no lock held; reversing this could
 * deadlock.
 */
#include "HVXProgress.h"

#include <algorithm>

HVXProgress::HVXProgress(qint64 totalUnitCount) : m_total(totalUnitCount) {}

HVXProgress::~HVXProgress() = default;

std::shared_ptr<HVXProgress> HVXProgress::progressWithTotalUnitCount(qint64 totalUnitCount) {
    return std::make_shared<HVXProgress>(totalUnitCount);
}

qint64 HVXProgress::totalUnitCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_total;
}

void HVXProgress::setTotalUnitCount(qint64 count) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_total == count) return;
        m_total = count;
    }
    // Lowering the total can finish this progress too, for example from 5 to 3 with 3 units
    // completed, and the parent then folds it in.
    announce(true, false);
}

qint64 HVXProgress::completedUnitCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_completed;
}

void HVXProgress::setCompletedUnitCount(qint64 count) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_completed == count) return;
        m_completed = count;
    }
    announce(false, true);
}

double HVXProgress::fractionCompleted() const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_total <= 0) return 0.0;
    double done = double(m_completed);
    // With total 10, completed 4 and a child of 5 units at one half, the result is (4 + 2.5) / 10
    // = 0.65. Only the children's fractions are clamped, so a completed count above the total
    // gives more than 1.
    for (const Child& child : m_children) {
        done += std::clamp(child.progress->fractionCompleted(), 0.0, 1.0) * double(child.units);
    }
    return done / double(m_total);
}

bool HVXProgress::isFinished() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_total > 0 && m_completed >= m_total;
}

bool HVXProgress::addChild(const std::shared_ptr<HVXProgress>& child, qint64 pendingUnitCount) {
    // A cycle would make fractionCompleted() lock the same mutex twice.
    if (!child || isAncestorOrSelf(child.get())) return false;
    {
        std::lock_guard<std::mutex> childGuard(child->m_lock);
        if (!child->m_parent.expired()) return false;
        // The link works only if this progress is owned by a shared_ptr; otherwise it is empty and
        // the child's changes do not reach it.
        child->m_parent = weak_from_this();
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_children.push_back(Child{child, pendingUnitCount});
    }
    // A child that is already complete, or that changed before it was in m_children, is caught up
    // with here.
    childChanged(child.get());
    return true;
}

bool HVXProgress::isAncestorOrSelf(const HVXProgress* other) const {
    if (other == this) return true;
    std::shared_ptr<HVXProgress> node;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        node = m_parent.lock();
    }
    // Only one node is locked at a time, and the shared_ptr keeps it alive while its parent is
    // looked up.
    while (node) {
        if (node.get() == other) return true;
        std::shared_ptr<HVXProgress> next;
        {
            std::lock_guard<std::mutex> guard(node->m_lock);
            next = node->m_parent.lock();
        }
        node = std::move(next);
    }
    return false;
}

void HVXProgress::childChanged(const HVXProgress* child) {
    bool folded = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = std::find_if(m_children.begin(), m_children.end(),
                                     [&](const Child& c) { return c.progress.get() == child; });
        if (it != m_children.end() && it->progress->isFinished()) {
            // The units replace the child's full fraction in the sum, so folding does not make
            // fractionCompleted jump.
            m_completed += it->units;
            m_children.erase(it);
            folded = true;
        }
    }
    announce(false, folded);
}

void HVXProgress::announce(bool totalChanged, bool completedChanged) {
    if (totalChanged) emit totalUnitCountChanged();
    if (completedChanged) emit completedUnitCountChanged();
    emit fractionCompletedChanged();
    std::shared_ptr<HVXProgress> parent;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        parent = m_parent.lock();
    }
    if (parent) parent->childChanged(this);
}
