/*
 * Default clock: follows the system time and never emits timeChanged() itself.
 */
#include "HVXDJExportClock.h"

namespace HVXDJ {

HVXDJExportClock::~HVXDJExportClock() = default;

QDateTime HVXDJExportClock::now() const { return QDateTime::currentDateTimeUtc(); }

}  // namespace HVXDJ
