#pragma once
// The standard version comparator of the update framework: ascending when a is the older.
#include <QString>

#include "platform/foundation/HVXVersionCompare.h"

class HVXVersionComparator {
public:
    static const HVXVersionComparator& defaultComparator() {
        static const HVXVersionComparator comparator;
        return comparator;
    }

    HVXComparisonResult compareVersion(const QString& a, const QString& b) const {
        // The shared comparison orders the newer first.
        return hvx_versionStringCompare(b, a);
    }
};
