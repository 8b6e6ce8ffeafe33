#pragma once
// Helpers of the export-queue tests: a clock that tests move by hand, request cue lists, and
// waiting for a queue's serial queue and the main thread's posted work to run out.
#include <QCoreApplication>
#include <QDateTime>
#include <mutex>
#include <optional>

#include "HVXDJCollectionTestSupport.h"
#include "djexchange/HVXDJExportQueue.h"

class HVXManualExportClock : public HVXDJ::HVXDJExportClock {
public:
    explicit HVXManualExportClock(QDateTime now) : m_now(std::move(now)) {}
    QDateTime now() const override {
        std::lock_guard lock(m_lock);
        return m_now;
    }
    void advance(qint64 seconds) {
        {
            std::lock_guard lock(m_lock);
            m_now = m_now.addSecs(seconds);
        }
        emit timeChanged();
    }

private:
    mutable std::mutex m_lock;
    QDateTime m_now;
};

// Runs the serial queue and the main thread's posted events until both are quiet.
inline void settle(HVXDJ::HVXDJExportQueue& queue) {
    for (int round = 0; round < 4; ++round) {
        queue.processingQueue().sync([] {});
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

inline HVXTagCuePointList cues(QList<HVXTagCuePoint> list) {
    return HVXMakeCuePointList(std::move(list));
}

struct HVXExportOutcome {
    bool success = false;
    HVXError error;
};

// The completion's outcome once the operation has run.
template <typename Operation>
std::optional<HVXExportOutcome> runAndWait(HVXDJ::HVXDJExportQueue& queue, Operation operation) {
    std::optional<HVXExportOutcome> outcome;
    operation([&outcome](bool success, const HVXError& error) {
        outcome = HVXExportOutcome{success, error};
    });
    settle(queue);
    return outcome;
}
