/*
 * Turns a list of songs, or the whole store, into one run on the queue of a child context. The
 * starting calls only gather identifiers; beginRun then sets the flags and the context, and run,
 * on that queue, looks up each song, passes it to retagSong and counts it. The flags and counters
 * are atomic because the run writes them while other threads read them. The context pointer is
 * not, so the starts test m_running before beginRun replaces it. Notifications of start and stop,
 * context saves and collection exports go back through the main thread.
 */
#include "HVXTagger.h"

#include "Harmovexia/analysisqueue/HVXAnalysisControllerInterfaces.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/HVXDataSong+TagsWriting.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tags/HVXTag.h"

const QString HVXTaggerWillStartNotification = QStringLiteral("HVXTaggerWillStartNotification");
const QString HVXTaggerDidProgressNotification = QStringLiteral("HVXTaggerDidProgressNotification");
const QString HVXTaggerDidStopNotification = QStringLiteral("HVXTaggerDidStopNotification");

namespace {

// A re-tag run hands its changes to the main context in parts of this many songs, so that no
// part holds the main thread for long.
constexpr quint64 kSongsPerSave = 50;

}  // namespace

HVXTagger& HVXTagger::sharedTagger() {
    static HVXTagger tagger(false);
    return tagger;
}

HVXTagger& HVXTagger::sharedCuePointTagger() {
    static HVXTagger tagger(true);
    return tagger;
}

// Neither pointer is left null: a missing database falls back to the shared one and the delegate
// starts as the default object, so later calls use both without a check.
HVXTagger::HVXTagger(bool isCuePointTagger, std::shared_ptr<HVXDatabase> database)
    : m_isCuePointTagger(isCuePointTagger),
      m_database(database ? std::move(database) : HVXDatabase::sharedDatabase()),
      m_delegate(std::make_shared<HVXAnalysisApplicationDelegate>()) {}

HVXTagger::~HVXTagger() {
    // Cancelling first makes a run in progress skip its remaining songs, and the context is
    // released while the other members a run uses still exist.
    cancel();
    m_context.reset();
}

void HVXTagger::setApplicationDelegate(std::shared_ptr<HVXAnalysisApplicationDelegate> delegate) {
    m_delegate =
        delegate ? std::move(delegate) : std::make_shared<HVXAnalysisApplicationDelegate>();
}

quint64 HVXTagger::notificationStep(quint64 total) {
    // For example 1,000 songs give a step of 20 and 4,999 give 99. Below 50 songs the division
    // yields 0, which is raised to 1 because run uses the step as a divisor.
    const quint64 step = total < 5000 ? total / 50 : 100;
    return step == 0 ? 1 : step;
}

void HVXTagger::retag(const QList<std::shared_ptr<HVXDataSong>>& songs) {
    startWithSongs(songs, false);
}

void HVXTagger::removeCuePoints(const QList<std::shared_ptr<HVXDataSong>>& songs) {
    startWithSongs(songs, true);
}

void HVXTagger::startWithSongs(const QList<std::shared_ptr<HVXDataSong>>& songs, bool removing) {
    if (m_running || songs.isEmpty()) return;
    // The child context cannot see songs the main context has not saved: those go by path.
    Work work;
    // Null songs and unsaved ones with an empty path are dropped here. If nothing remains the run
    // still starts, with a total of 0, and announces its start and its end.
    for (const std::shared_ptr<HVXDataSong>& song : songs) {
        if (!song) continue;
        if (song->objectID().isTemporaryID()) {
            const QString path = HVXDatabase::pathTrimmedOfControlCharacters(song->path());
            if (!path.isEmpty()) work.paths.append(path);
        } else {
            work.objectIDs.append(song->objectID());
        }
    }
    // A child context reads what the store holds: songs passed by path must be saved first.
    if (!work.paths.isEmpty()) m_database->save();
    beginRun(removing, [work](HVXManagedObjectContext&) { return work; });
}

void HVXTagger::retagAll() {
    if (m_running) return;
    const std::shared_ptr<HVXDatabase> database = m_database;
    // The fetch is wrapped in a function because the songs must belong to the run's child context,
    // which beginRun has yet to create.
    beginRun(false, [database](HVXManagedObjectContext& context) {
        return Work{database->allSongsInContext(&context), {}, {}};
    });
}

bool HVXTagger::beginRun(bool removing, std::function<Work(HVXManagedObjectContext&)> work) {
    std::unique_ptr<HVXManagedObjectContext> context = m_database->newChildContext();
    if (!context) {
        HVXLog(QStringLiteral("Tagger not started: the song store cannot be opened"));
        return false;
    }
    // These flags are set before the block is queued, since run reads them. Clearing m_cancelled
    // here and not in run means an old cancel does not carry over, while one that arrives before
    // the block begins still counts.
    m_running = true;
    m_cancelled = false;
    m_removingCuePoints = removing;
    m_context = std::move(context);
    HVXManagedObjectContext* runContext = m_context.get();
    runContext->perform(
        [this, runContext, work = std::move(work)] { run(*runContext, work(*runContext)); });
    return true;
}

void HVXTagger::run(HVXManagedObjectContext& context, const Work& work) {
    const quint64 total = quint64(work.songs.size() + work.paths.size() + work.objectIDs.size());
    const bool removing = m_removingCuePoints;
    m_done = 0;
    m_total = total;
    // When the application is terminating the start is not announced, so the run ends without
    // touching a song and without a stop notification.
    if (!HVXDispatchQueue::mainSyncUnlessTerminating(
            [this] { notify(HVXTaggerWillStartNotification); })) {
        m_running = false;
        return;
    }
    const quint64 step = notificationStep(total);
    auto handle = [&](const std::shared_ptr<HVXDataSong>& song) {
        if (m_cancelled) return;
        retagSong(song);
        // Songs that retagSong skips count too, so an uncancelled run ends with done equal to
        // total.
        const quint64 done = ++m_done;
        if (done % step == 0) notifyProgress();
        // With 120 songs this saves after 50 and 100, and the save at the end of the run takes the
        // last 20.
        if (!m_isCuePointTagger && done % kSongsPerSave == 0) saveContexts(context);
    };
    for (const std::shared_ptr<HVXDataSong>& song : work.songs) handle(song);
    for (const QString& path : work.paths) {
        // Testing here as well as in handle spares the store lookup for each song left after a
        // cancel.
        if (!m_cancelled) handle(m_database->songWithPath(path, &context));
    }
    for (const HVXManagedObjectID& id : work.objectIDs) {
        if (!m_cancelled) {
            // An ID that no longer yields a song becomes a null pointer, which retagSong ignores.
            handle(std::dynamic_pointer_cast<HVXDataSong>(m_database->itemWithID(id, &context)));
        }
    }
    notifyProgress();

    const HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    if (m_cancelled) {
        // The queues also hold exports of other work; only a cue-point run drops them.
        if (m_isCuePointTagger) {
            HVXTag::cancelSaveTraktorDB();
            HVXTag::cancelSaveRekordboxDB();
        }
    } else if (m_isCuePointTagger) {
        if (defaults.boolForKey(HVXExportCuePointsToTraktorKey)) {
            onMainThread(this, &HVXTagger::saveTraktorDB);
        }
        if (defaults.boolForKey(HVXExportCuePointsToRekordboxKey)) {
            onMainThread(this, &HVXTagger::saveRekordboxDB);
        }
    }
    // This also runs after a cancel, which keeps the changes of the songs already handled.
    if (!m_isCuePointTagger) saveContexts(context);
    // Cleared before didStop is queued, so a receiver of the stop notification can start the next
    // run at once.
    m_running = false;
    if (m_isCuePointTagger && removing) return;
    onMainThread(this, &HVXTagger::didStop);
}

void HVXTagger::onMainThread(QPointer<HVXTagger> tagger, void (HVXTagger::*member)()) {
    HVXDispatchQueue::mainAsync([tagger, member] {
        // The pointer is tested on the main thread, when the call is due, and not when it is
        // queued.
        if (tagger) (tagger->*member)();
    });
}

void HVXTagger::didStop() {
    HVXAnalyticsClient& analytics = HVXAnalyticsClient::sharedClient();
    if (m_isCuePointTagger) {
        analytics.logQueuedExportCuePointLogs();
    } else {
        analytics.logQueuedTagUpdateLogs();
    }
    notify(HVXTaggerDidStopNotification);
}

void HVXTagger::retagSong(const std::shared_ptr<HVXDataSong>& song) {
    // A song deleted meanwhile is gone from the store or marked deleted.
    if (!song || song->isDeleted()) return;
    if (!m_isCuePointTagger) {
        HVXDataSongTags::retagFileIfNeeded(*song);
    } else if (m_removingCuePoints) {
        // The null argument asks for no error back, and the result is not looked at: one failing
        // song does not end the run.
        HVXDataSongTags::removeCuePointsWithError(*song, nullptr);
    } else {
        HVXDataSongTags::exportCuePointsWithError(*song, nullptr);
    }
}

void HVXTagger::saveContexts(HVXManagedObjectContext& context) {
    if (!context.hasChanges()) return;
    // The child's save lands in the main context, which then writes the store: both on the main
    // thread, while this queue waits.
    HVXDispatchQueue::mainSyncUnlessTerminating([&] {
        HVXError error;
        // The order matters: the main context is saved only once the child's changes have reached
        // it, and a failed child save leaves it alone.
        if (!context.save(&error)) {
            HVXLog(QStringLiteral("Error saving child context when retagging all files. %1")
                       .arg(error.localizedDescription()));
        } else if (!m_database->save(&error)) {
            HVXLog(QStringLiteral("Error saving parent context when retagging all files. %1")
                       .arg(error.localizedDescription()));
        }
    });
}

void HVXTagger::notify(const QString& name) {
    HVXNotificationCenter::defaultCenter().post(name, this);
}

void HVXTagger::notifyProgress() {
    HVXNotificationCenter::defaultCenter().enqueueWhenIdle(HVXTaggerDidProgressNotification, this);
}

void HVXTagger::saveTraktorDB() {
    HVXTag::saveTraktorDBWithCompletionBlock(retryAfterFailure(&HVXTagger::saveTraktorDB));
}

void HVXTagger::saveRekordboxDB() {
    HVXTag::saveRekordboxDBWithCompletionBlock(retryAfterFailure(&HVXTagger::saveRekordboxDB));
}

HVXDJCollectionCompletion HVXTagger::retryAfterFailure(void (HVXTagger::*save)()) {
    // The completion holds the tagger weakly but shares ownership of the delegate, so it can still
    // ask after the tagger is gone or has been given another delegate. A retry calls the same save
    // function again with a new completion, so it can repeat for as long as the delegate agrees.
    return [tagger = QPointer<HVXTagger>(this), delegate = m_delegate, save](
               bool success, const HVXError& error) {
        if (success && error.isNull()) return;
        if (delegate->alertUserOfFailureDueToExternalAppRunningDuringCuePointsExport(error)) {
            onMainThread(tagger, save);
        }
    };
}
