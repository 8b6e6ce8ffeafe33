/*
 * Collects cue point requests and writes them to the collection in batches. Requests, reloads,
 * saves and cancels run as blocks on one serial queue, so the item map cannot change during a run.
 * fileRequest() stores a request and starts the timer; when that fires, or save() is called,
 * processQueueAndSave() has exportItems() load the collection if needed, apply the requests and
 * save once. Progress, failures, timer changes and completions go back to the main thread as
 * queued calls.
 */
#include "HVXDJExportQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "platform/assert/HVXAssert.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXNotificationCenter.h"

namespace HVXDJ {

bool HVXDJExportCollection::fileExists() {
    const QString path = filePath();
    return !path.isEmpty() && HVXFilePath::exists(path);
}

HVXDJExportQueue::HVXDJExportQueue(std::string label, QString notificationName,
                                   std::unique_ptr<HVXDJExportCollection> collection,
                                   std::shared_ptr<HVXDJExportClock> clock)
    : m_notificationName(std::move(notificationName)),
      m_clock(clock ? std::move(clock) : std::make_shared<HVXDJExportClock>()),
      m_collection(std::move(collection)),
      m_processTimer(new QTimer(this)),
      m_processingQueue(std::make_unique<HVXDispatchQueue>(std::move(label))) {
    qRegisterMetaType<HVXDJExportProgress>();
    // The timer, the progress and the completions belong to the main thread.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // The timer is a child of this object and moves along with it, so it must not be running
        // yet.
        if (thread() != application->thread()) moveToThread(application->thread());
    }
    m_processTimer->setSingleShot(true);
    connect(m_processTimer, &QTimer::timeout, this, &HVXDJExportQueue::checkProcessTimer);
    connect(m_clock.get(), &HVXDJExportClock::timeChanged, this,
            &HVXDJExportQueue::checkProcessTimer);
    // The first load is queued like a later one, so the constructor does not wait for the file.
    reload();
}

HVXDJExportQueue::~HVXDJExportQueue() {
    // Blocks on the serial queue use the collection: finish them before anything goes.
    m_processingQueue.reset();
}

void HVXDJExportQueue::fileRequest(const QString& path, const HVXTagCuePointList& cuePoints,
                                   bool writeHotCues, bool writeMemoryCues,
                                   HVXDJExistingCues existingCues) {
    HVX_ASSERT(m_processingQueue && "No processing queue");
    // The list is copied before the block is queued, so later changes by the caller do not reach
    // it. A null list files a request with no cue points.
    QList<HVXTagCuePoint> copied = cuePoints ? *cuePoints : QList<HVXTagCuePoint>();
    m_processingQueue->async([this, path, cues = std::move(copied), writeHotCues, writeMemoryCues,
                              existingCues]() mutable {
        // Inserting replaces a waiting request for the same path. The date is the time this block
        // runs, which may be later than the call.
        m_itemQueue.insert(path, HVXDJExportQueueItem{std::move(cues), m_clock->now(), writeHotCues,
                                                      writeMemoryCues, existingCues});
        m_itemCount = m_itemQueue.size();
        updateProgress();
        startTimerIfNeeded();
    });
}

void HVXDJExportQueue::reload(HVXDJExportCompletion completion) {
    HVX_ASSERT(m_processingQueue && "No processing queue");
    m_processingQueue->async([this, completion = std::move(completion)] {
        bool success = true;
        HVXError error;
        // Loads when the collection asks for it, or when it was never loaded although its file is
        // there. Otherwise the completion gets success and a null error.
        if (m_collection->needsReloading() ||
            (!m_collection->isLoaded() && m_collection->fileExists())) {
            setExportStage(HVXDJExportStageLoading);
            success = m_collection->reload(&error);
            setExportStage(HVXDJExportStageIdle);
            // A collection read anew (repaired, or another file chosen) may take what waits: the
            // next run tells.
            if (success) forgetFileFailure();
        }
        if (completion) complete(completion, success, error);
    });
}

void HVXDJExportQueue::save(HVXDJExportCompletion completion) {
    HVX_ASSERT(m_processingQueue && "No processing queue");
    m_processingQueue->async(
        [this, completion = std::move(completion)] { processQueueAndSave(completion); });
}

void HVXDJExportQueue::cancel() {
    HVX_ASSERT(m_processingQueue && "No processing queue");
    m_processingQueue->async([this] {
        // The map is emptied before updateProgress(), which would otherwise still report waiting
        // requests.
        removeAllItems();
        clearProcessTimer();
        updateProgress();
        // What did not reach the collection is no longer asked for.
        reportRun(std::nullopt);
    });
}

void HVXDJExportQueue::processQueueAndSave(const HVXDJExportCompletion& completion) {
    bool success = true;
    HVXError error;
    if (!m_itemQueue.isEmpty()) success = exportItems(&error);
    // Covers each way out of exportItems(). Requests still in the map turn the idle stage into
    // Waiting. The completion is posted after the progress and the failure, so it finds both up to
    // date.
    setExportStage(HVXDJExportStageIdle);
    if (completion) complete(completion, success, error);
}

bool HVXDJExportQueue::exportItems(HVXError* error) {
    HVXError refusal;
    // Asked before anything is loaded or changed: a refused run leaves the collection and the
    // requests as they are.
    if (!m_collection->canExport(&refusal)) {
        return failRun(HVXDJExportFailure::Kind::Refused, refusal, error);
    }
    if (m_collection->needsReloading() ||
        (!m_collection->isLoaded() && m_collection->fileExists())) {
        setExportStage(HVXDJExportStageLoading);
        HVXError reloadError;
        const bool reloaded = m_collection->reload(&reloadError);
        // An error counts as a failure even when reload() returns true.
        if (!reloaded || !reloadError.isNull()) {
            if (!m_collection->fileExists()) {
                // Nowhere to export to: the requests go, and the user is told.
                removeAllItems();
                updateProgress();
                reportRun(HVXDJExportFailure{HVXDJExportFailure::Kind::NoCollectionFile,
                                             m_collection->filePath(), reloadError});
                // Returning true with no error tells the completion the run succeeded; the missing
                // file shows only in lastFailure(), and no retry is started.
                return true;
            }
            HVXLog(QStringLiteral("%1 failed to reload the %2 db: %3")
                       .arg(QLatin1String(Q_FUNC_INFO), m_collection->programName(),
                            reloadError.localizedDescription()));
            failRun(HVXDJExportFailure::Kind::Unreadable, reloadError, error);
            return reloaded;
        }
        // The reload replaced whatever an earlier failed save left in memory; its requests are
        // still here and are applied again.
        m_shouldSave = false;
    } else if (!m_collection->isLoaded()) {
        // Reached only when nothing is loaded and no file exists, so there is nothing to apply the
        // requests to.
        removeAllItems();
        updateProgress();
        reportRun(HVXDJExportFailure{HVXDJExportFailure::Kind::NoCollectionFile,
                                     m_collection->filePath(), HVXError()});
        return true;
    }

    setExportStage(HVXDJExportStageUpdating);
    m_collection->beginUpdate();
    const QList<QString> paths = m_itemQueue.keys();
    for (const QString& path : paths) {
        // m_shouldSave is only ever raised here, and apply() runs for each path even when it is
        // already true. It can still be true from a run whose save failed, which makes this run
        // write even if no request asks for it.
        if (m_collection->apply(path, m_itemQueue.value(path))) m_shouldSave = true;
    }

    setExportStage(HVXDJExportStageSaving);
    if (m_shouldSave) {
        HVXError saveError;
        const bool saved = m_collection->save(&saveError);
        if (!saved || !saveError.isNull()) {
            // The requests and m_shouldSave stay, so the next run tries the write again.
            failRun(HVXDJExportFailure::Kind::Unwritable, saveError, error);
            return saved;
        }
        m_shouldSave = false;
    }
    m_collection->didExport();
    // Clearing the whole map loses no newer request: one filed during the run waits on the serial
    // queue until the run ends.
    removeAllItems();
    updateProgress();
    reportRun(std::nullopt);
    return true;
}

bool HVXDJExportQueue::failRun(HVXDJExportFailure::Kind kind, const HVXError& cause,
                               HVXError* error) {
    // The cause goes two ways: to the caller for its completion, and to the main thread for
    // lastFailure().
    HVXError::set(error, cause);
    reportRun(HVXDJExportFailure{kind, m_collection->filePath(), cause});
    return false;
}

void HVXDJExportQueue::reportRun(std::optional<HVXDJExportFailure> failure) {
    QMetaObject::invokeMethod(
        this, [this, failure = std::move(failure)] { setLastFailure(failure); },
        Qt::QueuedConnection);
}

void HVXDJExportQueue::removeAllItems() {
    m_itemQueue.clear();
    m_itemCount = 0;
}

void HVXDJExportQueue::forgetFileFailure() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            using Kind = HVXDJExportFailure::Kind;
            // Tested on the main thread, which owns m_lastFailure. A refusal or a missing
            // collection file is left standing.
            if (m_lastFailure && (m_lastFailure->kind == Kind::Unreadable ||
                                  m_lastFailure->kind == Kind::Unwritable))
                setLastFailure(std::nullopt);
        },
        Qt::QueuedConnection);
}

void HVXDJExportQueue::updateProgress() {
    HVXDJExportProgress progress;
    // A running stage wins over waiting requests: with three in the map, Loading reports Loading,
    // and Idle reports Waiting.
    if (m_exportStage != HVXDJExportStageIdle) {
        progress.stage = m_exportStage;
    } else if (!m_itemQueue.isEmpty()) {
        progress.stage = HVXDJExportStageWaiting;
    }
    QMetaObject::invokeMethod(
        this, [this, progress] { setProgress(progress); }, Qt::QueuedConnection);
}

void HVXDJExportQueue::setExportStage(qint64 stage) {
    if (stage == m_exportStage) return;
    m_exportStage = stage;
    updateProgress();
}

void HVXDJExportQueue::complete(const HVXDJExportCompletion& completion, bool success,
                                const HVXError& error) {
    QMetaObject::invokeMethod(
        this, [completion, success, error] { completion(success, error); }, Qt::QueuedConnection);
}

void HVXDJExportQueue::startTimerIfNeeded() {
    // The timer and its fire date belong to the main thread, so a call from the processing queue
    // posts itself there.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { startTimerIfNeeded(); }, Qt::QueuedConnection);
        return;
    }
    // A pending timer is not pushed back. A request at 10:00:00 sets it to 10:03:00, and another
    // at 10:02:00 goes out in that same run.
    if (m_processTimerFireDate || m_itemCount == 0) return;
    setProcessTimer(m_clock->now().addSecs(kProcessTimerInterval.count()));
}

void HVXDJExportQueue::clearProcessTimer() {
    QMetaObject::invokeMethod(
        this, [this] { setProcessTimer(std::nullopt); }, Qt::QueuedConnection);
}

void HVXDJExportQueue::setProgress(const HVXDJExportProgress& progress) {
    // Equal values stop here, so listeners hear only of real changes.
    if (progress == m_progress) return;
    m_progress = progress;
    emit progressChanged(m_progress);
    notifyProgress();
}

void HVXDJExportQueue::setLastFailure(std::optional<HVXDJExportFailure> failure) {
    if (failure == m_lastFailure) return;
    m_lastFailure = std::move(failure);
    notifyProgress();
}

void HVXDJExportQueue::notifyProgress() {
    HVXNotificationCenter::defaultCenter().enqueueWhenIdle(m_notificationName, this);
}

void HVXDJExportQueue::setProcessTimer(std::optional<QDateTime> fireDate) {
    if (fireDate == m_processTimerFireDate) return;
    m_processTimer->stop();
    m_processTimerFireDate = std::move(fireDate);
    if (!m_processTimerFireDate) return;
    const qint64 remaining = m_clock->now().msecsTo(*m_processTimerFireDate);
    // A date already past gives 0 and fires on the next turn of the event loop. The upper bound
    // keeps the value within the int that start() takes.
    m_processTimer->start(int(std::clamp<qint64>(remaining, 0, INT_MAX)));
}

void HVXDJExportQueue::checkProcessTimer() {
    if (!m_processTimerFireDate) return;
    // Both the timer's timeout and a clock jump lead here, so the queue's clock decides whether
    // the run is due.
    if (m_clock->now() >= *m_processTimerFireDate) {
        processTimerFired();
        return;
    }
    const std::optional<QDateTime> fireDate = m_processTimerFireDate;
    // setProcessTimer() ignores a date equal to the stored one, so it is cleared first to force a
    // restart. If a jump leaves 60 s to go, the timer starts again with 60000 ms.
    m_processTimerFireDate.reset();
    setProcessTimer(fireDate);
}

void HVXDJExportQueue::processTimerFired() {
    // Cleared before the run, since startTimerIfNeeded() does nothing while a date is set and
    // could not plan the retry.
    setProcessTimer(std::nullopt);
    m_processingQueue->async([this] {
        processQueueAndSave([this](bool success, const HVXError& error) {
            // A failed run is tried again one interval later while requests wait.
            if (!success || !error.isNull()) startTimerIfNeeded();
        });
    });
}

}  // namespace HVXDJ
