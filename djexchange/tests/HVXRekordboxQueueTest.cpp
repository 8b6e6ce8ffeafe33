/*
 * Runs the rekordbox export queue against a small collection file in a temporary folder and checks
 * what is left on disk: the collection itself and the numbered split files beside it. A typical
 * test makes a queue, hands it cue points per song, saves, and waits for the outcome. The results
 * are read back through a fresh database object or as a text outline, so the checks do not lean on
 * what the queue holds in memory. The chosen collection is set through a static call that outlives
 * one test, so the fixture sets it before each test and clears it after.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "HVXDJExportTestSupport.h"
#include "djexchange/HVXRekordboxQueue.h"
#include "tests/support/HVXTestSupport.h"

using namespace HVXDJ;

namespace {
// The three tracks differ on purpose: the first has a beat grid and plain marks, the second has no
// grid but a coloured memory cue, and the third has neither marks nor grid. The ROOT node is
// empty, so the cue playlist does not exist until a save adds it.
const char* const kCollection = R"(<?xml version="1.0" encoding="UTF-8"?>
<DJ_PLAYLISTS Version="1.0.0">
  <PRODUCT Name="rekordbox"/>
  <COLLECTION Entries="3">
    <TRACK TrackID="1" Name="One" Location="file://localhost/music/one.mp3" TotalTime="100">
      <TEMPO Inizio="0" Bpm="120" Metro="4/4" Battito="1"/>
      <POSITION_MARK Name="Mem" Type="0" Start="3" Num="-1"/>
      <POSITION_MARK Name="Hot" Type="0" Start="4" Num="0"/>
    </TRACK>
    <TRACK TrackID="2" Name="Two" Location="file://localhost/music/two.mp3" TotalTime="100">
      <POSITION_MARK Name="Mem" Type="0" Start="3" Num="-1" Red="40" Green="50" Blue="60"/>
      <POSITION_MARK Name="Hot" Type="0" Start="4" Num="0"/>
    </TRACK>
    <TRACK TrackID="3" Name="Three" Location="file://localhost/music/three.mp3" TotalTime="100"/>
  </COLLECTION>
  <PLAYLISTS><NODE Type="0" Name="ROOT" Count="0"/></PLAYLISTS>
</DJ_PLAYLISTS>
)";

QStringList outline(const QString& path) { return xmlOutline(path, false); }

class HVXRekordboxQueueTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(
            QUrl::fromLocalFile(collectionPath()));
        writeCollection(kCollection);
    }
    // The queue goes first, while its collection is still the chosen one. The empty URL then keeps
    // this test's temporary path from reaching the next test in the same process.
    void TearDown() override {
        m_queue.reset();
        HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(QUrl());
    }

    QString collectionPath() const { return path("rekordbox.xml"); }
    // The number is padded to three digits: 1 gives rekordbox_hvxcues_001.xml and 101 gives
    // rekordbox_hvxcues_101.xml.
    QString splitPath(int number) const {
        return path(QString::asprintf("rekordbox_hvxcues_%03d.xml", number));
    }
    // Works as a pair with collectionWritten: after a write through here that check gives false
    // again until a save rewrites the file.
    void writeCollection(const QByteArray& data) { writeOldTestFile(collectionPath(), data); }
    bool collectionWritten() const { return testFileRewritten(collectionPath()); }

    // Assigning the members destroys the previous queue, so a reference from an earlier call must
    // not be used after the next one. save() works on the queue made here and needs this call
    // first.
    HVXRekordboxQueue& makeQueue() {
        m_database = std::make_shared<HVXRekordboxDatabase>();
        m_queue = std::make_unique<HVXRekordboxQueue>(m_database);
        settle(*m_queue);
        return *m_queue;
    }
    // The result is optional, so callers assert that an outcome exists before they read its
    // success flag.
    std::optional<HVXExportOutcome> save() {
        return runAndWait(*m_queue, [this](auto completion) { m_queue->save(completion); });
    }
    // "num@start name" of each mark of the file's track, read back from the file.
    static QStringList marks(const QString& collection, const QString& file) {
        HVXRekordboxDatabase database{QUrl::fromLocalFile(collection)};
        const auto track = database.trackForSongFileAtURL(QUrl::fromLocalFile(file));
        QStringList lines;
        // Keeps a song missing from the collection apart from a track without cues, which gives an
        // empty list.
        if (!track) return {"no track"};
        for (const HVXRekordboxCuePoint& cue : track->cues()) {
            lines.append(
                QStringLiteral("%1@%2 %3").arg(cue.num()).arg(cue.start()).arg(cue.name()));
        }
        return lines;
    }

    std::shared_ptr<HVXRekordboxDatabase> m_database;
    std::unique_ptr<HVXRekordboxQueue> m_queue;
};
}  // namespace

TEST_F(HVXRekordboxQueueTest, ExportWritesMarksByFlagsPlaylistAndSplitFile) {
    HVXRekordboxQueue& queue = makeQueue();
    QList<HVXTagCuePoint> eight;
    // The cues go in backwards, from 7.1 down to 0.1. At 120 BPM from 0 the beats lie 0.5 s apart,
    // so i + 0.1 is nearest to i and no two cues meet on one beat.
    for (int i = 7; i >= 0; --i) eight.append({i + 0.1, QStringLiteral("C%1").arg(i)});
    queue.setCuePoints(cues(eight), "/music/one.mp3", true, true);
    // The first flag asks for hot cues and the second for memory cues. With only the first set,
    // the old hot cue at 4 gives way to the one at 9 while the memory cue at 3 stays.
    queue.setCuePoints(cues({{9.0, "H"}}), "/music/two.mp3", true, false);
    queue.setCuePoints(cues({{7.25, "M"}}), "/music/three.mp3", false, true);
    const auto outcome = save();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->success);
    EXPECT_TRUE(collectionWritten());

    // Sorted and moved onto the 120 BPM grid: 8 memory cues, then hot cues 0 to 7.
    QStringList expected;
    for (int i = 0; i < 8; ++i) expected.append(QStringLiteral("-1@%1 C%1").arg(i));
    for (int i = 0; i < 8; ++i) expected.append(QStringLiteral("%1@%1 C%1").arg(i));
    EXPECT_EQ(marks(collectionPath(), "/music/one.mp3"), expected);
    EXPECT_EQ(marks(collectionPath(), "/music/two.mp3"), QStringList({"-1@3 Mem", "0@9 H"}));
    // This track has no TEMPO, so 7.25 is kept as given instead of moving to a beat.
    EXPECT_EQ(marks(collectionPath(), "/music/three.mp3"), QStringList({"-1@7.25 M"}));

    const QStringList split = outline(splitPath(1));
    // Has to be an assertion that stops the test, since the next checks index into the list.
    ASSERT_GE(split.size(), 3);
    EXPECT_TRUE(split[0].startsWith(
        "DJ_PLAYLISTS Version=1.0.0 CreatedByApp=Harmovexia CreatedByVersion="));
    EXPECT_TRUE(split[0].contains(" CreationPlatform=Mac ModificationDate="));
    EXPECT_EQ(split[1], " COLLECTION Entries=3");
    // The list compares whole entries, so this also shows that the track's Name attribute is left
    // out of the split file.
    EXPECT_TRUE(
        split.contains("  TRACK TrackID=2 Location=file://localhost/music/two.mp3 TotalTime=100"));
    EXPECT_TRUE(
        split.contains("   POSITION_MARK Name=Mem Type=0 Start=3 Num=-1 Red=40 Green=50 Blue=60"));
    // Leading spaces in an outline line give the depth of the element, so the expected lines also
    // check the nesting. If PLAYLISTS were missing, the index would be -1 and the comparison would
    // fail.
    const QStringList tail = split.mid(split.indexOf(" PLAYLISTS"));
    EXPECT_EQ(tail, QStringList({" PLAYLISTS", "  NODE Type=0 Name=ROOT Count=1",
                                 "   NODE Type=1 Name=HVX Cue Points KeyType=0 Entries=3",
                                 "    TRACK Key=1", "    TRACK Key=2", "    TRACK Key=3"}));
    EXPECT_FALSE(QFile::exists(splitPath(2)));
}

TEST_F(HVXRekordboxQueueTest, UnchangedRunWritesNoCollectionButRewritesSplitFiles) {
    HVXRekordboxQueue& queue = makeQueue();
    // Joining the playlist is a change; the same marks again are not.
    queue.setCuePoints(cues({{4, "Hot"}}), "/music/two.mp3", true, false);
    ASSERT_TRUE(save());
    EXPECT_TRUE(collectionWritten());

    // Writing the same bytes back clears the trace of the first save. Without it the later check
    // would still see that save and could not tell whether the second one wrote.
    writeCollection(readTestFile(collectionPath()));
    const QByteArray before = readTestFile(collectionPath());
    // With the file gone, finding it after the second save proves that this save wrote it.
    QFile::remove(splitPath(1));
    queue.setCuePoints(cues({{4, "Hot"}}), "/music/two.mp3", true, false);
    const auto outcome = save();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->success);
    EXPECT_FALSE(collectionWritten());
    EXPECT_EQ(readTestFile(collectionPath()), before);
    EXPECT_TRUE(QFile::exists(splitPath(1)));
    EXPECT_EQ(queue.progress().stage, HVXDJExportStageIdle);
}

// The expected sizes come from one file per started 5000 tracks, at most 100 files, with the
// tracks spread evenly. For 10001 tracks that is three files with ends at 3333, 6667 and 10001,
// hence 3333, 3334 and 3334. For 600001 tracks the limit of 100 holds, so the files grow past 5000
// and the last one takes the odd track.
TEST_F(HVXRekordboxQueueTest, SplitSlices) {
    struct Row {
        qsizetype tracks;
        std::vector<qsizetype> sizes;
    };
    const Row rows[] = {
        {0, {}},
        {1, {1}},
        {5000, {5000}},
        {5001, {2500, 2501}},
        {10000, {5000, 5000}},
        {10001, {3333, 3334, 3334}},
        {600000, std::vector<qsizetype>(100, 6000)},
        {600001,
         [] {
             std::vector<qsizetype> sizes(100, 6000);
             sizes.back() = 6001;
             return sizes;
         }()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tracks);
        const auto slices = HVXRekordboxQueue::splitXmlSlices(row.tracks);
        std::vector<qsizetype> sizes;
        // Each slice must begin where the one before it ended, so no track is skipped or written
        // twice. The ends are exclusive.
        qsizetype next = 0;
        for (const auto& [begin, end] : slices) {
            EXPECT_EQ(begin, next);
            next = end;
            sizes.push_back(end - begin);
        }
        EXPECT_EQ(sizes, row.sizes);
        if (!slices.empty()) {
            EXPECT_EQ(next, row.tracks);
        }
    }
}

TEST_F(HVXRekordboxQueueTest, OldSplitFilesGoWhenNoTrackIsExported) {
    // Cleaning covers the numbers 1 to 100, the range the slices can fill. File 101 lies just
    // outside it and must survive.
    for (int number = 1; number <= 101; ++number) writeTestFile(splitPath(number), "<old/>");
    HVXRekordboxDatabase database;
    HVXRekordboxQueue::saveSplitXmlFiles(database);
    for (int number = 1; number <= 100; ++number) EXPECT_FALSE(QFile::exists(splitPath(number)));
    EXPECT_TRUE(QFile::exists(splitPath(101)));
}

// Tracks exported in an earlier run and untouched by this one still go into the split file, read
// from the collection as it stands.
TEST_F(HVXRekordboxQueueTest, SplitFileHoldsEarlierExportsUntouchedByTheRun) {
    QByteArray collection(kCollection);
    // Puts tracks 1 and 2 in the cue playlist beforehand, as an earlier export would have left
    // them. Only track 3 is queued below, so the other two can reach the split file through the
    // playlist alone.
    collection.replace(R"(<NODE Type="0" Name="ROOT" Count="0"/>)",
                       R"(<NODE Type="0" Name="ROOT" Count="1"><NODE Type="1" )"
                       R"(Name="HVX Cue Points" KeyType="0" Entries="2"><TRACK Key="1"/>)"
                       R"(<TRACK Key="2"/></NODE></NODE>)");
    writeCollection(collection);
    HVXRekordboxQueue& queue = makeQueue();
    queue.setCuePoints(cues({{7.25, "M"}}), "/music/three.mp3", false, true);
    const auto outcome = save();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->success);

    const QStringList split = outline(splitPath(1));
    const QStringList expected{
        " COLLECTION Entries=3",
        "  TRACK TrackID=1 Location=file://localhost/music/one.mp3 TotalTime=100",
        "   POSITION_MARK Name=Mem Type=0 Start=3 Num=-1",
        "   POSITION_MARK Name=Hot Type=0 Start=4 Num=0",
        "  TRACK TrackID=2 Location=file://localhost/music/two.mp3 TotalTime=100",
        "   POSITION_MARK Name=Mem Type=0 Start=3 Num=-1 Red=40 Green=50 Blue=60",
        "   POSITION_MARK Name=Hot Type=0 Start=4 Num=0",
        "  TRACK TrackID=3 Location=file://localhost/music/three.mp3 TotalTime=100",
        "   POSITION_MARK Name=M Type=0 Start=7.25 Num=-1"};
    // The first line is skipped because it carries the version and modification date, and the
    // slice stops before PLAYLISTS. Joined into one string, a mismatch prints as readable lines.
    EXPECT_EQ(split.mid(1, split.indexOf(" PLAYLISTS") - 1).join(u'\n').toStdString(),
              expected.join(u'\n').toStdString());
}

// Requests made while no collection file was chosen, applied once one is: a request that keeps
// existing cues leaves the DJ's red hot cue as the file holds it, and only a track without cues
// takes the cue points and joins the playlist.
TEST_F(HVXRekordboxQueueTest, ARequestThatKeepsCuesLeavesATrackHoldingCuesAsItIs) {
    const QByteArray collection = R"(<?xml version="1.0" encoding="UTF-8"?>
<DJ_PLAYLISTS Version="1.0.0">
  <COLLECTION Entries="2">
    <TRACK TrackID="1" Name="Own" Location="file://localhost/music/own.mp3" TotalTime="100">
      <POSITION_MARK Name="Red" Type="0" Start="4" Num="0" Red="230" Green="40" Blue="40"/>
    </TRACK>
    <TRACK TrackID="2" Name="None" Location="file://localhost/music/none.mp3" TotalTime="100"/>
  </COLLECTION>
  <PLAYLISTS><NODE Type="0" Name="ROOT" Count="0"/></PLAYLISTS>
</DJ_PLAYLISTS>
)";
    QList<HVXTagCuePoint> two{{10, "Cue 1"}, {20, "Cue 2"}};
    const struct Row {
        const char* name;
        HVXDJExistingCues existing;
        const char* file;
        QStringList marksAfter;
        bool rewritten;
    } rows[] = {
        {"kept", HVXDJExistingCues::Keep, "/music/own.mp3", {"0@4 Red"}, false},
        {"replaced",
         HVXDJExistingCues::Replace,
         "/music/own.mp3",
         {"-1@10 Cue 1", "-1@20 Cue 2", "0@10 Cue 1", "1@20 Cue 2"},
         true},
        {"no cues to keep",
         HVXDJExistingCues::Keep,
         "/music/none.mp3",
         {"-1@10 Cue 1", "-1@20 Cue 2", "0@10 Cue 1", "1@20 Cue 2"},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The order below matters: the URL is cleared before the queue is made, so the request
        // arrives with no collection chosen. The file is then written before it is chosen, so the
        // save finds it complete.
        HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(QUrl());
        HVXRekordboxQueue& queue = makeQueue();
        queue.setCuePoints(cues(two), row.file, true, true, row.existing);
        settle(queue);
        writeCollection(collection);
        HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(
            QUrl::fromLocalFile(collectionPath()));

        const auto outcome = save();
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->success);
        // Leaving a track alone counts as success too, so this holds for the kept row as well as
        // for the two that write.
        EXPECT_FALSE(queue.lastFailure());
        EXPECT_EQ(collectionWritten(), row.rewritten);
        EXPECT_EQ(marks(collectionPath(), row.file), row.marksAfter);
        if (!row.rewritten) EXPECT_EQ(readTestFile(collectionPath()), collection);
        // The cue playlist serves as a second sign: a track whose cues were kept must not join it.
        EXPECT_EQ(outline(collectionPath()).join(u'\n').contains("Name=HVX Cue Points"),
                  row.rewritten);
    }
}
