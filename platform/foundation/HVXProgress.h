#pragma once
/*
 * HVXProgress: the progress of a job, as a tree.
 *
 * - totalUnitCount and completedUnitCount are set by the job from any thread; the NOTIFY signals
 *   are emitted on that thread, after the change, outside any lock.
 * - addChild(child, pendingUnitCount) makes child worth pendingUnitCount units of this progress:
 *   while it runs its fraction counts towards fractionCompleted, and once it is complete
 *   (completed >= total > 0) the units are added to completedUnitCount and the child is let go.
 *   A child has at most one parent; children are attached explicitly, never implicitly.
 * - fractionCompleted = (completed + sum of running children's fraction x units) / total, 0 for
 *   a total of 0 or less.
 */
#include <QObject>
#include <memory>
#include <mutex>
#include <vector>

class HVXProgress : public QObject, public std::enable_shared_from_this<HVXProgress> {
    Q_OBJECT
    Q_PROPERTY(qint64 totalUnitCount READ totalUnitCount WRITE setTotalUnitCount NOTIFY
                   totalUnitCountChanged)
    Q_PROPERTY(qint64 completedUnitCount READ completedUnitCount WRITE setCompletedUnitCount NOTIFY
                   completedUnitCountChanged)
    Q_PROPERTY(double fractionCompleted READ fractionCompleted NOTIFY fractionCompletedChanged)
public:
    explicit HVXProgress(qint64 totalUnitCount = 0);
    ~HVXProgress() override;

    static std::shared_ptr<HVXProgress> progressWithTotalUnitCount(qint64 totalUnitCount);

    qint64 totalUnitCount() const;
    void setTotalUnitCount(qint64 count);
    qint64 completedUnitCount() const;
    void setCompletedUnitCount(qint64 count);
    double fractionCompleted() const;
    bool isFinished() const;

    // Refused (false) when child already has a parent, or is this progress or one of its
    // ancestors.
    bool addChild(const std::shared_ptr<HVXProgress>& child, qint64 pendingUnitCount);

signals:
    void totalUnitCountChanged();
    void completedUnitCountChanged();
    void fractionCompletedChanged();

private:
    struct Child {
        std::shared_ptr<HVXProgress> progress;
        qint64 units = 0;
    };

    // Tells observers, then the parent.
    void announce(bool totalChanged, bool completedChanged);
    // Folds the child in when it is complete, then announces.
    void childChanged(const HVXProgress* child);
    bool isAncestorOrSelf(const HVXProgress* other) const;

    mutable std::mutex m_lock;
    qint64 m_total = 0;
    qint64 m_completed = 0;
    std::vector<Child> m_children;
    std::weak_ptr<HVXProgress> m_parent;
};
