/*
 * Runs a Traktor and a Rekordbox queue on the same song while a separate thread keeps reading cues
 * from their databases. In each round the main thread puts new collection files on disk, hands
 * both queues a cue, asks them to save and then handles posted events. At the end the queues are
 * settled before the reader is stopped, and the count of successful saves and the last Traktor cue
 * are checked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "HVXDJExportTestSupport.h"
#include "djexchange/HVXDJExportQueue.h"
#include "djexchange/HVXDJXml.h"
#include "djexchange/HVXRekordboxQueue.h"
#include "djexchange/HVXTraktorQueue.h"
#include "tests/support/HVXTestSupport.h"

using namespace HVXDJ;

namespace {
// The entry brings one cue of its own, the grid, so it holds two once the queue has added one. The
// round in the title makes each file differ from the last.
QByteArray traktorCollection(int round) {
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<NML VERSION="19"><COLLECTION ENTRIES="1">
<ENTRY MODIFIED_DATE="2000/1/1" MODIFIED_TIME="0" TITLE="Round %1"><LOCATION DIR="/:music/:" FILE="a.mp3"/>
<CUE_V2 NAME="Grid" DISPL_ORDER="0" TYPE="4" START="0.000000" LEN="0.000000" REPEATS="-1" HOTCUE="-1"/>
</ENTRY></COLLECTION></NML>
)")
        .arg(round)
        .toUtf8();
}

// The location names the same /music/a.mp3 as the Traktor entry, so one song URL finds the track
// in both databases.
QByteArray rekordboxCollection(int round) {
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<DJ_PLAYLISTS Version="1.0.0"><COLLECTION Entries="1">
<TRACK TrackID="1" Name="Round %1" Location="file://localhost/music/a.mp3" TotalTime="100"/>
</COLLECTION></DJ_PLAYLISTS>
)")
        .arg(round)
        .toUtf8();
}
}  // namespace

// The tag layer reads cue snapshots on its own threads while both queues reload their
// collections from disk, change them and write them.
TEST(HVXDJExportQueueTest, CueReadsDuringReloadAndSaveLoops) {
    QTemporaryDir folder;
    const QString traktorPath = folder.filePath("collection.nml");
    const QString rekordboxPath = folder.filePath("rekordbox.xml");
    writeTestFile(traktorPath, traktorCollection(0));
    writeTestFile(rekordboxPath, rekordboxCollection(0));
    HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl::fromLocalFile(traktorPath));
    // Fixes the answer, so the result does not depend on whether Traktor is running on the test
    // machine.
    HVXTraktorDatabase::setTraktorRunningPredicate([] { return false; });
    HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(QUrl::fromLocalFile(rekordboxPath));

    auto traktorDatabase = std::make_shared<HVXTraktorDatabase>();
    auto rekordboxDatabase = std::make_shared<HVXRekordboxDatabase>();
    HVXTraktorQueue traktor(traktorDatabase);
    HVXRekordboxQueue rekordbox(rekordboxDatabase);

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    const QUrl song = QUrl::fromLocalFile("/music/a.mp3");
    std::thread reader([&] {
        while (!stop) {
            // Going through the names makes the thread really use the list it was given while the
            // queues go on working.
            if (const auto cues = traktorDatabase->cuesForSongFileAtURL(song)) {
                for (const HVXTraktorCuePoint& cue : *cues) (void)cue.name().size();
            }
            if (const auto cues = rekordboxDatabase->cuesForSongFileAtURL(song)) {
                for (const HVXRekordboxCuePoint& cue : *cues) (void)cue.name().size();
            }
            ++reads;
        }
    });

    int completions = 0;
    // Failed saves are not counted, so a single one leaves the total short at the end.
    const auto count = [&completions](bool success, const HVXError&) {
        if (success) ++completions;
    };
    constexpr int kRounds = 20;
    for (int round = 1; round <= kRounds; ++round) {
        // A new file on disk makes each run load the collection again.
        // Atomically, as the queues write them: a run never reads half a file.
        ASSERT_TRUE(hvxWriteAtomically(traktorPath, traktorCollection(round), nullptr));
        ASSERT_TRUE(hvxWriteAtomically(rekordboxPath, rekordboxCollection(round), nullptr));
        const HVXTagCuePointList cues = HVXMakeCuePointList({{1.0 + round, "Cue"}});
        traktor.setCuePoints(cues, "/music/a.mp3");
        rekordbox.setCuePoints(cues, "/music/a.mp3", true, true);
        traktor.reload();
        traktor.save(count);
        rekordbox.save(count);
        QCoreApplication::processEvents();
    }
    // The queues finish while the reader is still at work, and before the counter that the
    // completions write to goes out of scope.
    settle(traktor);
    settle(rekordbox);
    stop = true;
    reader.join();

    // One save for each queue in each of 20 rounds makes 40.
    EXPECT_EQ(completions, 2 * kRounds);
    EXPECT_GT(reads.load(), 0);
    const auto cues = traktorDatabase->cuesForSongFileAtURL(song);
    ASSERT_TRUE(cues);
    ASSERT_EQ(cues->size(), 2);
    // The grid cue comes first; the last round's cue starts at 1 + 20 = 21.
    EXPECT_DOUBLE_EQ(cues->at(1).startTime(), 1.0 + kRounds);
    HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl());
    HVXTraktorDatabase::setTraktorRunningPredicate(nullptr);
    HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(QUrl());
}
