#pragma once
/*
 * HVXDJExportQueue: the design the Traktor and Rekordbox export queues share. Requests (cue points
 * for one audio file) are filed per path, a later request replacing an earlier one, and applied to
 * the collection in one batch, when a one-shot 180 s timer runs out or when save() is called, so
 * the collection file is written once per batch.
 *
 * Threads:
 * - Filing requests, reload(), save(), cancel() and the export run execute on the queue's own
 *   serial dispatch queue; the item map, the stage and the collection's changes stay there.
 * - The main thread owns progress() (a property with a change signal), posts the progress
 *   notification through the when-idle queue (coalesced per name and queue), runs every
 *   completion and hosts the timer. The timer reads the queue's clock.
 * - The object lives on the main thread whichever thread makes it. Destroying it finishes the
 *   work already due on the serial queue; completions not yet delivered are dropped.
 *
 * The export run reloads a collection that is not loaded or changed on disk; when a collection
 * file exists but cannot be read, the requests wait and the run reports the load error. They are
 * dropped only when there is no collection file at all.
 *
 * A run with requests that does not deliver them (refused, no collection file, unreadable,
 * unwritable) leaves lastFailure() for the user, until a run delivers, cancel() drops the
 * requests, or (for a file that could not be read or written) reload() reads the collection anew;
 * its changes are told like the progress's, through the notification.
 */
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "HVXDJExistingCues.h"
#include "HVXDJExportClock.h"
#include "HVXDJExportFailure.h"
#include "HVXDJExportProgress.h"
#include "djexchange/HVXTagCuePoint.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXError.h"

class QTimer;

namespace HVXDJ {

// Called on the main thread with the outcome; the error is null on success.
using HVXDJExportCompletion = std::function<void(bool success, const HVXError& error)>;

// A waiting request. The Traktor queue leaves the two flags unset.
struct HVXDJExportQueueItem {
    QList<HVXTagCuePoint> cuePoints;
    QDateTime modificationDate;
    bool writeHotCues = false;
    bool writeMemoryCues = false;
    HVXDJExistingCues existingCues = HVXDJExistingCues::Replace;
};
using HVXTraktorQueueItem = HVXDJExportQueueItem;
using HVXRekordboxQueueItem = HVXDJExportQueueItem;

// What a queue needs of its program's collection. Called on the processing queue only.
class HVXDJExportCollection {
public:
    virtual ~HVXDJExportCollection() = default;

    // May the collection file be written now (another program may hold it).
    virtual bool canExport(HVXError* error) = 0;
    virtual bool isLoaded() = 0;
    virtual bool needsReloading() = 0;
    // The configured collection file, empty when none is.
    virtual QString filePath() = 0;
    // A collection file exists at the configured location, readable or not.
    bool fileExists();
    virtual bool reload(HVXError* error) = 0;
    // "traktor" or "rekordbox", for the log.
    virtual QString programName() const = 0;
    virtual void beginUpdate() {}
    // Applies one request; true when the collection must be written.
    virtual bool apply(const QString& path, const HVXDJExportQueueItem& item) = 0;
    virtual bool save(HVXError* error) = 0;
    // After every run that consumed the requests, whether the collection was written or not.
    virtual void didExport() {}
};

class HVXDJExportQueue : public QObject {
    Q_OBJECT
    Q_PROPERTY(HVXDJ::HVXDJExportProgress progress READ progress NOTIFY progressChanged)

public:
    static constexpr std::chrono::seconds kProcessTimerInterval{180};

    ~HVXDJExportQueue() override;

    // Loads the collection again when it changed on disk (or was never read although its file
    // exists); a reload that is not needed reports success.
    void reload(HVXDJExportCompletion completion = nullptr);
    // Runs the export now. The pending timer is left alone.
    void save(HVXDJExportCompletion completion = nullptr);
    // Drops every waiting request and stops the timer; work already running finishes first.
    void cancel();

    // Main thread.
    HVXDJExportProgress progress() const { return m_progress; }
    // Main thread: the time the pending export timer fires at, or nothing.
    std::optional<QDateTime> processTimerFireDate() const { return m_processTimerFireDate; }
    // Main thread: why the last run with requests did not deliver them, or nothing.
    const std::optional<HVXDJExportFailure>& lastFailure() const { return m_lastFailure; }
    // Any thread: requests wait for a run.
    bool hasWaitingRequests() const { return m_itemCount > 0; }

    HVXDispatchQueue& processingQueue() const { return *m_processingQueue; }
    HVXDJExportClock& clock() const { return *m_clock; }

signals:
    void progressChanged(const HVXDJ::HVXDJExportProgress& progress);

protected:
    HVXDJExportQueue(std::string label, QString notificationName,
                     std::unique_ptr<HVXDJExportCollection> collection,
                     std::shared_ptr<HVXDJExportClock> clock);

    // Files the request on the processing queue; the path is neither null nor empty.
    void fileRequest(const QString& path, const HVXTagCuePointList& cuePoints, bool writeHotCues,
                     bool writeMemoryCues, HVXDJExistingCues existingCues);

private:
    // Processing queue.
    void processQueueAndSave(const HVXDJExportCompletion& completion);
    bool exportItems(HVXError* error);
    void removeAllItems();
    void reportRun(std::optional<HVXDJExportFailure> failure);
    // After a reload read the collection: a failure of its file no longer stands.
    void forgetFileFailure();
    bool failRun(HVXDJExportFailure::Kind kind, const HVXError& cause, HVXError* error);
    void updateProgress();
    void setExportStage(qint64 stage);
    void complete(const HVXDJExportCompletion& completion, bool success, const HVXError& error);

    // Any thread; the timer itself is only touched on the main thread.
    void startTimerIfNeeded();
    void clearProcessTimer();

    // Main thread.
    void setProgress(const HVXDJExportProgress& progress);
    void setLastFailure(std::optional<HVXDJExportFailure> failure);
    void notifyProgress();
    void setProcessTimer(std::optional<QDateTime> fireDate);
    void checkProcessTimer();
    void processTimerFired();

    QString m_notificationName;
    std::shared_ptr<HVXDJExportClock> m_clock;
    std::unique_ptr<HVXDJExportCollection> m_collection;

    QHash<QString, HVXDJExportQueueItem> m_itemQueue;
    bool m_shouldSave = false;
    qint64 m_exportStage = HVXDJExportStageIdle;
    // The map's size, for the timer on the main thread.
    std::atomic<qsizetype> m_itemCount{0};

    HVXDJExportProgress m_progress;
    std::optional<HVXDJExportFailure> m_lastFailure;
    std::optional<QDateTime> m_processTimerFireDate;
    QTimer* m_processTimer = nullptr;

    std::unique_ptr<HVXDispatchQueue> m_processingQueue;
};

}  // namespace HVXDJ
