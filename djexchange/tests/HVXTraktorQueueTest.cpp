#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <pugixml.hpp>

#include "HVXDJExportTestSupport.h"
#include "djexchange/HVXTraktorQueue.h"
#include "platform/foundation/HVXNotificationCenter.h"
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

class HVXTraktorQueueTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        HVXTraktorDatabase::setTraktorRunningPredicate([this] { return m_running.load(); });
        HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl::fromLocalFile(collectionPath()));
        writeCollection(kCollection);
    }
    void TearDown() override {
        m_queue.reset();
        HVXTraktorDatabase::setTraktorRunningPredicate(nullptr);
        HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl());
    }

    QString collectionPath() const { return path("collection.nml"); }
    void writeCollection(const QByteArray& data) { writeOldTestFile(collectionPath(), data); }
    bool collectionWritten() const { return testFileRewritten(collectionPath()); }

    HVXTraktorQueue& makeQueue() {
        m_database = std::make_shared<HVXTraktorDatabase>();
        m_queue = std::make_unique<HVXTraktorQueue>(m_database, m_clock);
        settle(*m_queue);
        return *m_queue;
    }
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

    std::atomic<bool> m_running{false};
    std::shared_ptr<HVXManualExportClock> m_clock = std::make_shared<HVXManualExportClock>(
        QDateTime(QDate(2021, 3, 3), QTime(12, 0), QTimeZone::utc()));
    std::shared_ptr<HVXTraktorDatabase> m_database;
    std::unique_ptr<HVXTraktorQueue> m_queue;
};
}  // namespace

TEST_F(HVXTraktorQueueTest, ExportReplacesCuesKeepsGridMarkersAndSkipsChangedEntries) {
    HVXTraktorQueue& queue = makeQueue();
    // The first request for a path is replaced by the second.
    queue.setCuePoints(cues({{2.0, "Lost"}}), "/music/beats.mp3");
    queue.setCuePoints(cues({{4.2, "B"}, {1.3, "A"}}), "/music/beats.mp3");
    queue.setCuePoints(cues({{2.345, "X"}}), "/music/plain.mp3");
    queue.setCuePoints(cues({{5.0, "New"}}), "/music/same.mp3");
    queue.setCuePoints(cues({{5.0, "New"}}), "/music/junk.mp3");
    queue.setCuePoints(cues({{5.0, "New"}}), "/music/unknown.mp3");
    settle(queue);
    EXPECT_EQ(queue.progress().stage, HVXDJExportStageWaiting);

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
    ASSERT_TRUE(save());
    EXPECT_FALSE(collectionWritten());
}

TEST_F(HVXTraktorQueueTest, EmptyOrNullCueListRemovesAllButGridMarkers) {
    HVXTraktorQueue& queue = makeQueue();
    queue.setCuePoints(nullptr, "/music/beats.mp3");
    queue.setCuePoints(cues({}), "/music/plain.mp3");
    const auto outcome = save();
    ASSERT_TRUE(outcome && outcome->success);
    ASSERT_EQ(writtenCues("beats.mp3").size(), 1);
    EXPECT_TRUE(writtenCues("beats.mp3")[0].contains("TYPE=4"));
    EXPECT_TRUE(writtenCues("plain.mp3").isEmpty());
}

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
             queue.setCuePoints(cues({{1, "A"}}), QString());
             queue.setCuePoints(cues({{1, "A"}}), QStringLiteral(""));
             const std::string log = testing::internal::GetCapturedStderr();
             EXPECT_NE(log.find("discarded request for nil path"), std::string::npos);
         }},
        {"cues as they are",
         [&] {
             queue.setCuePoints(cues({{1.0, "S"}}), "/music/steady.mp3");
         }},
        {"cancelled",
         [&] {
             queue.setCuePoints(cues({{1, "A"}}), "/music/plain.mp3");
             settle(queue);
             EXPECT_EQ(queue.progress().stage, HVXDJExportStageWaiting);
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
    for (int i = 0; i < 1000; ++i) {
        queue.setCuePoints(cues({{1.0 + i, "A"}}), QStringLiteral("/music/other%1.mp3").arg(i));
    }
    queue.setCuePoints(cues({{2.345, "X"}}), "/music/plain.mp3");
    settle(queue);
    const QDateTime start = m_clock->now();
    ASSERT_EQ(queue.processTimerFireDate(), start.addSecs(180));
    // Later requests neither restart nor extend the timer.
    m_clock->advance(100);
    queue.setCuePoints(cues({{2.345, "X"}}), "/music/plain.mp3");
    settle(queue);
    EXPECT_EQ(queue.processTimerFireDate(), start.addSecs(180));

    // The timer run is refused while Traktor runs; the requests wait for the next interval.
    m_clock->advance(80);
    settle(queue);
    EXPECT_FALSE(collectionWritten());
    EXPECT_EQ(queue.progress().stage, HVXDJExportStageWaiting);
    EXPECT_EQ(queue.processTimerFireDate(), start.addSecs(360));
    const auto refused = save();
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->success);
    EXPECT_EQ(refused->error.domain(), HVXTagErrorDomain);
    EXPECT_EQ(refused->error.code(), 1000);

    m_running = false;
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
        HVXTraktorQueue& queue = makeQueue();
        queue.setCuePoints(cues({{2.345, "X"}}), "/music/plain.mp3");
        const auto failed = save();
        ASSERT_TRUE(failed);
        EXPECT_FALSE(failed->success);
        EXPECT_EQ(failed->error.code(), 1003);
        EXPECT_EQ(queue.progress().stage, HVXDJExportStageWaiting);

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
    EXPECT_TRUE(dropped->success);
    EXPECT_EQ(queue.progress().stage, HVXDJExportStageIdle);
}

TEST_F(HVXTraktorQueueTest, ProgressChangesAreSignalledAndNotifiedOncePerIdleMoment) {
    HVXTraktorQueue& queue = makeQueue();
    int notifications = 0;
    const HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
        HVXTraktorQueueProgressChangedNotification, &queue,
        [&](const HVXNotification&) { ++notifications; });
    QList<qint64> stages;
    QObject::connect(&queue, &HVXTraktorQueue::progressChanged,
                     [&](const HVXDJExportProgress& progress) { stages.append(progress.stage); });

    queue.setCuePoints(cues({{2.345, "X"}}), "/music/plain.mp3");
    settle(queue);
    EXPECT_EQ(notifications, 1);
    ASSERT_TRUE(save());
    EXPECT_EQ(stages, QList<qint64>({1, 3, 4, 0}));
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(queue.property("progress").value<HVXDJExportProgress>(), HVXDJExportProgress{});
}
