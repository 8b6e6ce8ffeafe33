/*
 * Empties the Traktor and Rekordbox export queues on demand and merges their separate completions
 * into one answer.
 */
#include "HVXWaitingCueExports.h"

#include <memory>

#include "djexchange/HVXRekordboxQueue.h"
#include "djexchange/HVXTraktorQueue.h"

namespace HVXWaitingCueExports {

bool any() {
    return HVXDJ::HVXTraktorQueue::sharedQueue()->hasWaitingRequests() ||
           HVXDJ::HVXRekordboxQueue::sharedQueue()->hasWaitingRequests();
}

void exportNow(std::function<void(const QStringList&)> done) {
    struct Run {
        int pending = 0;
        QStringList undelivered;
        std::function<void(const QStringList&)> done;
    };
    // The counter, the reasons and the callback are shared with the completions, so they stay
    // alive after exportNow has returned.
    auto run = std::make_shared<Run>();
    run->done = std::move(done);
    const auto exportQueue = [run](std::shared_ptr<HVXDJ::HVXDJExportQueue> queue,
                                   const QString& program) {
        if (!queue->hasWaitingRequests()) return;
        ++run->pending;
        // The run's failure reaches the main thread before its completion does.
        queue->save([run, queue, program](bool, const HVXError&) {
            if (const auto& failure = queue->lastFailure())
                run->undelivered.append(failure->reason(program));
            // The last queue to finish answers for both: with two queues running, pending goes 2,
            // 1, 0 and done runs at 0.
            if (--run->pending == 0) run->done(run->undelivered);
        });
    };
    exportQueue(HVXDJ::HVXTraktorQueue::sharedQueue(), QStringLiteral("Traktor"));
    exportQueue(HVXDJ::HVXRekordboxQueue::sharedQueue(), QStringLiteral("Rekordbox"));
    // With both queues empty no completion will come, so the empty answer is given here.
    if (run->pending == 0) run->done({});
}

}  // namespace HVXWaitingCueExports
