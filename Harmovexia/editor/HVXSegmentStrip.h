#pragma once
/*
 * HVXSegmentStrip: the state and rules of a segment strip, without widgets. It holds the strip's
 * segments in display order and the selection, and answers hit tests over rectangles that its
 * owner computes.
 *
 * - setSegments stores a list and drops from the selection what left it.
 * - Clicks: Shift selects the range from the selection to the clicked segment, removing nothing;
 *   Ctrl toggles the clicked segment; both only when multiple selection is allowed (Shift first).
 *   Any other click makes the clicked segment the only one. The answer says whether the
 *   selection changed.
 * - Every change of one segment's selected state calls selectionChanged with that segment;
 *   replacing the whole selection calls it with none, meaning every segment.
 * - The hit test shifts every rectangle 6 points left, so the last 6 points of a segment belong
 *   to its right neighbour and a click up to 6 points left of the first segment hits it.
 */
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <functional>
#include <memory>
#include <set>

class HVXSegmentStrip {
public:
    using Segment = std::shared_ptr<QObject>;
    using Selection = std::set<Segment>;
    using RectForSegment = std::function<QRectF(const Segment&)>;

    static constexpr double kHitShift = 6.0;

    const QList<Segment>& segments() const { return m_segments; }
    void setSegments(QList<Segment> segments);
    qsizetype indexOf(const Segment& segment) const { return m_segments.indexOf(segment); }

    const Selection& selectedSegments() const { return m_selection; }
    bool isSelected(const Segment& segment) const { return m_selection.count(segment) > 0; }
    void setSelectedSegments(Selection selection);
    void addSelectedSegment(const Segment& segment);
    void removeSelectedSegment(const Segment& segment);
    void selectSegment(const Segment& segment, bool extendingSelection);
    void selectRangeUpToSegment(const Segment& segment);
    bool updateSelectionForClickedSegment(const Segment& segment, Qt::KeyboardModifiers modifiers);

    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    // Turning it off with two or more segments selected empties the selection.
    void setAllowsMultipleSelection(bool allows);

    Segment segmentAtLocation(const QPointF& location, const RectForSegment& rectForSegment) const;
    // The first segment whose visible rectangle is at least width wide, or none.
    Segment firstSegmentFitting(double width, const RectForSegment& visibleRectForSegment) const;

    std::function<void(const Segment& segment)> selectionChanged;

private:
    void announce(const Segment& segment) const;

    QList<Segment> m_segments;
    Selection m_selection;
    bool m_allowsMultipleSelection = true;
};
