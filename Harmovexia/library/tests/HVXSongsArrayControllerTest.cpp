/*
 * Drives the song list's controller over a test store and checks which rows it shows, in what
 * order and with what selection, while songs are sorted, searched, tagged, edited, added and
 * removed. A test builds songs, hands them over as content or through a collection selected in the
 * sidebar, and compares the arranged rows with literal names or with a second controller built
 * afresh over the same songs. Settings and the stored order live in the fixture's m_defaults,
 * which the controllers of one test share. Many results arrive later, from store changes, tag
 * notifications or worker threads, so tests poll with HVXRunUntil and push pending edits out with
 * processPendingChanges before judging the list.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

#include "Harmovexia/library/HVXBrowsePaneBindingsHelper.h"
#include "Harmovexia/library/HVXBrowserPlayer.h"
#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/HVXSongRowValues.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/library/HVXSongsTableModel.h"
#include "Harmovexia/library/tests/HVXBrowserTestSupport.h"
#include "Harmovexia/pasteboard/HVXBrowserPasteboard.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/HVXDataSongSideCache.h"
#include "Harmovexia/songtags/TagItemManager.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSmartCollection.h"

namespace {

// One song to build. The name is a borrowed pointer that songs() copies into a QString, so the
// bytes behind it need to live only until songs() returns; tests that compose names keep them in a
// QByteArray list for that reason.
struct SongRow {
    const char* name;
    float tempo;
    int analysedDaysAgo;
};

class HVXSongsArrayControllerTest : public HVXBrowserStoreTest {
protected:
    // Fixes the tempo range at 70 to 140 with adjustment on, so a search's outcome doesn't hang on
    // default settings. A song at 64.1 is then found as 128.2, its double, which lies inside the
    // range.
    void SetUp() override {
        HVXBrowserStoreTest::SetUp();
        m_defaults.setBool(HVXAdjustTempoKey, true);
        m_defaults.setInteger(HVXTempoMinimumKey, 70);
        m_defaults.setInteger(HVXTempoMaximumKey, 140);
    }

    QList<HVXArrayController::Object> songs(const QList<SongRow>& rows) {
        QList<HVXArrayController::Object> made;
        // One clock reading serves all rows, so rows with the same analysedDaysAgo get identical
        // dates and tie when sorted by analysis, while different values differ by whole days.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const SongRow& row : rows) {
            auto song = m_database->newLibrarySong();
            song->setName(QString::fromUtf8(row.name));
            song->setTempo(row.tempo);
            // The count runs backwards: 9 gives a date nine days ago, and so a row ahead of one
            // with 1 when the oldest analysis comes first.
            song->setAnalysisDate(now.addDays(-row.analysedDaysAgo));
            made.append(song);
        }
        return made;
    }

    // Reads the names in shown order. The cast is unchecked, so the controller passed in must hold
    // nothing but HVXDataSong objects.
    static QStringList names(const HVXArrayController& controller) {
        QStringList listed;
        for (const auto& row : controller.arrangedObjects()) {
            listed << static_cast<const HVXDataSong&>(*row).name();
        }
        return listed;
    }
};

}  // namespace

// The first controller is destroyed before the second is built, and the two share only the
// defaults and the content. The order by name can therefore reach the second one only through what
// sortAndStore wrote to m_defaults.
TEST_F(HVXSongsArrayControllerTest, SortsOldestAnalysisFirstUntilAnOrderIsStored) {
    const auto content = songs({{"new", 120, 1}, {"old", 120, 9}, {"mid", 120, 5}});
    {
        HVXSongsArrayController controller(m_defaults);
        controller.setContent(content);
        EXPECT_EQ(names(controller), (QStringList{"old", "mid", "new"}));
        // The false asks for a descending order, so the names run old, new, mid. That differs from
        // the order by analysis date (old, mid, new), which makes the two distinguishable.
        controller.sortAndStore({{"name", false}});
        EXPECT_EQ(names(controller), (QStringList{"old", "new", "mid"}));
    }
    HVXSongsArrayController reopened(m_defaults);
    reopened.setContent(content);
    EXPECT_EQ(names(reopened), (QStringList{"old", "new", "mid"}));
}

// The text "128 house" finds "Pulse" by its tempo of 128.2 and "128 house anthem" by its name,
// while "House only" at 100 has neither the number nor the whole text and stays out. "Slow" at
// 64.1 is found only as long as tempos are adjusted into the range.
TEST_F(HVXSongsArrayControllerTest, SearchFollowsTheInputsAndTheTempoSetting) {
    HVXSongsArrayController controller(m_defaults);
    controller.setContent(songs({{"Pulse", 128.2f, 4},
                                 {"Slow", 64.1f, 3},
                                 {"128 house anthem", 90, 2},
                                 {"House only", 100, 1}}));
    QString text = "128 house";
    // The text is captured by reference, so later changes to the local string are seen whenever
    // the controller asks its source again.
    controller.setSearchSources([] { return QStringList(); }, [&] { return text; });
    controller.search();
    EXPECT_EQ(names(controller), (QStringList{"Pulse", "Slow", "128 house anthem"}));

    // No search() follows: the controller has to notice the changed setting by itself and test the
    // rows again. Without doubling, 64.1 no longer answers to 128 and "Slow" drops out.
    m_defaults.setBool(HVXAdjustTempoKey, false);
    EXPECT_EQ(names(controller), (QStringList{"Pulse", "128 house anthem"}));

    // Clearing the local string tells the controller nothing. The call for a changed collection
    // makes it read the sources again, and with no text all four rows return.
    text.clear();
    controller.selectedCollectionChanged();
    EXPECT_EQ(names(controller).size(), 4);
}

// Typing narrows the shown rows keystroke by keystroke; each step shows what a fresh search of
// its text shows, also after a song changed, joined or left the list between two keystrokes, and
// whether the songs' search fields were read at the search, ahead of it or after it (the search
// having no time to read them: it shows the rows it could test, in their order, then the rest).
TEST_F(HVXSongsArrayControllerTest, TypingShowsWhatAFreshSearchShows) {
    enum class Reading { AtTheSearch, Ahead, AfterTheSearch };
    for (const Reading reading : {Reading::AtTheSearch, Reading::Ahead, Reading::AfterTheSearch}) {
        // AtTheSearch and Ahead have the same unlimited reading time. They differ only in that
        // Ahead waits in settle() until the fields are prepared, so that the search finds them
        // already read.
        const bool readAhead = reading == Reading::Ahead;
        SCOPED_TRACE(int(reading));
        auto content = songs({{"Deep House", 120, 6},
                              {"Deep Heat", 121, 5},
                              {"Deeper Hope", 122, 4},
                              {"Dub Hour", 123, 3},
                              {"Café Deep", 124, 2},
                              {"Nothing", 125, 1}});
        const auto joining = songs({{"Deep Hole", 126, 0}});
        // Pushes out the changes left from building the songs before the controller under test
        // exists, so they don't mix with the edits made between keystrokes.
        m_database->managedObjectContext()->processPendingChanges();
        // Searches that must read every field in time are given all the time they need: a
        // busy machine may hold the test longer than the few milliseconds a search has.
        constexpr int kAllTheTime = std::numeric_limits<int>::max();
        HVXSongsArrayController typed(m_defaults);
        // A limit of 0 leaves the search no time to read fields, which forces the path where rows
        // are shown first and completed later.
        typed.setFieldReadingLimit(0, reading == Reading::AfterTheSearch ? 0 : kAllTheTime);
        typed.setDatabase(m_database);
        typed.setContent(content);
        QString text;
        typed.setSearchSources([] { return QStringList(); }, [&] { return text; });
        // Builds a new controller for each keystroke, so nothing narrowed or remembered by an
        // earlier search can enter the expected result. Content and text are captured by reference
        // and stand as they are at the moment of the call.
        const auto freshNames = [&] {
            HVXSongsArrayController fresh(m_defaults);
            fresh.setFieldReadingLimit(0, kAllTheTime);
            fresh.setContent(content);
            fresh.setSearchSources([] { return QStringList(); }, [&] { return text; });
            fresh.search();
            return names(fresh);
        };
        // Does nothing unless fields are to be read ahead. The ASSERT leaves only this lambda: on
        // a timeout the failure is recorded, but the steps that follow still run.
        const auto settle = [&] {
            if (readAhead) {
                ASSERT_TRUE(HVXRunUntil([&] { return typed.searchFieldsPrepared(); }));
            }
        };
        settle();
        // The steps type forwards, delete backwards and run into a dead end. "deep x" matches no
        // name, so the "deep" after it can't be answered by narrowing the rows shown before and
        // has to bring hidden rows back.
        const QStringList steps = {"d",      "de",      "dee",     "deep",     "deep ",
                                   "deep h", "deep ho", "deep h",  "deep",     "deep x",
                                   "deep",   "deep h",  "deep ho", "deep hou", "deep ho"};
        for (qsizetype step = 0; step < steps.size(); ++step) {
            SCOPED_TRACE(steps[step].toStdString());
            // "Dub Hour" was hidden by "deep h" at step 5 and becomes "Deep Hollow" just before
            // "deep ho". Testing only the rows still shown would miss it, although the new text
            // merely extends the old one.
            if (step == 6) {
                // Renamed between keystrokes: a row the last search hid may show now.
                std::static_pointer_cast<HVXDataSong>(content[3])->setName("Deep Hollow");
                m_database->managedObjectContext()->processPendingChanges();
                settle();
            }
            // At step 12 "Deep Hole" joins as the text grows from "deep h" to "deep ho". At step
            // 14 "Deep House", the first row of the content, leaves as the text shrinks from "deep
            // hou" to "deep ho". Both change the content under a standing search, in the narrowing
            // and in the widening direction.
            if (step == 12 || step == 14) {
                // A song joins the list, then one leaves it.
                if (step == 12) content.append(joining);
                if (step == 14) content.removeAt(0);
                typed.setContent(content);
                settle();
            }
            text = steps[step];
            typed.search();
            const QStringList fresh = freshNames();
            // With no reading time the first result may be incomplete, but it must not be wrong:
            // the rows shown have to be a subset of the fresh result in the same relative order.
            if (reading == Reading::AfterTheSearch) {
                const QStringList shown = names(typed);
                // Names are ordered by their place in the fresh result. A name that isn't in it
                // gets index -1, sorts before everything and makes std::includes fail, so a row
                // shown wrongly is caught as well as a swapped pair. This relies on the names
                // being distinct.
                EXPECT_TRUE(std::includes(fresh.begin(), fresh.end(), shown.begin(), shown.end(),
                                          [&](const QString& a, const QString& b) {
                                              return fresh.indexOf(a) < fresh.indexOf(b);
                                          }))
                    << shown.join(", ").toStdString() << " / " << fresh.join(", ").toStdString();
                // The missing rows must then enter without another call to search().
                EXPECT_TRUE(HVXRunUntil([&] { return names(typed) == fresh; }))
                    << names(typed).join(", ").toStdString();
            } else {
                EXPECT_EQ(names(typed), fresh);
            }
        }
    }
}

namespace {

// Stands in for the player: it counts as playing whenever a song is set. Toggling only adds to the
// counter and leaves the song in place, so a test can tell one pause from several.
class FakePlayer : public HVXBrowserPlayer {
public:
    std::shared_ptr<HVXDataSong> song() const override { return playing; }
    bool isPlaying() const override { return bool(playing); }
    void togglePlayback() override { ++toggles; }
    std::shared_ptr<HVXDataSong> playing;
    int toggles = 0;
};

// The library and the collection "Set" holding three songs with files, in a sidebar.
class HVXSongListTest : public HVXSongsArrayControllerTest {
protected:
    // The songs were analysed 3, 2 and 1 days ago, so the default order, oldest first, shows a, b,
    // c and a row's index equals its index in m_songs. The list is connected to the sidebar last,
    // once it has its asker, player and database and the sidebar has its content.
    void SetUp() override {
        HVXSongsArrayControllerTest::SetUp();
        m_set = m_database->newCollection();
        m_set->setName("Set");
        for (const auto& object : songs({{"a", 120, 3}, {"b", 120, 2}, {"c", 120, 1}})) {
            auto song = std::static_pointer_cast<HVXDataSong>(object);
            QFile file(path(song->name() + ".mp3"));
            // Opening for writing creates an empty file, enough for tests that need the song's
            // file to exist. QFile closes it when it goes out of scope.
            file.open(QIODevice::WriteOnly);
            song->setFileURL(QUrl::fromLocalFile(file.fileName()));
            // A middle level: the tests below count -3 as too loud and expect a quality tip at
            // -20, while -12 draws neither.
            song->setVolume(-12.0f);
            m_songs.append(song);
        }
        m_database->addSongs(m_songs, m_set);
        m_collections.setContent({m_database->libraryCollection(), m_set});
        m_list.setAsker(&m_asker);
        m_list.setPlayer(m_player);
        m_list.setDatabase(m_database);
        m_list.setCollectionsArrayController(&m_collections);
    }

    // Chooses a collection as a click in the sidebar would. The list isn't told directly; it
    // follows m_collections, to which SetUp connected it.
    void select(const std::shared_ptr<QObject>& item) { m_collections.setSelectedObjects({item}); }

    std::shared_ptr<HVXDataCollection> m_set;
    QList<std::shared_ptr<HVXDataSong>> m_songs;
    std::shared_ptr<FakePlayer> m_player = std::make_shared<FakePlayer>();
    // Declared before m_list because the list is given a pointer to it: members are destroyed in
    // reverse order, so the list goes first.
    HVXCollectionsArrayController m_collections{m_asker, m_defaults};
    HVXSongsArrayController m_list{m_defaults};
};

}  // namespace

// A removal from the library has to be confirmed. The asker refuses until confirmsRemoval is set,
// so the first two attempts only leave their messages behind and the library keeps its three
// songs.
TEST_F(HVXSongListTest, RemovingFromTheLibraryAsksAndPausesTheSongPlaying) {
    select(m_database->libraryCollection());
    ASSERT_EQ(m_list.arrangedObjects().size(), 3);
    m_list.setSelectionIndexes({0});
    m_list.remove();  // cancelled
    // Goes through removeObjects with two songs, where remove() took the one selected row, so that
    // both entry points and both wordings, singular and plural, are covered.
    m_list.removeObjects({m_songs[0], m_songs[1]});
    ASSERT_EQ(m_asker.messages.size(), 2);
    // The bar ends the title within the recorded message. Including it keeps the singular from
    // matching "Remove selected songs".
    EXPECT_TRUE(m_asker.messages[0].startsWith("Remove selected song|"));
    EXPECT_TRUE(m_asker.messages[0].contains("the selected song from"));
    EXPECT_TRUE(m_asker.messages[1].startsWith("Remove selected songs|"));
    EXPECT_EQ(m_database->libraryCollection()->songs().size(), 3);

    m_asker.confirmsRemoval = true;
    // The playing song is one of the two being removed. The player must be toggled once for the
    // whole removal, not once per song.
    m_player->playing = m_songs[1];
    m_list.removeObjects({m_songs[0], m_songs[1]});
    EXPECT_EQ(m_player->toggles, 1);
    EXPECT_EQ(m_database->libraryCollection()->songs(), QList{m_songs[2]});
    EXPECT_EQ(m_list.arrangedObjects().size(), 1);
}

// Row 1 is b. Taking it out of a user's collection needs no confirmation, as the song stays in the
// library, which still counts three.
TEST_F(HVXSongListTest, RemovingFromAUserCollectionOnlyUnlinks) {
    select(m_set);
    m_list.setSelectionIndexes({1});
    m_list.remove();
    EXPECT_TRUE(m_asker.messages.isEmpty());
    EXPECT_EQ(m_set->songs(), (QList{m_songs[0], m_songs[2]}));
    EXPECT_EQ(m_database->libraryCollection()->songs().size(), 3);
    EXPECT_EQ(m_list.arrangedObjects().size(), 2);
}

// Songs joining the shown collection enter the list on their own, each at the place a fresh
// arrangement gives it (a song the search hides stays out), with one inserted row each in the
// table's model and no reset, the selection and the counts following; songs joining another
// collection change nothing; the counts follow a song leaving too.
TEST_F(HVXSongListTest, SongsJoiningTheShownCollectionEnterAtTheirPlacesWithoutAReload) {
    QString text;
    m_list.setSearchSources({}, [&] { return text; });
    select(m_database->libraryCollection());
    // The highest tempo comes first. The three songs already there all have 120, so newcomers can
    // land ahead of them, behind them or, with an equal tempo, in a tie.
    m_list.setSortDescriptors({{"tempo", false}});
    text = QStringLiteral("deep");
    for (const auto& song : m_songs) song->setName(QStringLiteral("Deep ") + song->name());
    m_database->managedObjectContext()->processPendingChanges();
    m_list.search();
    // The list has to show its three rows before the model and the spies are made; otherwise
    // changes from this first arrangement could be counted as resets or inserted rows.
    ASSERT_TRUE(HVXRunUntil([&] { return m_list.arrangedObjects().size() == 3; }));
    m_list.setSelectedObjects({m_songs[2]});
    HVXSongsTableModel model(m_list);
    HVXBrowsePaneBindingsHelper counts;
    counts.setSongsController(&m_list);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    QList<std::shared_ptr<HVXDataSong>> joined;
    // By tempo alone "Elsewhere" at 126 would take the second row, but its name doesn't match
    // "deep" and it has to stay out. "Deep Same" ties with the three songs at 120 and is expected
    // behind them.
    for (const auto& [name, tempo] : {std::pair{"Deep Fast", 130.0f},
                                      {"Elsewhere", 126.0f},
                                      {"Deep Slow", 90.0f},
                                      {"Deep Same", 120.0f}}) {
        auto song = m_database->newLibrarySong();
        song->setName(QString::fromUtf8(name));
        song->setTempo(tempo);
        song->setVolume(-3.0f);  // too loud
        joined.append(song);
    }
    // This song goes into the collection that isn't shown, so it must add no row to the list.
    m_database->addSongs({m_database->newSong()}, m_set);
    ASSERT_TRUE(HVXRunUntil([&] { return m_list.arrangedObjects().size() == 6; }));
    EXPECT_EQ(names(m_list),
              (QStringList{"Deep Fast", "Deep a", "Deep b", "Deep c", "Deep Same", "Deep Slow"}));
    // Three of the four newcomers match the search, each giving one inserted row. A reset would
    // make the table drop its rows and rebuild them.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 3);
    EXPECT_EQ(m_list.selectedObjects(), (QList<HVXArrayController::Object>{m_songs[2]}));
    // "Deep c" was the last of three rows, at index 2. "Deep Fast" enters above it and "Deep Same"
    // and "Deep Slow" below, so the selected row moves to index 3.
    EXPECT_EQ(model.selectionModel()->selectedRows(), (QModelIndexList{model.index(3, 0)}));
    EXPECT_EQ(counts.songsCount(), 6u);
    // Three newcomers at -3 are shown and counted as loud. "Elsewhere" is as loud but hidden, so
    // it isn't counted.
    EXPECT_EQ(counts.loudCount(), 3u);
    // The list and the sidebar's count of the library follow the songs' leaving too.
    m_asker.confirmsRemoval = true;
    m_list.removeObjects({joined[0]});
    EXPECT_TRUE(HVXRunUntil([&] { return m_list.arrangedObjects().size() == 5; }));
    // The sidebar's count catches up in its own time, so it is polled for rather than read right
    // after the removal.
    EXPECT_TRUE(HVXRunUntil([&] {
        return m_collections.songCount(*m_database->libraryCollection()) ==
               m_database->libraryCollection()->songCount();
    }));
}

// A search with words asks for every song's snapshot once. Songs whose store copy is as new as
// their file take it, and the list stands as it showed them: only the song whose file was read
// announces its snapshot, and joins the search by its file's tags. Once every row was asked for,
// the next search with words asks for none, and a song joining the list is asked for alone.
TEST_F(HVXSongListTest, ASearchAsksForEachSnapshotOnceAndPlacesAgainOnlyFilesRead) {
    // Lies a minute ahead so that the store's copy counts as newer than files written moments ago.
    // The two songs given this date take their values from the store; m_songs[1] gets no such date
    // and its file is read.
    const QDateTime stored = QDateTime::currentDateTimeUtc().addSecs(60);
    for (const auto& [song, genre] : {std::pair{m_songs[0], "House"}, {m_songs[2], "House"}}) {
        song->setName(QStringLiteral("Deep ") + song->name());
        song->setGenre(QString::fromUtf8(genre));
        song->setTagUpdateDate(stored);
    }
    // Only the file's grouping contains "House", and nothing stored for m_songs[1] does. The song
    // can enter the search only once its file has been read.
    const QString tagged = HVXWriteTaggedFile(
        path(QStringLiteral("tagged.mp3")), HVXFixtureFormat::Mp3Cbr, QStringLiteral("Tagged"),
        [](HVXTag& tag) { tag.setGrouping(QStringLiteral("House Party")); });
    ASSERT_FALSE(tagged.isEmpty());
    m_songs[1]->setPath(tagged);
    // Loads asked for by earlier tests may still arrive: only these songs' count.
    QSet<const QObject*> listed;
    for (const auto& song : m_songs) listed.insert(song.get());
    int announced = 0;
    // Passing nullptr as the sender takes in the arrivals of every song, so the callback filters
    // by the songs in listed. The boolean adds 1 for a listed song and 0 for another.
    const HVXNotificationObserver arrivals = HVXNotificationCenter::defaultCenter().addObserver(
        HVXSongRowTagsDidLoadNotification, nullptr,
        [&](const HVXNotification& arrival) { announced += listed.contains(arrival.object()); });
    // That no load is running isn't enough, since it would also hold if nothing had been asked
    // for. Each song must have a tag item with its tags loaded as well.
    const auto allArrived = [&](const QList<std::shared_ptr<HVXDataSong>>& songs) {
        return !HVXSongRowSnapshotsLoading() &&
               std::all_of(songs.begin(), songs.end(), [](const auto& song) {
                   const auto item = HVXDataSongSideCache::of(*song)->tagItem();
                   return item && item->hasLoadedTags();
               });
    };
    QString text = QStringLiteral("house");
    m_list.setSearchSources({}, [&] { return text; });
    select(m_database->libraryCollection());
    m_list.search();
    EXPECT_EQ(names(m_list), (QStringList{"Deep a", "Deep c"}));
    ASSERT_TRUE(HVXRunUntil([&] { return allArrived(m_songs); }));
    // The row is waited for separately, as it may enter a little after the snapshot has arrived.
    EXPECT_TRUE(HVXRunUntil([&] { return names(m_list).size() == 3; }));
    // The song analysed two days ago takes its place between the other two, now under the title
    // from its file instead of the stored name "b".
    EXPECT_EQ(names(m_list), (QStringList{"Deep a", "Tagged", "Deep c"}));
    EXPECT_EQ(announced, 1);

    // Emptying the text and typing another word makes a second search over the same rows. Their
    // snapshots are all there, so no load may start.
    text.clear();
    m_list.search();
    text = QStringLiteral("deep");
    m_list.search();
    EXPECT_FALSE(HVXSongRowSnapshotsLoading()) << "rows asked for again";
    EXPECT_EQ(names(m_list), (QStringList{"Deep a", "Deep c"}));

    const auto joined = m_database->newLibrarySong();
    // Listed before its snapshot arrives, so an announcement for this song would be counted. Its
    // stored date is as new as the others', so it must take the store's copy in silence and leave
    // the count at 1.
    listed.insert(joined.get());
    QFile file(path(QStringLiteral("joined.mp3")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    joined->setPath(file.fileName());
    joined->setName(QStringLiteral("Deep Joined"));
    joined->setTagUpdateDate(stored);
    ASSERT_TRUE(HVXRunUntil([&] { return allArrived({joined}); }));
    EXPECT_TRUE(names(m_list).contains(QStringLiteral("Deep Joined")));
    EXPECT_EQ(announced, 1);
}

// Songs leaving the shown collection, deleted or only taken out of it, leave the list while a
// search stands, the rows that stay keeping their order, their selection and what the search read
// of them: the next keystroke shows what a fresh search shows.
TEST_F(HVXSongListTest, SongsLeavingTheShownCollectionLeaveTheRestAsASearchShowsIt) {
    QString text;
    m_list.setSearchSources({}, [&] { return text; });
    const auto more = songs({{"Deep d", 121, 1},
                             {"Deep e", 119, 1},
                             {"Other f", 118, 1},
                             {"Deep g", 117, 1},
                             {"Deep h", 116, 1}});
    // With these tempos the songs run from 125 down to 116 without a tie, in the order a to h, so
    // each expected order has only one solution. "Other f" sits in the middle, hidden by the
    // search.
    for (const auto& [song, tempo] :
         {std::pair{m_songs[0], 125.0f}, {m_songs[1], 124.0f}, {m_songs[2], 123.0f}}) {
        song->setName(QStringLiteral("Deep ") + song->name());
        song->setTempo(tempo);
    }
    // "Deep d" belongs to the library and to the set, so the set still has enough rows for the
    // second half of the test.
    m_database->addSongs({std::static_pointer_cast<HVXDataSong>(more[0])}, m_set);
    m_database->managedObjectContext()->processPendingChanges();
    select(m_database->libraryCollection());
    m_list.setSortDescriptors({{"tempo", false}});
    text = QStringLiteral("deep");
    m_list.search();
    ASSERT_TRUE(HVXRunUntil([&] { return m_list.searchFieldsPrepared(); }));
    ASSERT_EQ(names(m_list),
              (QStringList{"Deep a", "Deep b", "Deep c", "Deep d", "Deep e", "Deep g", "Deep h"}));
    // The selection covers b, e and h. e is about to leave, while b and h have to stay selected
    // although rows above them go.
    m_list.setSelectedObjects({m_songs[1], more[1], more[4]});
    HVXSongsTableModel model(m_list);

    // The first song of the content, a selected one and one the search hides.
    m_database->removeSongs({m_songs[0], std::static_pointer_cast<HVXDataSong>(more[1]),
                             std::static_pointer_cast<HVXDataSong>(more[2])},
                            m_database->libraryCollection());
    // Seven rows become five: a and e leave the shown list, while f was hidden and takes no shown
    // row with it.
    ASSERT_TRUE(HVXRunUntil([&] { return m_list.arrangedObjects().size() == 5; }));
    EXPECT_EQ(names(m_list), (QStringList{"Deep b", "Deep c", "Deep d", "Deep g", "Deep h"}));
    EXPECT_EQ(m_list.selectedObjects(), (QList<HVXArrayController::Object>{m_songs[1], more[4]}));
    EXPECT_EQ(model.rowCount(), 5);
    // Removing the first song shifts each song behind it in the content. If the fields read
    // earlier didn't shift along, this narrower text would be tested against a neighbour's values
    // and could show the wrong row.
    text = QStringLiteral("deep h");
    m_list.search();
    EXPECT_EQ(names(m_list), QStringList{"Deep h"});

    text = QStringLiteral("deep");
    // Only the library was named in the removal, yet a is missing from the set too: leaving the
    // library takes a song out of the other collections as well. Removing b from the set below is
    // the other case, where the song is only unlinked.
    select(m_set);
    m_list.search();
    ASSERT_TRUE(HVXRunUntil([&] { return m_list.searchFieldsPrepared(); }));
    ASSERT_EQ(names(m_list), (QStringList{"Deep b", "Deep c", "Deep d"}));
    m_database->removeSongs({m_songs[1]}, m_set);
    ASSERT_TRUE(HVXRunUntil([&] { return m_list.arrangedObjects().size() == 2; }));
    EXPECT_EQ(names(m_list), (QStringList{"Deep c", "Deep d"}));
    text = QStringLiteral("deep c");
    m_list.search();
    EXPECT_EQ(names(m_list), QStringList{"Deep c"});
}

// A shown smart collection follows songs joining the library, changing into and out of its rule
// and leaving the store, and, for a rule that reads the clock, the clock passing the moment a
// song leaves it: after each step the list is what a fresh reload of the collection shows, and
// songs that join it enter as inserted rows, with no reload.
TEST_F(HVXSongListTest, AShownSmartCollectionEndsAsAFreshReloadShowsIt) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An empty function marks a rule that doesn't depend on the clock; the last step of the loop
    // tests for it and is skipped.
    const std::function<void(HVXDataSong&)> noClock;
    // Each rule comes with a way to put a song inside or outside it. The volume decides for the
    // first, -3 being taken and -12 not; the analysis date decides for the second, now being taken
    // and three days ago not.
    const struct {
        const char* name;
        std::shared_ptr<HVXDataSmartCollection> collection;
        std::function<void(HVXDataSong&, bool)> take;
        // Makes a taken song leave the rule soon by the clock alone.
        std::function<void(HVXDataSong&)> leaveSoon;
    } rules[] = {
        {"Improve Tracks", m_collections.improveCollection(),
         [](HVXDataSong& song, bool taken) { song.setVolume(taken ? -3.0f : -12.0f); }, noClock},
        {"Recently Added", m_collections.recentlyAddedCollection(),
         [now](HVXDataSong& song, bool taken) {
             song.setAnalysisDate(taken ? now : now.addDays(-3));
         },
         [](HVXDataSong& song) {
             // Sets the date to a day ago plus 1.5 seconds. The song is still inside the rule when
             // this runs and falls out of it 1.5 seconds later with no edit at all.
             song.setAnalysisDate(QDateTime::currentDateTimeUtc().addSecs(-86400).addMSecs(1500));
         }},
    };
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.name);
        // The analysis date is set before the rule's own setter, which may replace it: for the
        // second rule a song not taken ends up with the older date. The song isn't in the library
        // yet, so it joins with its values complete.
        const auto newSong = [&](const QString& name, bool taken) {
            auto song = m_database->newSong();
            song->setName(name);
            song->setAnalysisDate(now);
            rule.take(*song, taken);
            return song;
        };
        // Arranges what the collection itself answers now, in the list's current order. It
        // compares objects rather than names, as the second pass reuses the names n0 to n4 while
        // songs from the first are still in the library.
        const auto fresh = [&] {
            HVXSongsArrayController reloaded(m_defaults);
            reloaded.setSortDescriptors(m_list.sortDescriptors());
            QList<HVXArrayController::Object> songs;
            for (const auto& song : rule.collection->songs()) songs.append(song);
            reloaded.setContent(songs);
            return reloaded.arrangedObjects();
        };
        // The expected rows are worked out again at each poll, because for a rule that reads the
        // clock the right answer can change while waiting.
        const auto endsFresh = [&] {
            m_database->managedObjectContext()->processPendingChanges();
            return HVXRunUntil([&] { return m_list.arrangedObjects() == fresh(); }, 30000);
        };
        // The sidebar has to list the smart collection before it can be selected, so one song that
        // fits the rule is added and the collection waited for.
        m_database->addLibrarySong(newSong(QStringLiteral("%1 first").arg(rule.name), true));
        m_database->managedObjectContext()->processPendingChanges();
        ASSERT_TRUE(
            HVXRunUntil([&] { return m_collections.arrangedObjects().contains(rule.collection); }));
        select(rule.collection);
        m_list.setSortDescriptors({{"name", true}});
        ASSERT_TRUE(endsFresh());

        // The spies start only after the list has settled, so they count nothing but the arrivals
        // that follow.
        QSignalSpy reloads(&m_list, &HVXArrayController::arrangedObjectsChanged);
        QSignalSpy inserted(&m_list, &HVXArrayController::arrangedObjectInserted);
        QList<std::shared_ptr<HVXDataSong>> arrived;
        for (const auto& [name, taken] :
             {std::pair{"n2", true}, {"n1", false}, {"n3", true}, {"n0", true}}) {
            arrived.append(newSong(QString::fromUtf8(name), taken));
            m_database->addLibrarySong(arrived.last());
        }
        // Joining the library first, judged once its values are saved, as the queue adds songs.
        const auto analysed = m_database->newLibrarySong();
        analysed->setName(QStringLiteral("n4"));
        // Pushes out the joining of the library on its own. The date and the volume then come as a
        // later change, and the song has to be judged again when they do.
        m_database->managedObjectContext()->processPendingChanges();
        analysed->setAnalysisDate(now);
        rule.take(*analysed, true);
        ASSERT_TRUE(endsFresh()) << names(m_list).join(", ").toStdString();
        for (const auto& song : {arrived[0], arrived[1], arrived[2], arrived[3], analysed})
            EXPECT_EQ(m_list.arrangedObjects().contains(song), song != arrived[1]);
        EXPECT_EQ(reloads.count(), 0);
        // The four are n2, n3, n0 and the late n4. n1 joined the library outside the rule and adds
        // no row.
        EXPECT_EQ(inserted.count(), 4);

        // Swaps two songs in one go: n1 comes into the rule and n2 leaves it, both by a change of
        // value and without touching the library's membership.
        rule.take(*arrived[1], true);
        rule.take(*arrived[0], false);
        EXPECT_TRUE(endsFresh()) << names(m_list).join(", ").toStdString();
        m_database->removeSongs({arrived[2]}, m_database->libraryCollection());
        EXPECT_TRUE(endsFresh()) << names(m_list).join(", ").toStdString();
        EXPECT_FALSE(m_list.arrangedObjects().contains(arrived[2]));

        if (rule.leaveSoon) {
            rule.leaveSoon(*arrived[3]);
            // The song must first be seen in the list. Otherwise the wait below could succeed
            // because the edit itself had taken it out, and not the passing time.
            ASSERT_TRUE(endsFresh());
            ASSERT_TRUE(m_list.arrangedObjects().contains(arrived[3]));
            EXPECT_TRUE(HVXRunUntil([&] {
                return !m_list.arrangedObjects().contains(arrived[3]) &&
                       m_list.arrangedObjects() == fresh();
            }));
        }
    }
}

// Rows are handed over in reverse, yet the drag lists files and row indexes in the list's order.
// Row 1 is left out because its file was deleted, although the song is still in the list and in
// the store.
TEST_F(HVXSongListTest, ADragCarriesOnlyRowsWhoseFileExists) {
    select(m_set);
    QFile::remove(path("b.mp3"));
    // The caller owns the returned mime data, hence the unique_ptr.
    const std::unique_ptr<QMimeData> drag(m_list.mimeDataForRows({2, 1, 0}));
    EXPECT_EQ(drag->urls(),
              (QList{QUrl::fromLocalFile(path("a.mp3")), QUrl::fromLocalFile(path("c.mp3"))}));
    EXPECT_EQ(HVXRowIndexes(*drag, HVXSongDragType), (QList{0, 2}));
    EXPECT_EQ(m_database->dataSongsFromPasteboard(drag.get()), (QList{m_songs[0], m_songs[2]}));
}

// The first argument tells whether the drag began in the list itself: the same file is copied when
// it comes from outside and ignored when it doesn't. "new.mp3" is never created, so a drop is
// judged by its URL being a local file and not by the file's existence. A web address and plain
// text that looks like a file name are both ignored.
TEST_F(HVXSongListTest, OnlyFilesFromElsewhereDropOnTheList) {
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(path("new.mp3"))});
    QMimeData web;
    web.setUrls({QUrl("http://example.com/a.mp3")});
    QMimeData text;
    text.setText("a.mp3");
    EXPECT_EQ(m_list.validateDrop(false, files), Qt::CopyAction);
    EXPECT_EQ(m_list.validateDrop(true, files), Qt::IgnoreAction);
    EXPECT_EQ(m_list.validateDrop(false, web), Qt::IgnoreAction);
    EXPECT_EQ(m_list.validateDrop(false, text), Qt::IgnoreAction);
}

// Row 0 at -20 draws the tip and row 1 at -12 draws none. The second argument says whether the row
// is selected: only an unselected row gets the added line asking to select it. Switching the
// warnings off silences the tip for any level.
TEST_F(HVXSongListTest, QualityTipsAndTypeSelect) {
    select(m_set);
    m_songs[0]->setVolume(-20.0f);
    m_defaults.setBool(HVXShowAudioQualityWarningsKey, true);
    EXPECT_EQ(m_list.qualityToolTip(0, true), "The audio quality of this file can be improved.");
    EXPECT_EQ(m_list.qualityToolTip(0, false),
              "The audio quality of this file can be improved.\nSelect the row to find out more.");
    EXPECT_EQ(m_list.qualityToolTip(1, false), "");
    m_defaults.setBool(HVXShowAudioQualityWarningsKey, false);
    EXPECT_EQ(m_list.qualityToolTip(0, false), "");
    // A space and the single digits 0 and 5 don't start a selection by typing, while 9, a letter
    // and the two-digit "12" do. Digits as such are therefore not excluded.
    for (const auto& [text, selects] : {std::pair{"5", false},
                                        {" ", false},
                                        {"0", false},
                                        {"9", true},
                                        {"a", true},
                                        {"12", true}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(HVXSongsArrayController::shouldTypeSelect(text), selects);
    }
}

// Songs change in the store while a sorted list shows them: a song that joined the library with
// no values yet gets them as the analysis saves its results, an edit renames another. Each time
// the list ends as a fresh arrangement of the same songs shows it, its selected songs selected.
TEST_F(HVXSongListTest, SongsChangedInTheStoreEndWhereAFreshArrangementPutsThem) {
    const auto library = songs({{"Deep Pulse", 128, 5},
                                {"Slow Deep", 92, 4},
                                {"House Deep", 124, 3},
                                {"Deep Night", 100, 2}});
    const auto song = [&](qsizetype i) {
        return std::static_pointer_cast<HVXDataSong>(library[i]);
    };
    // Tempo, key and energy each put the four songs in a different order, so a list sorted by the
    // wrong column would show.
    for (const auto& [i, key, energy] :
         {std::tuple{0, "8A", 7.0f}, {1, "1B", 3.0f}, {2, "12A", 5.0f}, {3, "4A", 6.0f}}) {
        song(i)->setKey(QString::fromUtf8(key));
        song(i)->setEnergy(energy);
    }
    QString text;
    m_list.setSearchSources({}, [&] { return text; });
    select(m_database->libraryCollection());
    // Takes over the list's own content and order and arranges them in a new controller with
    // unlimited reading time. The comparison then concerns only where rows stand and whether they
    // show.
    const auto fresh = [&] {
        HVXSongsArrayController arranged(m_defaults);
        arranged.setFieldReadingLimit(0, std::numeric_limits<int>::max());
        arranged.setContent(m_list.content());
        arranged.setSortDescriptors(m_list.sortDescriptors());
        arranged.setSearchSources({}, [&] { return text; });
        arranged.search();
        return arranged.arrangedObjects();
    };
    // A callable that does nothing, since each case calls its edit without checking. An empty
    // std::function would throw there.
    const std::function<void()> noEdit = [] {};
    const struct {
        const char* name;
        QList<HVXSortDescriptor> order;
        const char* search;
        std::function<void()> edit;
    } cases[] = {
        {"by tempo", {{"tempo", true}}, "", noEdit},
        {"by tempo, descending", {{"tempo", false}}, "", noEdit},
        {"by key", {{"key", true}}, "", noEdit},
        {"by energy, searched", {{"energy", false}, {"name", true}}, "deep", noEdit},
        {"by title, one renamed", {{"name", true}}, "", [&] { song(0)->setName("Another Pulse"); }},
        {"searched, one renamed out of it and one into it",
         {{"tempo", true}},
         "deep",
         [&] {
             // "Slow Deep" loses the searched word and must leave, while "c" gains it in the same
             // batch of changes and must enter.
             song(1)->setName("Slow Groove");
             m_songs[2]->setName("Deep c");
         }},
    };
    int joinedCount = 0;
    for (const auto& step : cases) {
        SCOPED_TRACE(step.name);
        m_list.setSortDescriptors(step.order);
        text = QString::fromUtf8(step.search);
        m_list.search();
        // Joins with a name and a date only, as yet without tempo, key or energy. The name
        // contains "Deep", so it also passes the cases with a search and can be waited for in each
        // of them.
        const auto joined = m_database->newLibrarySong();
        joined->setName(QStringLiteral("Deep New %1").arg(++joinedCount));
        joined->setAnalysisDate(QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(HVXRunUntil([&] { return m_list.arrangedObjects().contains(joined); }));
        // Only rows that are shown can be selected. In the cases searching for "deep", c is still
        // hidden at this point and is left out.
        QList<HVXArrayController::Object> selected;
        for (const HVXArrayController::Object& shown :
             QList<HVXArrayController::Object>{joined, song(3), m_songs[2]})
            if (m_list.arrangedObjects().contains(shown)) selected.append(shown);
        m_list.setSelectedObjects(selected);

        // The values land between those of the others: by tempo, 110 falls between "Deep Night" at
        // 100 and the songs at 120. An energy of 6 ties with "Deep Night", where the second sort
        // key, the name, puts "Deep New 4" ahead.
        joined->setTempo(110);
        joined->setKey(QStringLiteral("5A"));
        joined->setEnergy(6);
        step.edit();
        m_database->managedObjectContext()->processPendingChanges();
        const QList<HVXArrayController::Object> expected = fresh();
        EXPECT_TRUE(HVXRunUntil([&] { return m_list.arrangedObjects() == expected; }, 30000))
            << names(m_list).join(", ").toStdString();
        // A song that was selected has to be selected still if the fresh arrangement shows it, and
        // no longer if the edit took it out of the search.
        for (const auto& object : selected) {
            EXPECT_EQ(m_list.selectedObjects().contains(object), expected.contains(object))
                << static_cast<const HVXDataSong&>(*object).name().toStdString();
        }
    }
}

// An arrival posted without a song names none in particular. With no search standing it must cause
// no arrangement; with one, a burst of twenty must be gathered into a single one.
TEST_F(HVXSongsArrayControllerTest, ArrivingTagSnapshotsRefilterASearchOnce) {
    HVXSongsArrayController controller(m_defaults);
    controller.setContent(songs({{"a", 120, 1}}));
    int arrangements = 0;
    QObject::connect(&controller, &HVXArrayController::arrangedObjectsChanged,
                     [&] { ++arrangements; });
    HVXNotificationCenter& center = HVXNotificationCenter::defaultCenter();
    center.post(HVXSongRowTagsDidLoadNotification);
    // A fixed wait, because something that must not happen can't be polled for. It also gives the
    // gathered arrivals time to be handled.
    QTest::qWait(250);
    EXPECT_EQ(arrangements, 0);  // no filter: nothing to re-filter

    controller.setSearchSources({}, [] { return QStringLiteral("house"); });
    controller.search();
    // The search itself may have arranged the list, so the count starts anew and covers only the
    // twenty arrivals.
    arrangements = 0;
    for (int i = 0; i < 20; ++i) center.post(HVXSongRowTagsDidLoadNotification);
    QTest::qWait(250);
    EXPECT_EQ(arrangements, 1);
}

// Both songs are renamed to match the search, but only the first is named in an arrival, so only
// that one may enter. An arrival that names no song tests all rows again and brings in the other.
TEST_F(HVXSongsArrayControllerTest, ArrivalsNamingSongsReTestOnlyThoseSongs) {
    HVXSongsArrayController controller(m_defaults);
    const auto content = songs({{"a", 120, 1}, {"b", 120, 2}});
    controller.setContent(content);
    controller.setSearchSources({}, [] { return QStringLiteral("house"); });
    controller.search();
    int arrangements = 0;
    QObject::connect(&controller, &HVXArrayController::arrangedObjectsChanged,
                     [&] { ++arrangements; });
    for (const auto& row : content) {
        auto& song = static_cast<HVXDataSong&>(*row);
        song.setName(QStringLiteral("House ") + song.name());
    }
    HVXNotificationCenter& center = HVXNotificationCenter::defaultCenter();
    center.post(HVXSongRowTagsDidLoadNotification, content[0].get());
    QTest::qWait(250);
    EXPECT_EQ(names(controller), QStringList{"House a"});
    EXPECT_EQ(arrangements, 1);

    center.post(HVXSongRowTagsDidLoadNotification, content[0].get());
    QTest::qWait(250);
    EXPECT_EQ(arrangements, 1) << "a row that stays put announces nothing";

    // "House b" comes first because it was analysed two days ago and "House a" one day ago.
    center.post(HVXSongRowTagsDidLoadNotification);
    QTest::qWait(250);
    EXPECT_EQ(names(controller), (QStringList{"House b", "House a"}));
}

// An order by a tag column reads the store's copy of each song's field (the comment's for the
// first comment): the snapshots arriving move no row, a change in the store moves its song.
TEST_F(HVXSongsArrayControllerTest, AnOrderByATagColumnFollowsTheStoresCopy) {
    const auto content = songs({{"a", 120, 1}, {"b", 120, 2}, {"c", 120, 3}});
    auto song = [&](int i) { return std::static_pointer_cast<HVXDataSong>(content[i]); };
    // Each setter turns a rank into a value that grows with it: rank 2 gives "C", the year 1992 or
    // a bitrate of 256. The same ranks can then drive all the columns.
    const struct {
        const char* key;
        std::function<void(HVXDataSong&, int rank)> set;
    } columns[] = {
        {"tagItem.genre",
         [](HVXDataSong& s, int rank) { s.setGenre(QString(QChar(u'A' + rank))); }},
        {"tagItem.album",
         [](HVXDataSong& s, int rank) { s.setAlbum(QString(QChar(u'A' + rank))); }},
        {"tagItem.grouping",
         [](HVXDataSong& s, int rank) { s.setGrouping(QString(QChar(u'A' + rank))); }},
        {"tagItem.firstComment",
         [](HVXDataSong& s, int rank) { s.setComment(QString(QChar(u'A' + rank))); }},
        {"tagItem.year", [](HVXDataSong& s, int rank) { s.setYear(qint16(1990 + rank)); }},
        {"tagItem.bitrate", [](HVXDataSong& s, int rank) { s.setBitrate(128 + 64 * rank); }},
    };
    for (const auto& column : columns) {
        SCOPED_TRACE(column.key);
        // c first, then a, then b.
        column.set(*song(0), 1);
        column.set(*song(1), 2);
        column.set(*song(2), 0);
        m_database->managedObjectContext()->processPendingChanges();
        // A new controller for each column, so no order or remembered values pass from one to the
        // next. It is given the database here, through which the change of value further down
        // reaches it.
        HVXSongsArrayController controller(m_defaults);
        controller.setDatabase(m_database);
        controller.setContent(content);
        controller.search();
        // The expected c, a, b can't come from the default order, which would show c, b, a by
        // analysis date.
        controller.setSortDescriptors({{QString::fromLatin1(column.key), true}});
        EXPECT_EQ(names(controller), (QStringList{"c", "a", "b"}));

        int arrangements = 0;
        QObject::connect(&controller, &HVXArrayController::arrangedObjectsChanged,
                         [&] { ++arrangements; });
        for (const auto& row : content)
            HVXNotificationCenter::defaultCenter().post(HVXSongRowTagsDidLoadNotification,
                                                        row.get());
        QCoreApplication::processEvents();
        EXPECT_EQ(arrangements, 0);

        // Rank 3 lifts c from the lowest value to the highest, for bitrates from 128 to 320 above
        // a's 192 and b's 256, so it must move from the first row to the last.
        column.set(*song(2), 3);
        EXPECT_TRUE(HVXRunUntil([&] {
            m_database->managedObjectContext()->processPendingChanges();
            return names(controller) == QStringList{"a", "b", "c"};
        })) << names(controller).join(QLatin1Char(' ')).toStdString();
    }
}

// The path column orders songs by the path each one's file was recorded at, missing files
// included, as the column shows them: unsaved, stored, and stored again after a rename.
TEST_F(HVXSongsArrayControllerTest, AnOrderByPathFollowsTheRecordedPaths) {
    const auto content = songs({{"a", 120, 1}, {"b", 120, 2}, {"c", 120, 3}});
    // The longest path sorts first: its bookmark's bytes would sort it last.
    const QStringList files = {path(QStringLiteral("2.wav")), path(QStringLiteral("3.wav")),
                               path(QStringLiteral("10.wav")), path(QStringLiteral("1.wav"))};
    for (const QString& name : files) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Songs a, b and c get 2.wav, 3.wav and 10.wav, and 1.wav is kept for the rename. The file of
    // a is deleted only after its path was recorded, and the song has to keep its place all the
    // same.
    for (int i = 0; i < 3; ++i) static_cast<HVXDataSong&>(*content[i]).setPath(files[i]);
    QFile::remove(files[0]);
    const auto sortedByPath = [&](bool offMainThread) {
        HVXSongsArrayController controller(m_defaults);
        // A threshold of 0 sends even three rows to the worker; the wait on isSorting() below then
        // covers both ways of sorting.
        if (offMainThread) controller.setSortsOffMainThreadFrom(0);
        controller.setDatabase(m_database);
        controller.setContent(content);
        controller.search();
        controller.setSortDescriptors({{QStringLiteral("path"), true}});
        EXPECT_TRUE(HVXRunUntil([&] { return !controller.isSorting(); }));
        return names(controller);
    };
    // Paths compare character by character: "10.wav" comes before "2.wav" although 10 is the
    // larger number, so c leads. After b moves to "1.wav" it leads instead, as the dot sorts
    // before the 0 of "10.wav".
    const QStringList recorded = {"c", "a", "b"};
    const QStringList renamed = {"b", "c", "a"};
    for (const bool offMainThread : {false, true}) {
        SCOPED_TRACE(offMainThread ? "sorted off the main thread" : "sorted at once");
        EXPECT_EQ(sortedByPath(offMainThread), recorded);
        ASSERT_TRUE(m_database->save());
        EXPECT_EQ(sortedByPath(offMainThread), recorded) << "stored";
        static_cast<HVXDataSong&>(*content[1]).setPath(files[3]);
        EXPECT_EQ(sortedByPath(offMainThread), renamed) << "renamed";
        ASSERT_TRUE(m_database->save());
        EXPECT_EQ(sortedByPath(offMainThread), renamed) << "renamed and stored";
        // Puts b back for the second pass without saving. The store still holds the renamed path,
        // so that pass begins with a path that differs from the stored one.
        static_cast<HVXDataSong&>(*content[1]).setPath(files[1]);
    }
}

// A long list sorted off the main thread as it arrives reads its search fields once the sort is
// shown; a search typed during the sort, the fields not read yet, ends showing what a fresh search
// of the list shows, in the new order.
TEST_F(HVXSongsArrayControllerTest, SearchFieldsAreReadAfterASortAndASearchTypedDuringItEndsRight) {
    // Owns the bytes that the rows point into, so it has to stay alive and unchanged until songs()
    // has copied the names.
    QList<QByteArray> titles;
    for (int i = 0; i < 3000; ++i)
        titles.append((i % 3 ? "Song " : "Deep ") + QByteArray::number(i));
    QList<SongRow> rows;
    for (const QByteArray& title : titles) rows.append({title.constData(), 120, 0});
    const auto content = songs(rows);
    QString text;
    const auto arranged = [&](HVXSongsArrayController& controller) {
        controller.setDatabase(m_database);
        controller.setContent(content);
        controller.setSearchSources([] { return QStringList(); }, [&] { return text; });
        controller.setSortDescriptors({{QStringLiteral("name"), false}});
    };
    for (const bool typedDuringTheSort : {false, true}) {
        SCOPED_TRACE(typedDuringTheSort ? "a search typed during the sort" : "no search");
        text.clear();
        HVXSongsArrayController sorting(m_defaults);
        // Both limits at 0 bring about the situation under test: the sort goes to a worker
        // whatever the length of the list, and a search has no time to read fields itself.
        sorting.setSortsOffMainThreadFrom(0);
        sorting.setFieldReadingLimit(0, 0);
        arranged(sorting);
        // Without this check the search below might run after the sort had finished, and the case
        // it is meant for would go untested.
        ASSERT_TRUE(sorting.isSorting());
        if (typedDuringTheSort) {
            text = QStringLiteral("deep");
            sorting.search();
        }
        HVXSongsArrayController fresh(m_defaults);
        fresh.setFieldReadingLimit(0, std::numeric_limits<int>::max());
        arranged(fresh);
        fresh.search();
        // Every third title starts with "Deep", from 0 to 2997, which makes 1000 of the 3000.
        ASSERT_EQ(names(fresh).size(), typedDuringTheSort ? 1000 : 3000);
        EXPECT_TRUE(HVXRunUntil([&] { return names(sorting) == names(fresh); }))
            << names(sorting).size();
        // Must hold in the pass without a search too: the fields are read after the sort even
        // though nobody has typed anything.
        EXPECT_TRUE(HVXRunUntil([&] { return sorting.searchFieldsPrepared(); }));
    }
}

// More arrivals than one main-loop turn re-places: the list ends as a new list of the same songs
// shows them, rows leaving and joining the search and moving by the tag field sorted on, with the
// selected songs still selected.
TEST_F(HVXSongsArrayControllerTest, ManyArrivalsEndAsTheListRebuiltWhole) {
    const int count = 1500;
    QList<SongRow> rows;
    QList<QByteArray> titles;
    for (int i = 0; i < count; ++i) titles.append("Song " + QByteArray::number(i));
    for (int i = 0; i < count; ++i) rows.append({titles[i].constData(), 120, i % 7});
    const auto content = songs(rows);
    auto song = [&](int i) { return std::static_pointer_cast<HVXDataSong>(content[i]); };
    const QStringList genres = {"Deep House", "Techno", "House", "Breaks", QString()};
    // The genres repeat every five songs, the last being none at all. Only "Deep House" and
    // "House" match the search, so two songs in five are shown at first.
    for (int i = 0; i < count; ++i) song(i)->setGenre(genres[i % genres.size()]);
    // No database is handed over, so the controller learns of the changed genres from the arrivals
    // posted below. The same steps build the list to compare with after the changes.
    auto arrange = [&](HVXSongsArrayController& controller) {
        controller.setContent(content);
        controller.setSortDescriptors(
            {{QStringLiteral("tagItem.genre"), false}, {QStringLiteral("analysisDate"), true}});
        controller.setSearchSources({}, [] { return QStringLiteral("house"); });
        controller.search();
    };
    HVXSongsArrayController controller(m_defaults);
    arrange(controller);
    // The three meet different fates. Song 0 goes from "Deep House" to "Techno" and leaves the
    // search; song 2 isn't a third one and stays as it is; song 1002 goes from "House" to "Deep
    // House" (334 + 1 = 335, remainder 0) and moves while staying shown.
    const QList<HVXArrayController::Object> selected = {song(0), song(2), song(1002)};
    controller.setSelectedObjects(selected);
    ASSERT_EQ(controller.selectedObjects().size(), 3);

    // Every third song changes genre: some leave the search, some join, some move.
    for (int i = 0; i < count; i += 3) song(i)->setGenre(genres[(i / 3 + 1) % genres.size()]);
    // Posts 500 arrivals in one go, one for each changed song, before the main loop gets to handle
    // them.
    for (int i = 0; i < count; i += 3)
        HVXNotificationCenter::defaultCenter().post(HVXSongRowTagsDidLoadNotification,
                                                    song(i).get());
    HVXSongsArrayController rebuilt(m_defaults);
    arrange(rebuilt);
    ASSERT_TRUE(HVXRunUntil([&] {
        return controller.arrangedObjects() == rebuilt.arrangedObjects();
    })) << names(controller).size()
        << " rows, " << names(rebuilt).size() << " rebuilt";
    for (const auto& object : selected) {
        SCOPED_TRACE(static_cast<const HVXDataSong&>(*object).name().toStdString());
        EXPECT_EQ(controller.selectedObjects().contains(object),
                  rebuilt.arrangedObjects().contains(object));
    }
}

// None of the songs has a file, so the search has only the stored fields to go by. "house" finds a
// by its genre and c by the start of its album "Housework", and "2019" finds b by its year.
TEST_F(HVXSongsArrayControllerTest, StoredTagFieldsStandInUntilTheSnapshotIsLoaded) {
    HVXSongsArrayController controller(m_defaults);
    const auto content = songs({{"a", 120, 1}, {"b", 120, 1}, {"c", 120, 1}});
    auto song = [&](int i) { return std::static_pointer_cast<HVXDataSong>(content[i]); };
    song(0)->setGenre(QStringLiteral("Deep House"));
    song(1)->setYear(2019);
    song(2)->setAlbum(QStringLiteral("Housework"));
    controller.setContent(content);
    for (const auto& [text, found] : {std::pair{"house", QStringList{"a", "c"}},
                                      {"2019", QStringList{"b"}},
                                      {"techno", QStringList{}}}) {
        SCOPED_TRACE(text);
        controller.setSearchSources({}, [text = QString::fromUtf8(text)] { return text; });
        controller.search();
        EXPECT_EQ(names(controller), found);
    }
}

// Stored names say nothing of the files' contents: the search for "party" starts out empty and
// finds the first song only once its file's title has been loaded. The title then also replaces
// the stored name, which is what names() reports.
TEST_F(HVXSongsArrayControllerTest, ASearchsSnapshotLoadsBringTheFilesTagsIntoTheSearchedSongs) {
    // The songs' store is not the shared one, where a look-up by path would find no song.
    const auto content = songs({{"Stored Name", 120, 1}, {"Other Stored Name", 120, 1}});
    for (const auto& [row, title, grouping] :
         {std::tuple{0, "House Party", "Sunrise"}, {1, "Quiet Night", "Sunset"}}) {
        const QString file = HVXWriteTaggedFile(
            path(QStringLiteral("%1.mp3").arg(row)), HVXFixtureFormat::Mp3Cbr,
            QString::fromUtf8(title),
            [grouping = grouping](HVXTag& tag) { tag.setGrouping(QString::fromUtf8(grouping)); });
        ASSERT_FALSE(file.isEmpty());
        std::static_pointer_cast<HVXDataSong>(content[row])->setPath(file);
    }
    // Set up before the search so that no arrival is missed by the count.
    int arrived = 0;
    const HVXNotificationObserver arrivals = HVXNotificationCenter::defaultCenter().addObserver(
        HVXSongRowTagsDidLoadNotification, nullptr, [&](const HVXNotification&) { ++arrived; });
    HVXSongsArrayController controller(m_defaults);
    controller.setContent(content);
    controller.setSearchSources({}, [] { return QStringLiteral("party"); });
    controller.search();
    EXPECT_TRUE(names(controller).isEmpty()) << "the stored name stands in at first";
    EXPECT_TRUE(HVXRunUntil([&] { return names(controller) == QStringList{"House Party"}; }));
    // Both snapshots loaded: each row is tested on its own snapshot's fields.
    ASSERT_TRUE(HVXRunUntil([&] { return arrived == 2; }));
    // Only the second file has the grouping "Sunset". If the two songs' snapshots were mixed up,
    // the first song would be shown here.
    controller.setSearchSources({}, [] { return QStringLiteral("sunset"); });
    controller.search();
    EXPECT_EQ(names(controller), QStringList{"Quiet Night"});
}

// The searched word occurs nowhere, so no row is shown, and the snapshots of all 150 songs must
// still be asked for and announced. The files are empty, which must not keep an arrival from being
// posted.
TEST_F(HVXSongsArrayControllerTest, EverySnapshotASearchAsksForArrivesHoweverManyItAsksFor) {
    const int count = 150;
    QList<HVXArrayController::Object> content;
    for (int i = 0; i < count; ++i) {
        QFile file(path(QStringLiteral("%1.mp3").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        auto song = m_database->newLibrarySong();
        song->setPath(file.fileName());
        content.append(song);
    }
    int arrived = 0;
    const HVXNotificationObserver arrivals = HVXNotificationCenter::defaultCenter().addObserver(
        HVXSongRowTagsDidLoadNotification, nullptr, [&](const HVXNotification&) { ++arrived; });
    HVXSongsArrayController controller(m_defaults);
    controller.setContent(content);
    controller.setSearchSources({}, [] { return QStringLiteral("nowhere"); });
    controller.search();
    EXPECT_TRUE(HVXRunUntil([&] { return arrived == count; })) << arrived << " arrived";
}

// A search asks for its snapshots from the list's top row down, as the tag queue takes them, and
// only while it has words: a cleared search leaves no requests behind, and the next search with
// words asks for the rest, each file once.
TEST_F(HVXSongsArrayControllerTest, ASearchAsksForSnapshotsFromTheTopWhileItHasWords) {
    const int count = 150;
    QList<HVXArrayController::Object> content;
    for (int i = 0; i < count; ++i) {
        // Padded to three digits, 000 to 149, so that sorting the names as text gives the same
        // order as their numbers.
        QFile file(path(QStringLiteral("%1.mp3").arg(i, 3, 10, QLatin1Char('0'))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        auto song = m_database->newLibrarySong();
        song->setName(QFileInfo(file.fileName()).completeBaseName());
        song->setPath(file.fileName());
        content.append(song);
    }
    // Opens wait at the gate; each file opened is recorded.
    std::mutex lock;
    QStringList opened;
    std::atomic<bool> gateOpen = false;
    // The lock protects the list of names because loads run at the same time on other threads. A
    // name is recorded before the wait at the gate, so the test can see which files are being
    // opened while none has finished.
    TagItem::setTagOpener([&](const QString& file, bool readOnly) {
        {
            const std::lock_guard guard(lock);
            opened << QFileInfo(file).completeBaseName();
        }
        while (!gateOpen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return HVXTag::tagAtPath(file, readOnly);
    });
    // Runs however the test ends, including through a failed ASSERT. The gate has to open first,
    // or the waiting loads would never finish; the queue has to be empty before the opener is
    // taken away, since the opener uses this function's locals. Being declared after them, the
    // guard also runs before they are destroyed.
    const auto restoreOpener = qScopeGuard([&] {
        gateOpen = true;
        HVXRunUntil(
            [] { return TagItemManager::sharedManager().operationQueue().operationCount() == 0; });
        TagItem::setTagOpener(nullptr);
    });
    // Returns a copy made under the lock, so the caller can go through it while loads keep adding
    // names.
    const auto openedNames = [&] {
        const std::lock_guard guard(lock);
        return opened;
    };
    int arrived = 0;
    const HVXNotificationObserver arrivals = HVXNotificationCenter::defaultCenter().addObserver(
        HVXSongRowTagsDidLoadNotification, nullptr, [&](const HVXNotification&) { ++arrived; });
    HVXSongsArrayController controller(m_defaults);
    controller.setContent(content);
    // Descending, so the top row is 149 while the content begins with 000. Loads taken in the
    // content's order would therefore start at the wrong end.
    controller.setSortDescriptors({{QStringLiteral("name"), false}});
    QString text = "nowhere";
    controller.setSearchSources({}, [&] { return text; });
    controller.search();
    // All loads allowed at once are now held at the gate, and nothing further can start until it
    // opens.
    ASSERT_TRUE(HVXRunUntil(
        [&] { return openedNames().size() == TagItemManager::kMaximumConcurrentLoads; }));
    for (const QString& name : openedNames()) EXPECT_GE(name.toInt(), count / 2) << "opened first";

    // The text is cleared before the gate opens. In the other order, finished loads could be
    // followed by new requests while the search still had its word.
    text.clear();
    controller.search();
    gateOpen = true;
    // Nothing is left in the queue, and each file opened has been announced too. The second part
    // matters because an arrival may be handled after its load has left the queue.
    const auto settled = [&] {
        return TagItemManager::sharedManager().operationQueue().operationCount() == 0 &&
               arrived == openedNames().size();
    };
    ASSERT_TRUE(HVXRunUntil(settled));
    EXPECT_LT(arrived, count) << "the cleared search still asked";

    text = "nowhere";
    controller.search();
    EXPECT_TRUE(HVXRunUntil([&] { return arrived == count; })) << arrived << " arrived";
    ASSERT_TRUE(HVXRunUntil(settled));
    // As many openings as files: the second search asked only for what the first had left, and
    // none was read twice.
    EXPECT_EQ(openedNames().size(), count);
}

// A start on a collection of a store opened anew, as at a launch: the list waits for a worker to
// read the collection's songs rather than reading them on the main thread, its count unknown
// meanwhile rather than none, then shows exactly them in the stored order, a search finds among
// them, and the built-in counts read the library the same way and come out as the lists they
// count.
TEST_F(HVXSongsArrayControllerTest,
       AStartOnAStoredCollectionShowsItsSongsOnceReadInTheStoredOrder) {
    // The set gets four of the five songs. "outside" is in the library only and must not appear in
    // the list, though it does count for the built-in collection that takes the whole library's
    // quiet songs.
    auto set = m_database->newCollection();
    set->setName(QStringLiteral("Set"));
    QList<std::shared_ptr<HVXDataSong>> members;
    for (const auto& object : songs({{"delta", 120, 1},
                                     {"alpha", 121, 2},
                                     {"outside", 122, 3},
                                     {"charlie", 123, 4},
                                     {"bravo", 124, 5}})) {
        auto song = std::static_pointer_cast<HVXDataSong>(object);
        song->setVolume(-20.0f);
        if (song->name() != QStringLiteral("outside")) members.append(song);
    }
    m_database->addSongs(members, set);
    ASSERT_TRUE(m_database->save());
    {
        HVXSongsArrayController earlier(m_defaults);
        earlier.sortAndStore({{"name", false}});
    }
    // The songs, the set and then the database are let go, so the store below starts from the
    // saved file with nothing read yet.
    members.clear();
    set.reset();
    m_database.reset();
    const auto reopened =
        std::make_shared<HVXDatabase>(QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));

    HVXCollectionsArrayController collections(m_asker, m_defaults);
    HVXSongsArrayController list(m_defaults);
    list.setDatabase(reopened);
    QString text;
    list.setSearchSources({}, [&] { return text; });
    list.setCollectionsArrayController(&collections);
    HVXBrowsePaneBindingsHelper counters;
    counters.setSongsController(&list);
    QList<const QObject*> countsTold;
    QObject::connect(&collections, &HVXCollectionsArrayController::songCountsChanged,
                     [&](const QList<const QObject*>& items) { countsTold += items; });
    // The name is given before there is a database to look it up in, as a remembered selection
    // would be. It has to be kept and applied once the database is loaded.
    collections.selectItemNamed(QStringLiteral("Set"));
    collections.setDatabase(reopened);
    collections.databaseWasLoaded();
    const auto shown = std::dynamic_pointer_cast<HVXDataCollection>(list.shownCollection());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->name(), QStringLiteral("Set"));
    EXPECT_TRUE(shown->isToManyUnread(QStringLiteral("songs"))) << "read on the main thread";
    // Its row in the sidebar asks for its count, unknown until a worker has read it.
    EXPECT_EQ(collections.songCount(*shown), std::nullopt);
    // An empty text stands for a count that isn't known yet. "0 songs" would claim that the
    // collection is empty.
    EXPECT_EQ(counters.songsCountString(), QString()) << "an unread list counted as empty";
    ASSERT_TRUE(HVXRunUntil([&] { return !list.arrangedObjects().isEmpty(); }));
    // Names from last to first, the order stored in m_defaults by the earlier controller, since
    // this list was never given one of its own.
    EXPECT_EQ(names(list), (QStringList{"delta", "charlie", "bravo", "alpha"}));
    EXPECT_EQ(counters.songsCountString(), QStringLiteral("4 songs"));

    text = QStringLiteral("char");
    list.search();
    EXPECT_EQ(names(list), (QStringList{"charlie"}));

    const auto improve = collections.improveCollection();
    const auto recents = collections.recentlyAddedCollection();
    // Both counts are unknown at first and arrive from a worker, so the values are compared only
    // once each is there.
    ASSERT_TRUE(HVXRunUntil([&] {
        return collections.songCount(*improve).has_value() &&
               collections.songCount(*recents).has_value();
    }));
    // All five songs have a volume of -20, "outside" included, so the library's count is one more
    // than the set's.
    EXPECT_EQ(collections.songCount(*improve), 5);
    EXPECT_EQ(collections.songCount(*recents), recents->songs().size());
    // The count is told for that row to show it.
    ASSERT_TRUE(HVXRunUntil([&] { return countsTold.contains(shown.get()); }));
    EXPECT_EQ(collections.songCount(*shown), 4);
}
