/*
 * Keeps the selection of a strip consistent with its list of segments and reports each change
 * through one callback. Clicks are turned into calls of the add, remove and replace methods, which
 * change the set first and announce afterwards, so a listener that asks for the state sees the new
 * one. The selection is ordered by pointer and not by place in the strip, so range selection looks
 * positions up in the list.
 */
#include "HVXSegmentStrip.h"

#include <algorithm>

void HVXSegmentStrip::setSegments(QList<Segment> segments) {
    m_segments = std::move(segments);
    for (auto it = m_selection.begin(); it != m_selection.end();) {
        if (m_segments.contains(*it)) {
            ++it;
        } else {
            // The copy keeps the segment alive for the announcement, as the set may hold the last
            // reference. The callback must not alter the selection here, because the loop holds an
            // iterator into it.
            const Segment gone = *it;
            it = m_selection.erase(it);
            announce(gone);
        }
    }
}

void HVXSegmentStrip::setSelectedSegments(Selection selection) {
    if (selection == m_selection) return;
    m_selection = std::move(selection);
    announce(nullptr);
}

void HVXSegmentStrip::addSelectedSegment(const Segment& segment) {
    if (segment && m_selection.insert(segment).second) announce(segment);
}

void HVXSegmentStrip::removeSelectedSegment(const Segment& segment) {
    if (segment && m_selection.erase(segment) > 0) announce(segment);
}

void HVXSegmentStrip::selectSegment(const Segment& segment, bool extendingSelection) {
    if (!segment || isSelected(segment)) return;
    if (!(extendingSelection && m_allowsMultipleSelection)) {
        // Empties the set before announcing, so listeners already see the old segments as
        // unselected.
        const Selection previous = std::exchange(m_selection, {});
        for (const Segment& unselected : previous) announce(unselected);
    }
    addSelectedSegment(segment);
}

void HVXSegmentStrip::selectRangeUpToSegment(const Segment& segment) {
    qsizetype first = -1;
    qsizetype last = -1;
    // The set has no display order, so each member is looked up to find the outermost positions.
    for (const Segment& selected : m_selection) {
        const qsizetype index = indexOf(selected);
        if (index < 0) continue;
        first = first < 0 ? index : std::min(first, index);
        last = std::max(last, index);
    }
    const qsizetype clicked = indexOf(segment);
    if (first < 0 || clicked < 0) {
        addSelectedSegment(segment);
        return;
    }
    // With positions 2 and 4 selected, a click on 1 adds 1 to 2, a click on 6 adds 4 to 6, and a
    // click on 3 fills 2 to 4. Segments already selected are not announced again.
    const qsizetype from = clicked < first ? clicked : clicked > last ? last : first;
    const qsizetype to = clicked < first ? first : clicked > last ? clicked : last;
    for (qsizetype index = from; index <= to; ++index) addSelectedSegment(m_segments.at(index));
}

bool HVXSegmentStrip::updateSelectionForClickedSegment(const Segment& segment,
                                                       Qt::KeyboardModifiers modifiers) {
    if (!segment) return false;
    const Selection before = m_selection;
    if (modifiers.testFlag(Qt::ShiftModifier) && m_allowsMultipleSelection) {
        selectRangeUpToSegment(segment);
    } else if (modifiers.testFlag(Qt::ControlModifier) && m_allowsMultipleSelection) {
        if (isSelected(segment)) {
            removeSelectedSegment(segment);
        } else {
            addSelectedSegment(segment);
        }
    } else {
        setSelectedSegments({segment});
    }
    return m_selection != before;
}

void HVXSegmentStrip::setAllowsMultipleSelection(bool allows) {
    if (allows == m_allowsMultipleSelection) return;
    m_allowsMultipleSelection = allows;
    if (m_selection.size() >= 2) setSelectedSegments({});
}

HVXSegmentStrip::Segment HVXSegmentStrip::segmentAtLocation(
    const QPointF& location, const RectForSegment& rectForSegment) const {
    for (const Segment& segment : m_segments) {
        // A segment drawn from 100 to 200 is hit from 94 up to but not including 194; x 194 goes
        // to the neighbour that starts at 200. The half-open test keeps a shared edge from
        // matching both.
        const QRectF rect = rectForSegment(segment).translated(-kHitShift, 0.0);
        if (location.x() >= rect.left() && location.x() < rect.right() &&
            location.y() >= rect.top() && location.y() < rect.bottom()) {
            return segment;
        }
    }
    return nullptr;
}

HVXSegmentStrip::Segment HVXSegmentStrip::firstSegmentFitting(
    double width, const RectForSegment& visibleRectForSegment) const {
    for (const Segment& segment : m_segments) {
        if (visibleRectForSegment(segment).width() >= width) return segment;
    }
    return nullptr;
}

void HVXSegmentStrip::announce(const Segment& segment) const {
    if (selectionChanged) selectionChanged(segment);
}
