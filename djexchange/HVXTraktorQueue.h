#pragma once
/*
 * HVXTraktorQueue: the export queue of the Traktor collection (see HVXDJExportQueue).
 *
 * A run is refused with HVXTagErrorDomain 1000 while Traktor runs; the requests then wait and a
 * timer run is tried again one interval later. An entry changed at or after its request (or
 * without a readable modification date) is skipped. Every cue that is not a grid marker is
 * replaced by the request's cue points, sorted and moved onto the entry's beats, as plain cues on
 * hot cues 0, 1, 2, ... A request that keeps existing cues leaves an entry that holds any cue
 * besides its grid markers as it is.
 */
#include <memory>

#include "HVXDJExportQueue.h"
#include "HVXTraktorDatabase.h"

namespace HVXDJ {

extern const QString HVXTraktorQueueProgressChangedNotification;

class HVXTraktorQueue : public HVXDJExportQueue {
    Q_OBJECT

public:
    static std::shared_ptr<HVXTraktorQueue> sharedQueue();

    // A null database is the shared one, taken on first use; a null clock the system's.
    explicit HVXTraktorQueue(std::shared_ptr<HVXTraktorDatabase> database = nullptr,
                             std::shared_ptr<HVXDJExportClock> clock = nullptr);
    ~HVXTraktorQueue() override;

    // Queues the cue points for the file; a null or empty path is logged and dropped.
    void setCuePoints(const HVXTagCuePointList& cuePoints, const QString& path,
                      HVXDJExistingCues existingCues = HVXDJExistingCues::Replace);
};

}  // namespace HVXDJ
