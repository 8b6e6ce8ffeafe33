#pragma once
/*
 * HVXWaitingCueExports: the cue points the DJ collections' export queues hold for their next run,
 * as the quit sees them. Main thread.
 */
#include <QStringList>
#include <functional>

namespace HVXWaitingCueExports {

// Any export queue holds cue points.
bool any();
// Runs every queue that holds cue points now; done gets why each collection that did not take
// them did not, one line each (empty: all delivered).
void exportNow(std::function<void(const QStringList&)> done);

}  // namespace HVXWaitingCueExports
