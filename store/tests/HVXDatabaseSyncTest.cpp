/*
 * Checks the one-way synchronisation that copies songs from the main shared database into a second
 * one, matching them by path. The fixture listens for the target's notifications and keeps the
 * object IDs that the finishing one carries, so a case fills both stores, saves, calls sync() and
 * then reads the two lists. A stored date of the last synchronisation decides whether another is
 * due. One case makes the target refuse inserts, to show that this date then stays as it was.
 */
#include <sqlite3.h>

#include <QCoreApplication>
#include <QFile>

#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongKeySegment.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

class HVXDatabaseSyncTest : public HVXTemporaryFolderTest {
protected:
    // Both observers filter on the target as sender, so notifications from the main database do
    // not reach them.
    void SetUp() override {
        m_main = HVXDatabase::sharedDatabase();
        m_target = HVXDatabase::BlendoraDatabase();
        m_observer = HVXNotificationCenter::defaultCenter().addObserver(
            HVXDatabaseSyncDidFinishNotification, m_target.get(),
            [this](const HVXNotification& notification) {
                m_changedSongs = notification.userInfo()
                                     .value(HVXDatabaseSyncObjectIDsForChangedSongsKey)
                                     .value<QList<HVXManagedObjectID>>();
                m_changedSegments = notification.userInfo()
                                        .value(HVXDatabaseSyncSongObjectIDsForChangedSegmentsKey)
                                        .value<QList<HVXManagedObjectID>>();
                m_finished = true;
            });
        m_began = HVXNotificationCenter::defaultCenter().addObserver(
            HVXDatabaseSyncWillBeginNotification, m_target.get(),
            [this](const HVXNotification&) { EXPECT_TRUE(m_target->isSyncing()); });
    }
    // Each song gets a tempo and a current analysis date. An empty file name leaves it without a
    // path, and so with nothing to match on.
    std::shared_ptr<HVXDataSong> song(HVXDatabase& database, const QString& name,
                                      const QString& fileName) {
        auto song = database.newLibrarySong();
        song->setName(name);
        song->setTempo(120.0f);
        song->setAnalysisDate(QDateTime::currentDateTimeUtc());
        if (!fileName.isEmpty()) {
            QFile audio(path(fileName));
            EXPECT_TRUE(audio.open(QIODevice::WriteOnly));
            audio.write("audio");
            song->setPath(audio.fileName());
        }
        return song;
    }
    // The finishing notification may arrive through the event loop after the call has returned, so
    // up to 100 turns are given to it. isSyncing() must be false again as soon as the call
    // returns. The closing ASSERT leaves only this helper, not the calling test.
    void sync() {
        m_finished = false;
        m_target->syncWithHVXDatabase();
        EXPECT_FALSE(m_target->isSyncing());
        for (int turn = 0; turn < 100 && !m_finished; ++turn) QCoreApplication::processEvents();
        ASSERT_TRUE(m_finished);
    }
    std::shared_ptr<HVXDataSong> targetSong(const QString& name) {
        for (const auto& song : m_target->allSongs()) {
            if (song->name() == name) return song;
        }
        return nullptr;
    }

    std::shared_ptr<HVXDatabase> m_main;
    std::shared_ptr<HVXDatabase> m_target;
    HVXNotificationObserver m_observer;
    HVXNotificationObserver m_began;
    // Both lists hold the result of the latest finished synchronisation and are replaced by the
    // next.
    QList<HVXManagedObjectID> m_changedSongs;
    QList<HVXManagedObjectID> m_changedSegments;
    bool m_finished = false;
};

TEST_F(HVXDatabaseSyncTest, MergesNewAndChangedSongsByPath) {
    auto analysed = song(*m_main, QStringLiteral("Analysed"), QStringLiteral("a.mp3"));
    // The later segment is created first, so creation order differs from time order.
    for (double start : {30.0, 0.0}) {
        auto segment = m_main->newKeySegment();
        segment->setStartTime(start);
        segment->setLength(30.0);
        segment->setKey(QStringLiteral("4A"));
        segment->setSong(analysed);
    }
    song(*m_main, QStringLiteral("Second"), QStringLiteral("b.mp3"));
    song(*m_main, QStringLiteral("Without file"), QString());
    ASSERT_TRUE(m_main->save());
    auto targetOnly = song(*m_target, QStringLiteral("Target only"), QStringLiteral("z.mp3"));
    ASSERT_TRUE(m_target->save());

    EXPECT_TRUE(m_target->shouldSyncWithHVXDatabase()) << "first synchronisation";
    sync();
    // Of the three songs in the main database, the one without a file is left out, so two are
    // reported. Being new, they count as changed in their segments too.
    EXPECT_EQ(m_changedSongs.size(), 2);
    EXPECT_EQ(m_changedSegments, m_changedSongs);
    auto copied = targetSong(QStringLiteral("Analysed"));
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->path(), analysed->path());
    EXPECT_EQ(copied->keySegments().size(), 2);
    // A store object of its own reads what the synchronisation saved.
    EXPECT_EQ(HVXDatabase(m_target->URL()).libraryCollection()->songs().size(), 3);
    EXPECT_FALSE(targetSong(QStringLiteral("Without file")));
    EXPECT_EQ(targetOnly->name(), QStringLiteral("Target only"));
    // Two copied songs and the one that was there before: the synchronisation removes nothing from
    // the target.
    EXPECT_EQ(m_target->allSongs().size(), 3);
    EXPECT_FALSE(m_target->shouldSyncWithHVXDatabase()) << "nothing new since";

    // Everything again: equal songs, with their key segments in another order, enter neither
    // list; a new path becomes a new song in both.
    HVXUserDefaults::standardUserDefaults().removeObjectForKey(
        HVXDatabaseLastSyncedHVXDBModificationDateKey);
    // With the stored date removed, the songs already copied are compared again, and only this one
    // differs.
    song(*m_main, QStringLiteral("Third"), QStringLiteral("c.mp3"));
    ASSERT_TRUE(m_main->save());
    sync();
    ASSERT_EQ(m_changedSongs.size(), 1);
    EXPECT_EQ(m_changedSongs, m_changedSegments);
    EXPECT_EQ(m_changedSongs.first(), targetSong(QStringLiteral("Third"))->objectID());

    // A renamed song is merged into the target song at its path.
    analysed->setName(QStringLiteral("Renamed"));
    // Sixty seconds ahead, so the renamed song carries a later date than at the last
    // synchronisation.
    analysed->setAnalysisDate(QDateTime::currentDateTimeUtc().addSecs(60));
    ASSERT_TRUE(m_main->save());
    sync();
    // The ID is that of the earlier copy, so the song was updated in place and not added twice.
    // Its segments did not change, hence the empty second list.
    EXPECT_EQ(m_changedSongs, QList<HVXManagedObjectID>{copied->objectID()});
    EXPECT_TRUE(m_changedSegments.isEmpty());
}

TEST_F(HVXDatabaseSyncTest, FailedTargetSaveKeepsTheLastSyncedDate) {
    // The shared store lives as long as the process: earlier cases may have left songs in it.
    const qsizetype songsBefore = m_main->allSongs().size();
    song(*m_main, QStringLiteral("First"), QStringLiteral("a.mp3"));
    ASSERT_TRUE(m_main->save());
    // Opens the target store, so that its Song table exists before the trigger below is put on it.
    ASSERT_TRUE(m_target->managedObjectContext());
    const QDateTime earlier = QDateTime::currentDateTimeUtc().addDays(-1);
    // A known date a day back, so an unchanged value can be recognised after the synchronisation.
    HVXUserDefaults::standardUserDefaults().setObject(HVXDatabaseLastSyncedHVXDBModificationDateKey,
                                                      earlier);

    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(m_target->path()).constData(), &database), SQLITE_OK);
    // The trigger is stored in the database file and stays after this connection closes. From then
    // on, every insert into Song through the target is aborted.
    ASSERT_EQ(sqlite3_exec(database,
                           "CREATE TRIGGER refuse BEFORE INSERT ON Song "
                           "BEGIN SELECT RAISE(ABORT, 'read only'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);

    // The helper also requires the finishing notification here, so a failed save must still end
    // the synchronisation.
    sync();
    EXPECT_EQ(HVXUserDefaults::standardUserDefaults()
                  .valueForKey(HVXDatabaseLastSyncedHVXDBModificationDateKey)
                  .toDateTime(),
              earlier);
    EXPECT_TRUE(m_target->shouldSyncWithHVXDatabase()) << "the songs are offered again";
    EXPECT_EQ(m_main->allSongs().size(), songsBefore + 1);
    // The failure stays with the target: the main database keeps its new song and has nothing left
    // to save.
    EXPECT_FALSE(m_main->hasChanges());
}

}  // namespace
