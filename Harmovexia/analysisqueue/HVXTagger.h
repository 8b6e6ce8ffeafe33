#pragma once
/*
 * HVXTagger: runs a song file operation over many songs in the background. Two process-wide
 * instances: sharedTagger re-tags (retagFileIfNeeded), sharedCuePointTagger exports cue points,
 * or removes them in a run started with removeCuePoints.
 *
 * - retag, removeCuePoints and retagAll start a run and return at once; a start while a run is
 *   in progress, or with no songs, does nothing. Songs come from the main context on the main
 *   thread: saved ones travel by object ID, unsaved ones by path (control characters trimmed).
 * - A run works on a private child context of the store's main context, on that context's
 *   queue. It posts HVXTaggerWillStartNotification on the main thread and waits for it, then
 *   handles each song that still exists (a song deleted meanwhile is skipped), checking
 *   cancel before each. Progress (done of total) is announced through the main thread's
 *   coalescing when-idle queue every step songs (total / 50 below 5,000 songs, else 100, at
 *   least 1) and after the last.
 * - At the end: a cancelled cue-point run drops the queued DJ exports (a cancelled re-tag keeps
 *   those others queued); otherwise a cue-point run has the switched-on DJ collections written,
 *   asking the application delegate whether to try again after a failure. A re-tag run saves
 *   its child context into the main context and saves that, every 50 songs and at the end, so
 *   the main thread is never held long. WillStart and these saves are hops to the main thread
 *   that give up when the application is terminating. Then the run's analytics are sent and
 *   HVXTaggerDidStopNotification posted, except after a removal run.
 * - The two instances run independently of each other. State reads are safe from any thread.
 */
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>

#include "platform/managedobjects/HVXManagedObjectID.h"
#include "tags/HVXDJCollections.h"

class HVXAnalysisApplicationDelegate;
class HVXDatabase;
class HVXDataSong;
class HVXManagedObjectContext;

extern const QString HVXTaggerWillStartNotification;
extern const QString HVXTaggerDidProgressNotification;
extern const QString HVXTaggerDidStopNotification;

struct HVXTaggerProgress {
    quint64 done = 0;
    quint64 total = 0;
};

class HVXTagger : public QObject {
    Q_OBJECT
public:
    static HVXTagger& sharedTagger();
    static HVXTagger& sharedCuePointTagger();

    // A tagger over the database's songs; the shared store when none is given.
    explicit HVXTagger(bool isCuePointTagger, std::shared_ptr<HVXDatabase> database = nullptr);
    ~HVXTagger() override;

    bool isRunning() const { return m_running; }
    bool isCuePointTagger() const { return m_isCuePointTagger; }
    bool isCancelled() const { return m_cancelled; }
    bool removingCuePoints() const { return m_removingCuePoints; }
    HVXTaggerProgress progress() const { return {m_done, m_total}; }

    void retag(const QList<std::shared_ptr<HVXDataSong>>& songs);
    void removeCuePoints(const QList<std::shared_ptr<HVXDataSong>>& songs);
    void retagAll();
    void cancel() { m_cancelled = true; }

    // Asked after a DJ collection could not be written; the default declines.
    void setApplicationDelegate(std::shared_ptr<HVXAnalysisApplicationDelegate> delegate);

    // How many songs lie between two progress notifications.
    static quint64 notificationStep(quint64 total);

private:
    struct Work {
        QList<std::shared_ptr<HVXDataSong>> songs;
        QStringList paths;
        QList<HVXManagedObjectID> objectIDs;
    };

    void startWithSongs(const QList<std::shared_ptr<HVXDataSong>>& songs, bool removing);
    // Makes the child context and starts the run; false when none can be made.
    bool beginRun(bool removing, std::function<Work(HVXManagedObjectContext&)> work);
    void run(HVXManagedObjectContext& context, const Work& work);
    void retagSong(const std::shared_ptr<HVXDataSong>& song);
    void saveContexts(HVXManagedObjectContext& context);
    void notify(const QString& name);
    void notifyProgress();
    void didStop();
    void saveTraktorDB();
    void saveRekordboxDB();
    // A DJ collection save's completion: asks whether to try again after a failure.
    HVXDJCollectionCompletion retryAfterFailure(void (HVXTagger::*save)());
    // Hops to the main thread; nothing happens when the tagger is gone by then.
    static void onMainThread(QPointer<HVXTagger> tagger, void (HVXTagger::*member)());

    const bool m_isCuePointTagger;
    std::shared_ptr<HVXDatabase> m_database;
    std::shared_ptr<HVXAnalysisApplicationDelegate> m_delegate;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_removingCuePoints{false};
    std::atomic<quint64> m_done{0};
    std::atomic<quint64> m_total{0};
    // The last run's child context; replaced by the next run's (main thread).
    std::unique_ptr<HVXManagedObjectContext> m_context;
};
