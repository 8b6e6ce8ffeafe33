/*
 * Checks the queue that collects cue point requests per audio file and writes them into the
 * Traktor collection in one run, started by a timer or by save(). The tests drive it with a manual
 * clock and a switch that pretends Traktor is running, so nothing depends on real time or on a
 * real Traktor. Requests are handled asynchronously: a test calls settle() before it looks at the
 * queue's state, and save() waits for the run to finish. Results are then read from the file on
 * disk, from the queue's progress and from its last failure.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <iostream>
#include <pugixml.hpp>

#include "HVXDJExportTestSupport.h"
#include "djexchange/HVXTraktorQueue.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "tests/support/HVXImmutableFile.h"
#include "tests/support/HVXTestSupport.h"

using namespace HVXDJ;

namespace {
// The request clock stands at 2021/3/3 12:00:00 UTC, 43200 s into the day.
const char* const kCollection = R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<NML VERSION="19"><HEAD COMPANY="www.native-instruments.com" PROGRAM="Traktor"/>
<COLLECTION ENTRIES="5">
<ENTRY MODIFIED_DATE="2021/3/3" MODIFIED_TIME="43199" TITLE="Beats">
<LOCATION DIR="/:music/:" FILE="beats.mp3"/><INFO PLAYTIME="10"/><TEMPO BPM="120"/>
<CUE_V2 NAME="AutoGrid" DISPL_ORDER="0" TYPE="4" START="500.000000" LEN="0.000000" REPEATS="-1" HOTCUE="-1"/>
<CUE_V2 NAME="Old" DISPL_ORDER="0" TYPE="0" START="3000.000000" LEN="0.000000" REPEATS="-1" HOTCUE="0"/>
<CUE_V2 NAME="Fade" DISPL_ORDER="0" TYPE="1" START="8000.000000" LEN="0.000000" REPEATS="-1" HOTCUE="1"/>
</ENTRY>
<ENTRY MODIFIED_DATE="2021/3/3" MODIFIED_TIME="43200" TITLE="Same">
<LOCATION DIR="/:music/:" FILE="same.mp3"/>
<CUE_V2 NAME="Keep" DISPL_ORDER="0" TYPE="0" START="1000.000000" LEN="0.000000" REPEATS="-1" HOTCUE="0"/>
</ENTRY>
<ENTRY MODIFIED_DATE="2021/3/3" MODIFIED_TIME="0" TITLE="Plain">
<LOCATION DIR="/:music/:" FILE="plain.mp3"/>
<CUE_V2 NAME="P" DISPL_ORDER="0" TYPE="0" START="100.000000" LEN="0.000000" REPEATS="-1" HOTCUE="0"/>
</ENTRY>
<ENTRY MODIFIED_DATE="junk" TITLE="Junk"><LOCATION DIR="/:music/:" FILE="junk.mp3"/>
<CUE_V2 NAME="J" DISPL_ORDER="0" TYPE="0" START="100.000000" LEN="0.000000" REPEATS="-1" HOTCUE="0"/>
</ENTRY>
<ENTRY MODIFIED_DATE="2021/3/2" MODIFIED_TIME="0" TITLE="Steady">
<LOCATION DIR="/:music/:" FILE="steady.mp3"/>
<CUE_V2 NAME="S" DISPL_ORDER="0" TYPE="0" START="1000.000000" LEN="0.000000" REPEATS="-1" HOTCUE="0"/>
</ENTRY>
</COLLECTION></NML>
)";

// Owns the queue and all it depends on. A test calls makeQueue() before save(), and may first
// replace the collection file that SetUp() wrote.
class HVXTraktorQueueTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        // Captures the fixture itself, so it has to be taken back in TearDown() before the fixture
        // is gone.
        HVXTraktorDatabase::setTraktorRunningPredicate([this] { return m_running.load(); });
        HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl::fromLocalFile(collectionPath()));
        writeCollection(kCollection);
    }
    void TearDown() override {
        // The queue goes first, while the predicate and the file URL it works with are still set.
        m_queue.reset();
        HVXTraktorDatabase::setTraktorRunningPredicate(nullptr);
        HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl());
    }

    QString collectionPath() const { return path("collection.nml"); }
    void writeCollection(const QByteArray& data) { writeOldTestFile(collectionPath(), data); }
    // Answers relative to the last writeCollection(), so a test that wants to observe a second
    // write has to put the file back first.
    bool collectionWritten() const { return testFileRewritten(collectionPath()); }

    // Each call makes a new database, which reads the collection as it stands at that moment, and
    // a new queue. References to an earlier queue are invalid afterwards. The clock is shared and
    // keeps its time.
    HVXTraktorQueue& makeQueue() {
        m_database = std::make_shared<HVXTraktorDatabase>();
        m_queue = std::make_unique<HVXTraktorQueue>(m_database, m_clock);
        settle(*m_queue);
        return *m_queue;
    }
    // Callers check the optional before they read the outcome; the outcome itself can still report
    // a failed run.
    std::optional<HVXExportOutcome> save() {
        return runAndWait(*m_queue, [this](auto completion) { m_queue->save(completion); });
    }

    // "NAME=... TYPE=... ..." of each CUE_V2 of the entry for file, as written.
    QStringList writtenCues(const char* file) const {
        pugi::xml_document document;
        EXPECT_TRUE(document.load_file(collectionPath().toUtf8().constData()));
        QStringList lines;
        for (const pugi::xml_node entry : document.child("NML").child("COLLECTION").children()) {
            if (std::string_view(entry.child("LOCATION").attribute("FILE").value()) != file) {
                continue;
            }
            for (const pugi::xml_node cue : entry.children("CUE_V2")) {
                QStringList attributes;
                for (const pugi::xml_attribute a : cue.attributes()) {
                    attributes.append(QStringLiteral("%1=%2").arg(a.name(), a.value()));
                }
                lines.append(attributes.join(u' '));
            }
        }
        return lines;
    }

    // Atomic, so that the predicate may be asked from a thread other than the test's.
    std::atomic<bool> m_running{false};
    // Stands still until a test advances it; both the time of a request and the timer's fire date
    // are measured on it.
    std::shared_ptr<HVXManualExportClock> m_clock = std::make_shared<HVXManualExportClock>(
        QDateTime(QDate(2021, 3, 3), QTime(12, 0), QTimeZone::utc()));
    std::shared_ptr<HVXTraktorDatabase> m_database;
    // Declared last, so it is destroyed before the clock and the database it was given.
    std::unique_ptr<HVXTraktorQueue> m_queue;
};
}  // namespace

TEST_F(HVXTraktorQueueTest, ExportReplacesCuesKeepsGridMarkersAndSkipsChangedEntries) {
    HVXTraktorQueue& queue = makeQueue();
    // The first request for a path is replaced by the second.
    queue.setCuePoints(cues({{2.0, "Lost"}}), "/music/beats.mp3");
    // Given out of order and off the beat on purpose. The beats lie at 0.5, 1.0, 1.5 and so on, so
    // 1.3 moves to 1.5 and 4.2 to 4.0.
    queue.setCuePoints(cues({{4.2, "B"}, {1.3, "A"}}), "/music/beats.mp3");
    queue.setCuePoints(cues({{2.345, "X"}}), "/music/plain.mp3");
    // This entry's stamp equals the request time of 43200 s, which already counts as changed. The
    // entry of beats.mp3, one second older at 43199, is still exported.
    queue.setCuePoints(cues({{5.0, "New"}}), "/music/same.mp3");
    // An entry whose date cannot be read counts as changed too, so its cues are left alone.
    queue.setCuePoints(cues({{5.0, "New"}}), "/music/junk.mp3");
    // A path the collection does not know is no error; the run still succeeds.
    queue.setCuePoints(cues({{5.0, "New"}}), "/music/unknown.mp3");
    settle(queue);
    EXPECT_EQ(queue.progress().stage, HVXDJExportStageWaiting);

    // The skipped tracks show up only in the log, as the outcome reports plain success.
    testing::internal::CaptureStderr();
    const auto outcome = save();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->success);
    EXPECT_TRUE(outcome->error.isNull());
    EXPECT_TRUE(collectionWritten());
    EXPECT_NE(log.find("Skipping track 'same.mp3' (modified)"), std::string::npos) << log;
    EXPECT_NE(log.find("Skipping track 'junk.mp3' (modified)"), std::string::npos) << log;
    EXPECT_EQ(queue.progress().stage, HVXDJExportStageIdle);

    // Sorted, moved onto the 120 BPM grid from 0.5 s, on hot cues 0 and 1; the grid marker is
    // written back as read.
    EXPECT_EQ(writtenCues("beats.mp3"),
              QStringList({"NAME=AutoGrid DISPL_ORDER=0 TYPE=4 START=500.000000 LEN=0.000000 "
                           "REPEATS=-1 HOTCUE=-1",
                           "NAME=A DISPL_ORDER=0 TYPE=0 START=1500.000000 LEN=0.000000 "
                           "REPEATS=-1 HOTCUE=0",
                           "NAME=B DISPL_ORDER=0 TYPE=0 START=4000.000000 LEN=0.000000 "
                           "REPEATS=-1 HOTCUE=1"}));
    // Without beats the time stays.
    EXPECT_EQ(writtenCues("plain.mp3"),
              QStringList({"NAME=X DISPL_ORDER=0 TYPE=0 START=2345.000000 LEN=0.000000 "
                           "REPEATS=-1 HOTCUE=0"}));
    EXPECT_EQ(writtenCues("same.mp3").size(), 1);
    EXPECT_TRUE(writtenCues("same.mp3")[0].startsWith("NAME=Keep"));
    EXPECT_TRUE(writtenCues("junk.mp3")[0].startsWith("NAME=J"));

    // The items went with the run: another save writes nothing.
    writeCollection(readTestFile(collectionPath()));
    // The same bytes were put back just to reset what collectionWritten() measures.
    ASSERT_TRUE(save());
    EXPECT_FALSE(collectionWritten());
}

// A null list is a request to clear the cues, just like an empty one, and is not ignored.
TEST_F(HVXTraktorQueueTest, EmptyOrNullCueListRemovesAllButGridMarkers) {
    HVXTraktorQueue& queue = makeQueue();
    queue.setCuePoints(nullptr, "/music/beats.mp3");
    queue.setCuePoints(cues({}), "/music/plain.mp3");
    // No settle() in between: requests made before save() belong to its run.
    const auto outcome = save();
    ASSERT_TRUE(outcome && outcome->success);
    ASSERT_EQ(writtenCues("beats.mp3").size(), 1);
    EXPECT_TRUE(writtenCues("beats.mp3")[0].contains("TYPE=4"));
    EXPECT_TRUE(writtenCues("plain.mp3").isEmpty());
}

// The rows share one queue and one collection file, so each has to leave the queue idle and the
// file unwritten for the next.
TEST_F(HVXTraktorQueueTest, RunsWithoutWork) {
    HVXTraktorQueue& queue = makeQueue();
    struct Row {
        const char* name;
        std::function<void()> prepare;
    };
    const Row rows[] = {
        {"nothing queued", [] {}},
        {"null and empty paths",
         [&] {
             testing::internal::CaptureStderr();
             // Without a path there is nothing to file the request under, so it is dropped with a
             // log line and the stage stays idle.
             queue.setCuePoints(cues({{1, "A"}}), QString());
             queue.setCuePoints(cues({{1, "A"}}), QStringLiteral(""));
             const std::string log = testing::internal::GetCapturedStderr();
             EXPECT_NE(log.find("discarded request for nil path"), std::string::npos);
         }},
        {"cues as they are",
         [&] {
             // Same name, time and slot as the cue in the file. The entry's stamp is a day older
             // than the request, so it is not skipped as changed; the run finds nothing to alter
             // and leaves the file alone.
             queue.setCuePoints(cues({{1.0, "S"}}), "/music/steady.mp3");
         }},
        {"cancelled",
         [&] {
             queue.setCuePoints(cues({{1, "A"}}), "/music/plain.mp3");
             settle(queue);
             EXPECT_EQ(queue.progress().stage, HVXDJExportStageWaiting);
             // A waiting request has a fire date. Cancelling must remove the date along with the
             // request, or the timer would run for nothing.
             EXPECT_TRUE(queue.processTimerFireDate());
             queue.cancel();
             settle(queue);
             EXPECT_EQ(queue.progress().stage, HVXDJExportStageIdle);
             EXPECT_FALSE(queue.processTimerFireDate());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.prepare();
        const auto outcome = save();
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->success);
        EXPECT_TRUE(outcome->error.isNull());
        EXPECT_FALSE(collectionWritten());
        EXPECT_EQ(queue.progress().stage, HVXDJExportStageIdle);
    }
}

TEST_F(HVXTraktorQueueTest, TimerBatchesRequestsAndRetriesWhileTraktorRuns) {
    HVXTraktorQueue& queue = makeQueue();
    m_running = true;
    // A thousand requests for files the collection lacks, all before the timer fires: they must
    // share a single fire date and not hold up the one that matches.
    for (int i = 0; i < 1000; ++i) {
        queue.setCuePoints(cues({{1.0 + i, "A"}}), QStringLiteral("/music/other%1.mp3").arg(i));
    }
    queue.setCuePoints(cues({{2.345, "X"}}), "/music/plain.mp3");
    settle(queue);
    const QDateTime start = m_clock->now();
    // The interval is 180 s, counted from the first request.
    ASSERT_EQ(queue.processTimerFireDate(), start.addSecs(180));
    // Later requests neither restart nor extend the timer.
    m_clock->advance(100);
    queue.setCuePoints(cues({{2.345, "X"}}), "/music/plain.mp3");
    settle(queue);
    EXPECT_EQ(queue.processTimerFireDate(), start.addSecs(180));

    // The timer run is refused while Traktor runs; the requests wait for the next interval.
    m_clock->advance(80);
    // 100 + 80 s reach the fire date, so the run has been tried and refused by now.
    settle(queue);
    EXPECT_FALSE(collectionWritten());
    EXPECT_EQ(queue.progress().stage, HVXDJExportStageWaiting);
    // The next try is one interval after the refused one: 180 + 180 = 360 s from the start.
    EXPECT_EQ(queue.processTimerFireDate(), start.addSecs(360));
    // A save asked for by hand is refused as well, and reports the reason through its outcome.
    const auto refused = save();
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->success);
    EXPECT_EQ(refused->error.domain(), HVXTagErrorDomain);
    EXPECT_EQ(refused->error.code(), 1000);

    m_running = false;
    // Brings the clock to 360 s. The timer alone has to deliver now, since save() is not called
    // again.
    m_clock->advance(180);
    settle(queue);
    EXPECT_TRUE(collectionWritten());
    EXPECT_EQ(queue.progress().stage, HVXDJExportStageIdle);
    EXPECT_FALSE(queue.processTimerFireDate());
    EXPECT_TRUE(writtenCues("plain.mp3")[0].startsWith("NAME=X"));
}

TEST_F(HVXTraktorQueueTest, UnreadableCollectionKeepsRequestsUntilRepaired) {
    const QByteArray broken[] = {"", "not xml at all", QByteArray(kCollection).left(300)};
    for (const QByteArray& data : broken) {
        SCOPED_TRACE(data.left(20).toStdString());
        writeCollection(data);
        // The database is made while the file is broken, so it starts without a loaded collection.
        HVXTraktorQueue& queue = makeQueue();
        queue.setCuePoints(cues({{2.345, "X"}}), "/music/plain.mp3");
        const auto failed = save();
        ASSERT_TRUE(failed);
        EXPECT_FALSE(failed->success);
        EXPECT_EQ(failed->error.code(), 1003);
        EXPECT_EQ(queue.progress().stage, HVXDJExportStageWaiting);

        // Only the file is replaced; queue and database stay, so the second run has to read the
        // file again and still hold the request.
        writeCollection(kCollection);
        const auto repaired = save();
        ASSERT_TRUE(repaired);
        EXPECT_TRUE(repaired->success);
        EXPECT_TRUE(writtenCues("plain.mp3")[0].startsWith("NAME=X"));
    }

    // Without any collection file the requests are dropped as done.
    QFile::remove(collectionPath());
    HVXTraktorQueue& queue = makeQueue();
    queue.setCuePoints(cues({{2.345, "X"}}), "/music/plain.mp3");
    const auto dropped = save();
    ASSERT_TRUE(dropped);
    // Unlike an unreadable file, an absent one does not keep the request waiting: the run counts
    // as a success and the queue goes idle.
    EXPECT_TRUE(dropped->success);
    EXPECT_EQ(queue.progress().stage, HVXDJExportStageIdle);
}

TEST_F(HVXTraktorQueueTest, ProgressChangesAreSignalledAndNotifiedOncePerIdleMoment) {
    HVXTraktorQueue& queue = makeQueue();
    int notifications = 0;
    // Registered after makeQueue() has settled the queue, so the counts below start from an idle
    // queue.
    const HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
        HVXTraktorQueueProgressChangedNotification, &queue,
        [&](const HVXNotification&) { ++notifications; });
    QList<qint64> stages;
    QObject::connect(&queue, &HVXTraktorQueue::progressChanged,
                     [&](const HVXDJExportProgress& progress) { stages.append(progress.stage); });

    queue.setCuePoints(cues({{2.345, "X"}}), "/music/plain.mp3");
    settle(queue);
    // One request, one change of stage, one notification.
    EXPECT_EQ(notifications, 1);
    ASSERT_TRUE(save());
    // The signal reports each step: 1 from the request, then 3, 4 and 0 from the run.
    EXPECT_EQ(stages, QList<qint64>({1, 3, 4, 0}));
    // The three steps of the run were merged into a single further notification.
    EXPECT_EQ(notifications, 2);
    // Read through Qt's property system, which needs the progress type as a meta type; an idle
    // queue reports the default value.
    EXPECT_EQ(queue.property("progress").value<HVXDJExportProgress>(), HVXDJExportProgress{});
}

namespace {
// The DJ's own cue on one entry, only a grid marker on the other; both older than any request.
const char* const kOwnCues = R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<NML VERSION="19"><COLLECTION ENTRIES="2">
<ENTRY MODIFIED_DATE="2020/1/1" MODIFIED_TIME="0" TITLE="Own">
<LOCATION DIR="/:music/:" FILE="own.mp3"/>
<CUE_V2 NAME="AutoGrid" DISPL_ORDER="0" TYPE="4" START="500.000000" LEN="0.000000" REPEATS="-1" HOTCUE="-1"/>
<CUE_V2 NAME="My Own Cue" DISPL_ORDER="0" TYPE="0" START="3000.000000" LEN="0.000000" REPEATS="-1" HOTCUE="0"/>
</ENTRY>
<ENTRY MODIFIED_DATE="2020/1/1" MODIFIED_TIME="0" TITLE="Grid">
<LOCATION DIR="/:music/:" FILE="grid.mp3"/>
<CUE_V2 NAME="AutoGrid" DISPL_ORDER="0" TYPE="4" START="500.000000" LEN="0.000000" REPEATS="-1" HOTCUE="-1"/>
</ENTRY>
</COLLECTION></NML>
)";

HVXTagCuePointList eightCues() {
    QList<HVXTagCuePoint> list;
    // Cues at 10, 20 and so on up to 80 s, named "Cue 1" to "Cue 8".
    for (int i = 1; i <= 8; ++i) list.append({i * 10.0, QStringLiteral("Cue %1").arg(i)});
    return cues(list);
}

QStringList cueNames(const QStringList& written) {
    QStringList names;
    for (const QString& cue : written) {
        // Takes the lines of writtenCues(). Cutting at " DISPL_ORDER=" and not at the first space
        // keeps names with spaces whole: "NAME=Cue 1 DISPL_ORDER=0" gives "NAME=Cue 1", and
        // dropping five characters leaves "Cue 1". Grid markers are left out.
        if (!cue.contains("TYPE=4")) names.append(cue.section(" DISPL_ORDER=", 0, 0).mid(5));
    }
    return names;
}
}  // namespace

// Requests made while the collection could not be read, applied once it can: a request that keeps
// existing cues leaves the DJ's cue as the file holds it, a grid marker alone is no cue.
TEST_F(HVXTraktorQueueTest, ARequestThatKeepsCuesLeavesAnEntryHoldingCuesAsItIs) {
    QStringList eight;
    for (int i = 1; i <= 8; ++i) eight.append(QStringLiteral("Cue %1").arg(i));
    const struct Row {
        const char* name;
        HVXDJExistingCues existing;
        const char* file;
        QStringList cuesAfter;
        // Whether the run should touch the file at all; an entry left as it is must not cause a
        // write.
        bool rewritten;
    } rows[] = {
        {"kept", HVXDJExistingCues::Keep, "own.mp3", {"My Own Cue"}, false},
        {"replaced", HVXDJExistingCues::Replace, "own.mp3", eight, true},
        {"a grid marker is no cue", HVXDJExistingCues::Keep, "grid.mp3", eight, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A truncated file, so that the queue cannot tell at the time of the request whether the
        // entry holds cues. The decision has to fall during the run, after the repair below.
        writeCollection(QByteArray(kOwnCues).left(200));
        HVXTraktorQueue& queue = makeQueue();
        queue.setCuePoints(eightCues(), QStringLiteral("/music/") + row.file, row.existing);
        settle(queue);
        writeCollection(kOwnCues);

        testing::internal::CaptureStderr();
        const auto outcome = save();
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->success);
        // Keeping the existing cues fulfils the request, so it is not recorded as a failure.
        EXPECT_FALSE(queue.lastFailure());
        EXPECT_EQ(collectionWritten(), row.rewritten);
        EXPECT_EQ(cueNames(writtenCues(row.file)), row.cuesAfter);
        EXPECT_TRUE(writtenCues(row.file)[0].contains("TYPE=4")) << "the grid marker stays";
        if (!row.rewritten) {
            // Not only the cues but the whole file is unchanged, byte for byte.
            EXPECT_EQ(readTestFile(collectionPath()), QByteArray(kOwnCues));
            EXPECT_NE(log.find("Keeping the cue points of track 'own.mp3'"), std::string::npos)
                << log;
        }
    }
}

// A run that does not deliver its requests says why, naming the collection; the next run that
// delivers them, or a cancel, clears it.
TEST_F(HVXTraktorQueueTest, ARunThatDeliversNothingLeavesItsFailureUntilOneDelivers) {
    using Kind = HVXDJExportFailure::Kind;
    // Lives outside the loop because the file has to stay immutable from breakIt to mendIt.
    std::unique_ptr<HVXImmutableFile> immutable;
    const auto choose = [this](bool chosen) {
        HVXTraktorDatabase::setUserTraktorDatabaseFileURL(
            chosen ? QUrl::fromLocalFile(collectionPath()) : QUrl());
    };
    // breakIt answers false where this machine cannot make the fault.
    const struct Row {
        const char* name;
        std::function<bool()> breakIt;
        // Undoes just what rewriting the file cannot. It is empty where the file itself is broken
        // or removed, as the loop writes a good one afterwards.
        std::function<void()> mendIt;
        Kind kind;
        // Only the start of the message is compared. Texts that end in a colon are followed by a
        // reason that the test does not pin down.
        const char* description;
    } rows[] = {
        {"Traktor runs", [&] { return m_running = true; }, [&] { m_running = false; },
         Kind::Refused,
         "Error saving Traktor collection file. Unable to export cue points to Traktor because "
         "Traktor is currently running. Please quit Traktor and try again. Cue points wait to be "
         "exported to Traktor and are tried again every few minutes."},
        {"unreadable", [&] { return writeCollection("<NML"), true; }, [] {}, Kind::Unreadable,
         "The Traktor collection \u201ccollection.nml\u201d cannot be read: "},
        {"unwritable",
         [&] {
             immutable = std::make_unique<HVXImmutableFile>(collectionPath());
             return immutable->isSet();
         },
         [&] { immutable.reset(); }, Kind::Unwritable,
         "The Traktor collection \u201ccollection.nml\u201d cannot be saved: "},
        {"gone", [&] { return QFile::remove(collectionPath()); }, [] {}, Kind::NoCollectionFile,
         "The Traktor collection \u201ccollection.nml\u201d cannot be found. The cue points "
         "waiting for Traktor were not exported."},
        {"none chosen", [&] { return choose(false), true; }, [&] { choose(true); },
         Kind::NoCollectionFile,
         "No Traktor collection file is chosen. The cue points waiting for Traktor were not "
         "exported."},
    };
    // One queue serves all the rows, so a failure left over from one row would show up in the
    // next.
    HVXTraktorQueue& queue = makeQueue();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from the fixture: the entry's stamp stays older than the request.
        writeCollection(kCollection);
        if (!row.breakIt()) {
            // Printed by hand because GTEST_SKIP() would end the whole test and not just this row.
            std::cout << "[ SKIPPED  ] " << row.name << ": not possible on this machine\n";
            continue;
        }
        queue.setCuePoints(cues({{2.345, "X"}}), "/music/plain.mp3");
        // Asserts only that the run ended. Its outcome is no measure here: with no collection file
        // it reports success, so the fault is read from lastFailure().
        ASSERT_TRUE(save());
        ASSERT_TRUE(queue.lastFailure());
        // A copy, as later runs change what the queue reports.
        const HVXDJExportFailure failure = *queue.lastFailure();
        EXPECT_EQ(failure.kind, row.kind);
        EXPECT_TRUE(failure.description("Traktor").startsWith(row.description))
            << failure.description("Traktor").toStdString();
        // The kind of failure decides whether the requests are kept, and the queue's state has to
        // agree: waiting if they are kept, idle if they were dropped.
        EXPECT_EQ(queue.hasWaitingRequests(), failure.requestsWait());
        EXPECT_EQ(queue.progress().stage,
                  failure.requestsWait() ? HVXDJExportStageWaiting : HVXDJExportStageIdle);

        // Comes before the write, since an immutable file could not be replaced.
        row.mendIt();
        writeCollection(kCollection);
        // Asked again because some faults drop the request. Where the first one still waits, this
        // one takes its place, as both name the same path.
        queue.setCuePoints(cues({{2.345, "X"}}), "/music/plain.mp3");
        ASSERT_TRUE(save());
        EXPECT_FALSE(queue.lastFailure());
        EXPECT_FALSE(queue.hasWaitingRequests());
        EXPECT_TRUE(writtenCues("plain.mp3")[0].startsWith("NAME=X"));
    }
    writeCollection("<NML");
    queue.setCuePoints(cues({{2.345, "X"}}), "/music/plain.mp3");
    ASSERT_TRUE(save());
    ASSERT_TRUE(queue.lastFailure());
    // The file is still broken here, so it is the cancel and not a successful run that clears the
    // failure.
    queue.cancel();
    settle(queue);
    EXPECT_FALSE(queue.lastFailure()) << "cancelled requests are no longer owed";
}
