/*
 * Compares cue points, and shared lists of them, by value once identity has not settled the
 * question.
 */
#include "HVXTagCuePoint.h"

#include <cmath>

bool HVXTagCuePoint::operator==(const HVXTagCuePoint& other) const {
    if (this == &other) {
        return true;
    }
    // Times less than 0.001 apart match, so 1.0 equals 1.0005; a NaN difference counts as unequal.
    if (!(std::fabs(m_time - other.m_time) < 0.001)) {
        return false;
    }
    if (m_name.isNull() || other.m_name.isNull()) {
        return m_name.isNull() && other.m_name.isNull();
    }
    return m_name == other.m_name;
}

bool HVXTagCuePointListsEqual(const HVXTagCuePointList& a, const HVXTagCuePointList& b) {
    if (a == b) {
        return true;
    }
    if (!a || !b) {
        return false;
    }
    return *a == *b;
}
