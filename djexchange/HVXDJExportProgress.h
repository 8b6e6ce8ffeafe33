#pragma once
/*
 * The progress value of a DJ export queue. Readers use the stage alone; the queues leave the two
 * counts at 0.
 */
#include <QMetaType>
#include <QtGlobal>

namespace HVXDJ {

enum HVXDJExportStage : qint64 {
    HVXDJExportStageIdle = 0,      // no request waits and no work runs
    HVXDJExportStageWaiting = 1,   // requests wait and no work runs
    HVXDJExportStageLoading = 2,   // the collection file is being loaded again
    HVXDJExportStageUpdating = 3,  // the requests are being applied in memory
    HVXDJExportStageSaving = 4,    // the collection (and any split files) is being written
};

struct HVXDJExportProgress {
    qint64 stage = HVXDJExportStageIdle;
    quint64 done = 0;
    quint64 total = 0;

    bool operator==(const HVXDJExportProgress& other) const = default;
};

}  // namespace HVXDJ

Q_DECLARE_METATYPE(HVXDJ::HVXDJExportProgress)
