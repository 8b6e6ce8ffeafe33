/*
 * Runs taggers on real MP3 files and database songs, and checks the tags written, the
 * notifications posted and the exports saved or cancelled. The fixture replaces the shared Traktor
 * and Rekordbox queues with counting ones, and a Notifications object records one tagger's posts
 * and can act in the middle of a run. A run goes on after retag returns, so the tests wait with
 * runToEnd before they look at the results. Two taggers can run at once, one for tags and one for
 * cue points.
 */
#include <QDeadlineTimer>
#include <QThread>

#include "Harmovexia/analysisqueue/HVXAnalysisControllerInterfaces.h"
#include "Harmovexia/analysisqueue/HVXTagger.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/songtags/tests/TagWritingTestSupport.h"
#include "platform/foundation/HVXNotificationCenter.h"

namespace {

// A DJ export queue that counts saves and cancels.
template <class Base>
struct CountingQueue : Base {
    int saves = 0;
    int cancels = 0;
    // Reports success at once without calling the base class, so no export is carried out and
    // nothing waits for one.
    void save(HVXDJCollectionCompletion completion) override {
        ++saves;
        completion(true, HVXError());
    }
    void cancel() override { ++cancels; }
};

// The notifications a tagger posts, in order.
struct Notifications {
    explicit Notifications(HVXTagger& tagger) {
        for (const QString& name :
             {HVXTaggerWillStartNotification, HVXTaggerDidProgressNotification,
              HVXTaggerDidStopNotification}) {
            // Passing the tagger as the sender keeps the posts of a second tagger out of this
            // list. The callback captures this, so the object must stay at its address while it is
            // registered.
            observers.push_back(HVXNotificationCenter::defaultCenter().addObserver(
                name, &tagger, [this, name](const HVXNotification&) {
                    // The name is recorded before onPost runs, so a callback that counts names
                    // already sees the current one.
                    names.append(name);
                    if (onPost) onPost(name);
                }));
        }
    }
    int count(const QString& name) const { return int(names.count(name)); }
    QStringList names;
    // Optional hook called during delivery; tests use it to delete a song or cancel at a known
    // point of the run.
    std::function<void(const QString&)> onPost;
    std::vector<HVXNotificationObserver> observers;
};

class HVXTaggerTest : public TagWritingTest {
protected:
    void SetUp() override {
        TagWritingTest::SetUp();
        HVXTraktorQueue::setSharedQueue(m_traktor);
        HVXRekordboxQueue::setSharedQueue(m_rekordbox);
        set(HVXWritesID3KeyFieldKey, true);
    }
    void TearDown() override {
        // Takes the counting queues out of the shared slots, so that later tests do not count into
        // this fixture's objects.
        HVXTraktorQueue::setSharedQueue(nullptr);
        HVXRekordboxQueue::setSharedQueue(nullptr);
        TagWritingTest::TearDown();
    }
    // Saved songs over copies of one generated file.
    QList<std::shared_ptr<HVXDataSong>> savedSongs(int count) {
        const QString source = writeFile("source.mp3", HVXFixtureFormat::Mp3Cbr, "Song");
        QList<std::shared_ptr<HVXDataSong>> songs;
        for (int i = 0; i < count; ++i) {
            const QString file = path(QStringLiteral("song%1.mp3").arg(i));
            // ASSERT macros work only in functions returning void, so this helper uses EXPECT.
            EXPECT_TRUE(QFile::copy(source, file));
            songs.append(analysedSong(file, 0));
        }
        EXPECT_TRUE(m_database->save());
        return songs;
    }
    // A file whose tag cannot be opened gives an empty string, the same as a tag without a key.
    static QString fileKey(const QString& file) {
        const auto tag = HVXTag::tagAtPath(file, true);
        return tag ? tag->initialKey() : QString();
    }
    // Waits up to 120 s for the run to end. The second wait has a condition that never holds, so
    // it lasts its full 100 ms and leaves time for late notifications.
    bool runToEnd(HVXTagger& tagger) {
        return HVXRunUntil([&] { return !tagger.isRunning(); }, 120000) &&
               HVXRunUntil([] { return false; }, 100) == false;
    }

    std::shared_ptr<CountingQueue<HVXTraktorQueue>> m_traktor =
        std::make_shared<CountingQueue<HVXTraktorQueue>>();
    std::shared_ptr<CountingQueue<HVXRekordboxQueue>> m_rekordbox =
        std::make_shared<CountingQueue<HVXRekordboxQueue>>();
};

TEST_F(HVXTaggerTest, TheProgressStepFollowsTheTotal) {
    // The rows fit total / 50 rounded down and held between 1 and 100: 120 gives 2, 49 is raised
    // from 0 to 1, and 10000 is lowered from 200 to 100.
    const std::pair<quint64, quint64> rows[] = {{0, 1},   {1, 1},     {49, 1},     {50, 1},
                                                {120, 2}, {4999, 99}, {5000, 100}, {10000, 100}};
    for (const auto& [total, step] : rows) {
        SCOPED_TRACE(total);
        EXPECT_EQ(HVXTagger::notificationStep(total), step);
    }
}

TEST_F(HVXTaggerTest, ARetagRunWritesEverySongAndSavesIntoTheMainContext) {
    const auto songs = savedSongs(10);
    auto unsaved = analysedSong(writeFile("unsaved.mp3", HVXFixtureFormat::Mp3Cbr, "Song"), 0);
    auto deleted = songs.at(3);
    // The path is read now because the song is deleted during the run.
    const QString deletedFile = deleted->path();
    HVXTagger tagger(false, m_database);
    Notifications notifications(tagger);
    notifications.onPost = [&](const QString& name) {
        if (name != HVXTaggerWillStartNotification) return;
        // The run waits while the main thread deletes a song.
        m_database->managedObjectContext()->deleteObject(deleted);
        m_database->save();
    };
    tagger.retag(songs + QList{unsaved});
    EXPECT_TRUE(tagger.isRunning());
    tagger.retag(songs);  // ignored while running
    runToEnd(tagger);

    EXPECT_EQ(tagger.progress().done, 11u) << "a song gone meanwhile counts as done";
    EXPECT_EQ(tagger.progress().total, 11u);
    // A single start notification also shows that the second retag call began no run of its own.
    EXPECT_EQ(notifications.count(HVXTaggerWillStartNotification), 1);
    EXPECT_GE(notifications.count(HVXTaggerDidProgressNotification), 1);
    EXPECT_EQ(notifications.names.last(), HVXTaggerDidStopNotification);
    for (const auto& song : songs + QList{unsaved}) {
        if (song == deleted) continue;
        SCOPED_TRACE(song->path().toStdString());
        EXPECT_EQ(fileKey(song->path()), "8A");
        EXPECT_EQ(song->tagKey(), "8A") << "the child context's changes reach the main context";
    }
    // Deleting the song leaves its file in place, and the run must not write a key to it.
    EXPECT_EQ(fileKey(deletedFile), "");
    EXPECT_FALSE(m_database->hasChanges());
    EXPECT_EQ(m_traktor->cancels + m_rekordbox->cancels, 0);
}

TEST_F(HVXTaggerTest, CancellingARetagKeepsEarlierSavesAndOthersExports) {
    // For 1000 songs the progress step is 20, so the first progress notification, which cancels
    // the run, comes long before the end.
    const auto songs = savedSongs(1000);
    HVXTagger tagger(false, m_database);
    Notifications notifications(tagger);
    notifications.onPost = [&](const QString& name) {
        if (name == HVXTaggerDidProgressNotification) tagger.cancel();
    };
    tagger.retag(songs);
    runToEnd(tagger);
    const quint64 done = tagger.progress().done;
    EXPECT_GT(done, 0u);
    EXPECT_LT(done, 1000u);
    int written = 0;
    for (const auto& song : songs) {
        if (song->tagKey() == "8A") ++written;
    }
    EXPECT_EQ(quint64(written), done) << "the songs done are saved, the rest untouched";
    // Songs are taken in list order, so the last one is still without a key after an early cancel.
    EXPECT_EQ(fileKey(songs.last()->path()), "");
    EXPECT_EQ(notifications.names.last(), HVXTaggerDidStopNotification);
    EXPECT_EQ(m_traktor->cancels + m_rekordbox->cancels, 0);
}

TEST_F(HVXTaggerTest, CuePointRunsExportOrRemoveAndRunBesideARetag) {
    set(HVXExportCuePointsToSeratoKey, true);
    set(HVXExportCuePointsToTraktorKey, true);
    // Whatever an earlier case of the process left.
    set(HVXExportCuePointsToRekordboxKey, false);
    const auto songs = savedSongs(3);
    for (const auto& song : songs) {
        auto cuePoint = m_database->newCuePoint();
        cuePoint->setTime(1);
        cuePoint->setSong(song);
    }
    ASSERT_TRUE(m_database->save());
    HVXTagger retagger(false, m_database);
    HVXTagger cueTagger(true, m_database);
    Notifications cueNotifications(cueTagger);
    // Both taggers work on the same songs at the same time; being busy is a state of each tagger,
    // not a shared one.
    cueTagger.retag(songs);
    retagger.retag(songs);
    EXPECT_TRUE(cueTagger.isRunning());
    EXPECT_TRUE(retagger.isRunning());
    runToEnd(cueTagger);
    runToEnd(retagger);
    for (const auto& song : songs) {
        const auto tag = HVXTag::tagAtPath(song->path(), true);
        EXPECT_EQ(tag->seratoCuePoints()->size(), 1);
    }
    // The export is saved once for the run, not once for each of the three songs. Rekordbox is
    // switched off and gets none.
    EXPECT_EQ(m_traktor->saves, 1);
    EXPECT_EQ(m_rekordbox->saves, 0);
    EXPECT_EQ(cueNotifications.count(HVXTaggerDidStopNotification), 1);

    // Clearing the names makes the counts below belong to the removal run alone, which posts start
    // and progress but no stop notification.
    cueNotifications.names.clear();
    cueTagger.removeCuePoints(songs);
    EXPECT_TRUE(cueTagger.removingCuePoints());
    runToEnd(cueTagger);
    for (const auto& song : songs) {
        EXPECT_TRUE(HVXTag::tagAtPath(song->path(), true)->seratoCuePoints()->isEmpty());
    }
    EXPECT_EQ(cueNotifications.count(HVXTaggerWillStartNotification), 1);
    EXPECT_GE(cueNotifications.count(HVXTaggerDidProgressNotification), 1);
    EXPECT_EQ(cueNotifications.count(HVXTaggerDidStopNotification), 0);

    // A cancelled cue-point run drops the queued exports.
    cueNotifications.onPost = [&](const QString& name) {
        if (name == HVXTaggerWillStartNotification) cueTagger.cancel();
    };
    cueTagger.retag(songs);
    runToEnd(cueTagger);
    // Cancelling at the start notification leaves no song done. Both queues are cancelled, even
    // Rekordbox, whose export is off.
    EXPECT_EQ(cueTagger.progress().done, 0u);
    EXPECT_EQ(m_traktor->cancels, 1);
    EXPECT_EQ(m_rekordbox->cancels, 1);
}

TEST_F(HVXTaggerTest, ATaggerGoneBeforeItsLastHopsIsLeftAlone) {
    set(HVXExportCuePointsToTraktorKey, true);
    const auto songs = savedSongs(2);
    {
        HVXTagger cueTagger(true, m_database);
        Notifications notifications(cueTagger);
        cueTagger.retag(songs);
        ASSERT_TRUE(HVXRunUntil(
            [&] { return notifications.count(HVXTaggerWillStartNotification) == 1; }, 120000));
        // The rest of the run needs nothing of the main thread: it ends before any hop is seen.
        const QDeadlineTimer deadline(120000);
        while (cueTagger.isRunning() && !deadline.hasExpired()) QThread::msleep(1);
        ASSERT_FALSE(cueTagger.isRunning());
    }
    // Lets the pending work come up now that the tagger is gone; a late export would raise the
    // save count.
    HVXRunUntil([] { return false; }, 100);
    EXPECT_EQ(m_traktor->saves, 0) << "the export hop of a destroyed tagger is dropped";
}

}  // namespace
