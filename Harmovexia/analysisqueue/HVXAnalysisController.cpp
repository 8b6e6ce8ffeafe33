/*
 * Drives a run of the analysis queue from start to saved results. startAnalysis hands the rows
 * over for queueing, and two notifications bring each operation's start and end back here, where
 * finishRow turns the outcome into a row status and library changes. Changes of the operation
 * count travel a separate path: they merge into one main-thread step that refreshes the announced
 * state and, on an empty queue, saves the store first, then the DJ collections, then the saved
 * queue. m_cancelled, m_paused and m_runSinceEmptying tell these steps how the run ended, so they
 * are set before operations are added or cancelled.
 */
#include "HVXAnalysisController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSet>
#include <QTimer>
#include <utility>

#include "HVXAnalysisFile.h"
#include "HVXAnalysisOperation.h"
#include "HVXFileRefusal.h"
#include "HVXSaveScheduler.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/HVXDataSong+TagsWriting.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXOperationQueue.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "platform/toolkit/HVXCrashMonitor.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tags/HVXTag.h"

namespace {

// Null when the notification's object is of another type; the observers then ignore the
// notification.
HVXAnalysisOperation* analysisOperation(const HVXNotification& notification) {
    return qobject_cast<HVXAnalysisOperation*>(notification.object());
}

}  // namespace

HVXAnalysisController::HVXAnalysisController(std::shared_ptr<HVXDatabase> database, QObject* parent)
    : QObject(parent),
      m_database(database ? std::move(database) : HVXDatabase::sharedDatabase()),
      m_analysisQueue(std::make_unique<HVXOperationQueue>(QStringLiteral("analysis"))),
      m_saveScheduler(std::make_unique<HVXSaveScheduler>([this] { saveResults(); })),
      m_appDelegate(std::make_shared<HVXAnalysisApplicationDelegate>()),
      m_sidebar(std::make_shared<HVXAnalysisSidebarSelection>()),
      m_missingFilesWindow(std::make_shared<HVXMissingFilesWindow>()) {
    // The count changes on the queue's threads, once per operation added or ended; the step
    // runs on the main thread, once for all the changes before it.
    connect(
        m_analysisQueue.get(), &HVXOperationQueue::operationCountChanged, this,
        [this] { postOperationCountChange(); }, Qt::DirectConnection);
    HVXNotificationCenter& center = HVXNotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(
        HVXAnalysisOperationDidStartNotification, nullptr, [this](const HVXNotification& note) {
            if (HVXAnalysisOperation* operation = analysisOperation(note)) {
                analysisOperationDidStart(*operation);
            }
        }));
    m_observers.push_back(center.addObserver(
        HVXAnalysisOperationWillFinishNotification, nullptr, [this](const HVXNotification& note) {
            if (HVXAnalysisOperation* operation = analysisOperation(note)) {
                analysisOperationWillFinish(*operation);
            }
        }));
}

HVXAnalysisController::~HVXAnalysisController() {
    // Reset first: the completion blocks and posted steps that the loop below may still serve test
    // m_alive, and do nothing once it is gone.
    m_alive.reset();
    m_observers.clear();
    // Operations ending during the wait would otherwise post new count steps to an object being
    // destroyed. The next line takes away a step posted earlier.
    disconnect(m_analysisQueue.get(), nullptr, this, nullptr);
    QCoreApplication::removePostedEvents(this);
    m_analysisQueue->cancelAllOperations();
    // Running operations wait for main-thread steps; serve them until the queue is empty.
    if (QCoreApplication::instance() && HVXDispatchQueue::isMainThread()) {
        // Each pass serves events for at most 10 ms and then reads the count again. Blocking here
        // instead would deadlock with an operation that waits for the main thread.
        while (m_analysisQueue->operationCount() > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    // Members are destroyed in reverse order of declaration, which would leave the queue alive
    // after the scheduler, the delegates and the rows. Resetting it here ends it while they still
    // exist.
    m_analysisQueue.reset();
}

void HVXAnalysisController::setApplicationDelegate(
    std::shared_ptr<HVXAnalysisApplicationDelegate> delegate) {
    // A null delegate becomes a default object, so the rest of the class calls m_appDelegate
    // without testing it.
    m_appDelegate =
        delegate ? std::move(delegate) : std::make_shared<HVXAnalysisApplicationDelegate>();
    // canStartAnalysis asks the delegate, so a new delegate can change the answer.
    emit canStartAnalysisChanged();
}

void HVXAnalysisController::setSidebarSelection(
    std::shared_ptr<HVXAnalysisSidebarSelection> selection) {
    m_sidebar = selection ? std::move(selection) : std::make_shared<HVXAnalysisSidebarSelection>();
}

void HVXAnalysisController::setMissingFilesWindow(std::shared_ptr<HVXMissingFilesWindow> window) {
    m_missingFilesWindow = window ? std::move(window) : std::make_shared<HVXMissingFilesWindow>();
}

void HVXAnalysisController::setAudioPlayer(std::shared_ptr<HVXAnalysisPlayer> player) {
    // Unlike the other parts this one may stay null; finishRow tests it before use.
    m_audioPlayer = std::move(player);
}

bool HVXAnalysisController::isAnalyzing() const { return m_analysisQueue->operationCount() != 0; }

bool HVXAnalysisController::canStartAnalysis() const {
    return !m_appDelegate->analysisIsDisabled();
}

// Relies on the order of the status values: a row below Completed still has work to do, while
// Completed and what follows it are final. An idle queue without rows counts as done.
bool HVXAnalysisController::isDone() const {
    if (isAnalyzing()) return false;
    for (const Row& row : m_files) {
        if (row->status() < HVXAnalysisFile::Completed) return false;
    }
    return true;
}

QString HVXAnalysisController::statusText() const {
    if (isAnalyzing()) {
        // Operations end on other threads, so the count can reach zero after isAnalyzing has read
        // it; the text is then empty rather than "Analyzing 0 songs". With three operations left
        // it reads "Analyzing 3 songs". When idle, the number of rows is shown instead.
        const qint64 count = m_analysisQueue->operationCount();
        if (count == 0) return QString();
        return tr("%1 %2").arg(tr("Analyzing"), songCount(count));
    }
    return m_files.isEmpty() ? QString() : songCount(m_files.size());
}

QString HVXAnalysisController::songCount(qint64 count) {
    return count == 1 ? tr("1 song") : tr("%1 songs").arg(count);
}

QString HVXAnalysisController::idleAnalyzeButtonTitle() { return tr("Analyze"); }

QString HVXAnalysisController::analyzeButtonTitle() const {
    if (!isAnalyzing()) return idleAnalyzeButtonTitle();
    // m_cancelled stays set until queueStateChanged finds the queue empty, so "Pausing..." shows
    // while cancelled operations are still ending.
    return m_cancelled ? tr("Pausing...") : tr("Pause");
}

// Does nothing while an operation is left, so a paused run must empty before it can start again.
// Both flags are cleared before operations are added, since a new run is neither cancelled nor
// paused.
void HVXAnalysisController::startAnalysis() {
    if (isAnalyzing()) return;
    if (!canStartAnalysis()) return;
    setCancelled(false);
    m_paused = false;
    queueAnalysisOperationsForFiles(m_files);
}

// Returns before the operations have ended: they still come through finishRow, which puts their
// rows back to Queued. m_paused is left alone, because a cancel need not come from the user.
void HVXAnalysisController::cancelAnalysis() {
    if (!isAnalyzing()) return;
    setCancelled(true);
    // A cancelled run's emptying saves no DJ collection.
    m_runSinceEmptying = false;
    m_analysisQueue->cancelAllOperations();
    HVXTag::cancelSaveTraktorDB();
    HVXTag::cancelSaveRekordboxDB();
}

void HVXAnalysisController::toggleAnalysis() {
    if (isAnalyzing()) {
        m_paused = true;
        cancelAnalysis();
    } else {
        startAnalysis();
    }
}

void HVXAnalysisController::analysisOperationDidStart(HVXAnalysisOperation& operation) {
    const Row& row = operation.file();
    if (!row) return;
    // finishRow removes the path again, so the monitor holds the paths of the operations now
    // running.
    HVXCrashMonitor::sharedMonitor().addPath(operation.path());
    row->setStatus(HVXAnalysisFile::Processing);
    redrawRow(*row);
}

void HVXAnalysisController::analysisOperationWillFinish(HVXAnalysisOperation& operation) {
    // What the queue does to the library is no edit of the user's: no undo step takes it back,
    // and the undo stack does not grow with the queue.
    HVXManagedObjectContext::performWithoutUndo(m_database->managedObjectContext(),
                                                [&] { finishRow(operation); });
}

void HVXAnalysisController::finishRow(HVXAnalysisOperation& operation) {
    // A copy, not a reference: dropRow takes the row out of m_files, and this pointer keeps it
    // alive until the method ends.
    const Row row = operation.file();
    if (!row) return;
    HVXCrashMonitor::sharedMonitor().removePath(operation.path());
    // The song the row had before this run. Comparing it with row->song() tells a song the run
    // created from one that was there already.
    const std::shared_ptr<HVXDataSong> existing = row->existingSong();

    if (operation.isCancelled()) {
        // A song this run made leaves the library again; the row runs at the next start.
        if (row->song() && row->song() != existing) removeSongFromLibrary(row->song());
        row->setSong(nullptr);
        row->setStatus(HVXAnalysisFile::Queued);
    } else if (operation.succeeded()) {
        const std::shared_ptr<HVXDataSong> song = row->song();
        if (song) song->setAnalysisDate(QDateTime::currentDateTime());
        // Once analysed, the song is an ordinary library song, and a later failed run must not
        // remove it as a placeholder.
        m_placeholderSongs.removeAll(existing);
        // Posted before the tag is written, the status becomes Completed and the song joins its
        // target collection; observers must not count on these.
        HVXNotificationCenter::defaultCenter().post(HVXAnalysisControllerDidAnalyzeFileNotification,
                                                    this);
        if (song) {
            // No error is collected: a failed cue-point export does not change the row's outcome.
            HVXDataSongTags::exportCuePointsWithError(*song, nullptr);
            // The analysis stays stored when its tag cannot be written; the row says why.
            HVXError tagError;
            // Success stores an empty string, which clears the message of an earlier failed write.
            row->setTagWriteFailure(HVXDataSongTags::updateFileIfNeeded(*song, &tagError)
                                        ? QString()
                                        : tagError.localizedDescription());
            // Renaming may have moved the file.
            if (const QUrl url = song->fileURL(); !url.isEmpty()) row->setFileURL(url);
        }
        row->setStatus(HVXAnalysisFile::Completed);
        // The key is the row's address and the value owns the row, so the address stays valid even
        // if the row leaves the queue before the next save. A row analysed twice keeps one entry.
        m_unsavedResults.insert(row.get(), row);
        if (const std::shared_ptr<HVXDataCollection>& target = row->targetCollection();
            target && song) {
            // The collection may have been deleted while the analysis ran; the song then stays in
            // the library alone.
            if (target->isDeleted()) {
                HVXLog(QStringLiteral("analysed song not added to a deleted collection"));
            } else {
                m_database->addSongs({song}, target);
            }
        }
        // Asked for after the song and its collection have changed, so one save covers both.
        m_saveScheduler->saveSoon();
        if (m_audioPlayer && song) {
            const std::shared_ptr<HVXDataSong> playing = m_audioPlayer->song();
            // The player may hold another object for the same file, such as the song from before a
            // reanalysis. It is given the new one so that it shows the new results.
            if (playing && playing != song && playing->path() == song->path()) {
                m_audioPlayer->setSong(song);
            }
        }
    } else if (const HVXFileRefusal refusal =
                   operation.error() == HVXAnalysisOperation::OtherFailure ? refusalOfRowFile(*row)
                                                                           : HVXFileRefusal::None;
               refusal != HVXFileRefusal::None) {
        // Reached only after OtherFailure, when the file itself turns out to be unusable. The
        // other errors skip that check and go to the switch below.
        if (existing && m_placeholderSongs.contains(existing)) {
            m_placeholderSongs.removeAll(existing);
            removeSongFromLibrary(existing);
        }
        dropRow(row, refusal);
        // The row has no index in m_files any more, so there is nothing to redraw.
        return;
    } else {
        switch (operation.error()) {
            case HVXAnalysisOperation::OtherFailure:
                row->setErrorCode(0);
                row->setStatus(HVXAnalysisFile::Failed);
                HVXReportRefusedFile(operation.path(), HVXFileRefusal::AnalysisFailed);
                break;
            case HVXAnalysisOperation::FileTooLong:
                row->setStatus(HVXAnalysisFile::TooLong);
                HVXReportRefusedFile(operation.path(), HVXFileRefusal::TooLong);
                break;
            case HVXAnalysisOperation::ServiceUnreachable:
                // One unreachable service stops the whole queue, not just this row. The row goes
                // back to Queued, so the next start takes it up again.
                cancelAnalysis();
                row->setStatus(HVXAnalysisFile::Queued);
                break;
            default:
                break;
        }
        // A song the reanalysis shortcut inserted for a file that can never be analysed would
        // stay in the library as "Processing".
        const qint64 status = row->status();
        // The status was read after the switch, so a row put back to Queued keeps its placeholder
        // for the next run; only a final failure removes it.
        if (existing && m_placeholderSongs.contains(existing) &&
            (status == HVXAnalysisFile::Failed || status == HVXAnalysisFile::TooLong)) {
            m_placeholderSongs.removeAll(existing);
            // Cleared before the removal, so the row does not go on pointing to a song that has
            // left the library.
            row->setExistingSong(nullptr);
            removeSongFromLibrary(existing);
        }
    }
    redrawRow(*row);
}

void HVXAnalysisController::removeSongFromLibrary(const std::shared_ptr<HVXDataSong>& song) {
    // Null and already deleted songs are passed over, so callers need not test for them.
    if (!song || song->isDeleted()) return;
    m_database->removeSongs({song}, m_database->libraryCollection());
}

HVXFileRefusal HVXAnalysisController::refusalOfRowFile(HVXAnalysisFile& row) {
    const QString path = row.path();
    return path.isEmpty() ? HVXFileRefusal::Vanished : HVXFileRefusalForPath(path);
}

void HVXAnalysisController::dropRow(const Row& row, HVXFileRefusal refusal) {
    // Taken from the bookmark because the row's own path may be empty, which is the very case
    // refusalOfRowFile reports as Vanished.
    const QString path = HVXFileBookmark::recordedPath(row->bookmarkData());
    HVXReportRefusedFile(path, refusal);
    Rows files = m_files;
    files.removeAll(row);
    setFiles(std::move(files));
    // Tested before the append: the first drop starts the timer and later ones only join the list.
    // Three rows dropped before the timer fires give one message naming three files. The exchange
    // empties the list before the delegate is called, so a row dropped while the user is being
    // told starts a new batch.
    if (m_droppedFiles.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            m_appDelegate->tellUserOfDroppedFiles(std::exchange(m_droppedFiles, {}));
        });
    }
    m_droppedFiles.append({path, refusal});
}

// Finds the row by address. A row no longer in the queue matches nothing and no signal is sent.
void HVXAnalysisController::redrawRow(const HVXAnalysisFile& row) {
    for (qsizetype index = 0; index < m_files.size(); ++index) {
        if (m_files.at(index).get() == &row) {
            emit rowNeedsDisplay(index);
            return;
        }
    }
}

void HVXAnalysisController::redrawRowWithTags() {
    // sender() is set only when the slot runs through a signal. Rows that left the queue stay
    // connected, and redrawRow ignores them.
    if (const auto* row = qobject_cast<const HVXAnalysisFile*>(sender())) redrawRow(*row);
}

void HVXAnalysisController::postOperationCountChange() {
    // Only the caller that finds the flag false posts a step. If 5000 operations end before the
    // main thread gets to it, the first posts and the other 4999 return here.
    if (m_operationCountChangePosted.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the count is read: a change arriving from now on posts another step,
            // so the last change is never missed.
            m_operationCountChangePosted = false;
            if (m_alive) operationCountChanged();
        },
        Qt::QueuedConnection);
}

void HVXAnalysisController::operationCountChanged() {
    if (m_analysisQueue->operationCount() == 0) {
        HVXAnalyticsClient& analytics = HVXAnalyticsClient::sharedClient();
        analytics.logQueuedTagUpdateLogs();
        analytics.logQueuedFileRenameLogs();
        analytics.logQueuedExportCuePointLogs();
    }
    queueChanged();
}

// The order matters: results waiting for the scheduler reach the store before queueStateChanged
// writes the saved queue, which names the results not yet stored.
void HVXAnalysisController::queueChanged() {
    // Several count changes may arrive after one emptying; its DJ saves happen once.
    if (m_analysisQueue->operationCount() == 0 && m_saveScheduler->isPending())
        m_saveScheduler->saveNow();
    if (m_analysisQueue->operationCount() == 0 && m_runSinceEmptying) {
        m_runSinceEmptying = false;
        const HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
        if (defaults.boolForKey(HVXExportCuePointsToTraktorKey)) saveTraktorDB();
        if (defaults.boolForKey(HVXExportCuePointsToRekordboxKey)) saveRekordboxDB();
    }
    queueStateChanged();
}

void HVXAnalysisController::queueStateChanged() {
    announceIsAnalyzing();
    if (m_analysisQueue->operationCount() == 0) {
        // Ends the "Pausing..." state; the cancel is over only when the last operation has gone.
        setCancelled(false);
        setStartButtonAction(StartButtonAction::StartAnalysis);
        // Rows a pause left waiting, or results a failed save left in memory, stay saved.
        saveQueueState();
    } else {
        setStartButtonAction(StartButtonAction::CancelAnalysis);
    }
}

void HVXAnalysisController::saveResults() {
    HVXError error;
    // Without changes the save is skipped and counts as successful. After a failed save the method
    // returns, leaving the saved queue as it was last written.
    if (m_database->hasChanges() && !m_database->save(&error)) {
        HVXLog(QStringLiteral("analysis queue: the store was not saved: %1")
                   .arg(error.localizedDescription()));
        return;
    }
    // With the queue empty this is left to queueStateChanged, which writes the saved queue itself.
    if (isAnalyzing()) saveQueueState();
}

void HVXAnalysisController::saveTraktorDB() {
    std::weak_ptr<bool> alive = m_alive;
    HVXTag::saveTraktorDBWithCompletionBlock([this, alive](bool success, const HVXError& error) {
        // Both conditions are needed: a save that reports success but carries an error is treated
        // as failed.
        if (alive.expired() || (success && error.isNull())) return;
        if (m_appDelegate->alertUserOfFailureDueToExternalAppRunningDuringCuePointsExport(error)) {
            // The delegate's true means try again. The retry is posted rather than called from
            // inside the completion block, and it repeats until the save succeeds or the delegate
            // declines. The controller may go in between, so alive is tested again.
            HVXDispatchQueue::mainAsync([this, alive] {
                if (!alive.expired()) saveTraktorDB();
            });
        }
    });
}

// Works as saveTraktorDB does, with its own retry: a failure here does not repeat the Traktor
// save.
void HVXAnalysisController::saveRekordboxDB() {
    std::weak_ptr<bool> alive = m_alive;
    HVXTag::saveRekordboxDBWithCompletionBlock([this, alive](bool success, const HVXError& error) {
        if (alive.expired() || (success && error.isNull())) return;
        if (m_appDelegate->alertUserOfFailureDueToExternalAppRunningDuringCuePointsExport(error)) {
            HVXDispatchQueue::mainAsync([this, alive] {
                if (!alive.expired()) saveRekordboxDB();
            });
        }
    });
}

void HVXAnalysisController::setFiles(Rows files) {
    // A row's tags load after the table first drew it with its file's name, and nothing else
    // need redraw it then (a paused queue, rows waiting behind others): their arrival does.
    // Rows made a slice at a time: only those not yet here are looked at.
    QSet<const HVXAnalysisFile*> present;
    // Looking rows up by address in a set keeps the cost in step with the number of rows. Adding
    // 50 rows to 5000 makes 50 connections, not 5050.
    present.reserve(m_files.size());
    for (const Row& row : m_files) present.insert(row.get());
    for (const Row& row : files) {
        // Rows taken out are not disconnected, so one that comes back later is still connected;
        // Qt::UniqueConnection stops a second connection. It works with member functions but not
        // with lambdas, hence the slot redrawRowWithTags.
        if (row && !present.contains(row.get()))
            connect(row.get(), &HVXAnalysisFile::tagItemChanged, this,
                    &HVXAnalysisController::redrawRowWithTags, Qt::UniqueConnection);
    }
    m_files = std::move(files);
    announceFiles();
}

void HVXAnalysisController::beginQueueing() {
    // Queueings may overlap, so only the first begin and the last end send the signal. With two
    // under way the count goes 1, 2, 1, 0 and the signal is sent twice.
    if (m_queueingCount++ == 0) emit queueingFilesChanged();
}

void HVXAnalysisController::endQueueing() {
    // Each end must match an earlier begin; below zero, isQueueingFiles would stay false during
    // the next queueing.
    Q_ASSERT(m_queueingCount > 0);
    if (--m_queueingCount == 0) emit queueingFilesChanged();
}

void HVXAnalysisController::setCancelled(bool cancelled) {
    if (m_cancelled == cancelled) return;
    m_cancelled = cancelled;
    emit cancelledChanged();
    // The title reads m_cancelled, so it changes from "Pause" to "Pausing..." together with it.
    emit analyzeButtonTitleChanged();
}

void HVXAnalysisController::setStartButtonAction(StartButtonAction action) {
    if (m_startButtonAction == action) return;
    m_startButtonAction = action;
    emit startButtonActionChanged();
}

// Sent at each queue step without comparing old and new values: while isAnalyzing stays true, the
// count inside statusText still changes.
void HVXAnalysisController::announceIsAnalyzing() {
    emit isAnalyzingChanged();
    emit statusTextChanged();
    emit isDoneChanged();
    emit analyzeButtonTitleChanged();
}

// The idle status text counts the rows and isDone looks at their statuses, so both depend on the
// list.
void HVXAnalysisController::announceFiles() {
    emit filesChanged();
    emit statusTextChanged();
    emit isDoneChanged();
}
