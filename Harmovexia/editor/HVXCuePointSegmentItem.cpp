/*
 * Passes the segment observer's change signals on as the item's own; values are read from the
 * segment at each call and not cached.
 */
#include "HVXCuePointSegmentItem.h"

// The observer is built from the member because the argument has been moved from, so m_segment
// must stay declared before m_observer.
HVXCuePointSegmentItem::HVXCuePointSegmentItem(CuePointSegment segment)
    : m_segment(std::move(segment)), m_observer(m_segment) {
    connect(&m_observer, &CuePointSegmentObserver::startTimeChanged, this,
            &HVXCuePointSegmentItem::startTimeChanged);
    connect(&m_observer, &CuePointSegmentObserver::endTimeChanged, this,
            &HVXCuePointSegmentItem::endTimeChanged);
    connect(&m_observer, &CuePointSegmentObserver::nameChanged, this,
            &HVXCuePointSegmentItem::nameChanged);
}
