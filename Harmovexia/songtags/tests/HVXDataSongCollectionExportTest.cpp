// A song's cue points exported to real DJ collection files through the program's own export
// queues, with the collection unreadable or not chosen when the export is asked for and put
// right before the queue's run.
#include <QTest>

#include "Harmovexia/songtags/HVXDataSong+TagsWriting.h"
#include "TagWritingTestSupport.h"
#include "djexchange/HVXRekordboxDatabase.h"
#include "djexchange/HVXRekordboxQueue.h"
#include "djexchange/HVXTraktorDatabase.h"
#include "djexchange/HVXTraktorQueue.h"

namespace {

using namespace HVXDataSongTags;

// A Traktor collection with one entry for the song, holding a cue the DJ set. Traktor puts a colon
// after each slash of the folder: /tmp/x becomes /:tmp/:x/:.
QByteArray traktorCollection(const QString& song) {
    const QFileInfo file(song);
    const QString dir =
        "/:" + file.absolutePath().split(u'/', Qt::SkipEmptyParts).join("/:") + "/:";
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<NML VERSION="19"><COLLECTION ENTRIES="1">
<ENTRY MODIFIED_DATE="2020/1/1" MODIFIED_TIME="0" TITLE="Song">
<LOCATION DIR="%1" FILE="%2"/>
<CUE_V2 NAME="My Own Cue" DISPL_ORDER="0" TYPE="0" START="3000.000000" LEN="0.000000" REPEATS="-1" HOTCUE="0"/>
</ENTRY>
</COLLECTION></NML>
)")
        .arg(dir, file.fileName())
        .toUtf8();
}

QByteArray rekordboxCollection(const QString& song) {
    QString location = QUrl::fromLocalFile(song).toString(QUrl::FullyEncoded);
    location.replace("file://", "file://localhost");
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<DJ_PLAYLISTS Version="1.0.0">
  <COLLECTION Entries="1">
    <TRACK TrackID="1" Name="Song" Location="%1" TotalTime="100">
      <POSITION_MARK Name="Red" Type="0" Start="3" Num="0" Red="230" Green="40" Blue="40"/>
    </TRACK>
  </COLLECTION>
  <PLAYLISTS><NODE Type="0" Name="ROOT" Count="0"/></PLAYLISTS>
</DJ_PLAYLISTS>
)")
        .arg(location)
        .toUtf8();
}

class HVXDataSongCollectionExportTest : public TagWritingTest {
protected:
    // The chosen collection files are set through static functions and would carry over into later
    // tests, so both are cleared.
    void TearDown() override {
        HVXDJ::HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl());
        HVXDJ::HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(QUrl());
        TagWritingTest::TearDown();
    }

    static void write(const QString& file, const QByteArray& bytes) {
        // Closed and flushed when the function returns, so the bytes are on disk before the caller
        // starts a reload or save.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

    // Runs the operation's completion to its end on the main thread.
    static void wait(const std::function<void(HVXDJCollectionCompletion)>& operation) {
        bool done = false;
        // The outcome is ignored on purpose: the first reload meets a collection that is cut off
        // or not chosen. What counts is the file afterwards.
        operation([&done](bool, const HVXError&) { done = true; });
        // Keeps the event loop running while it waits, so that a completion delivered to the main
        // thread can arrive. Gives up after 30 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    }
};

TEST_F(HVXDataSongCollectionExportTest, WithoutOverwriteTheDJsCuesSurviveACollectionReadTooLate) {
    // What differs between the two programs, so that one loop can test both. The own cue is a text
    // found only in the DJ's cue, and the mark is counted to find how many cues were written.
    // Rekordbox gets two marks for each cue point, Traktor one.
    const struct Program {
        const char* name;
        QString key;
        QByteArray (*collection)(const QString& song);
        std::function<void(const QUrl&)> choose;
        std::function<void(HVXDJCollectionCompletion)> reload;
        std::function<void(HVXDJCollectionCompletion)> save;
        const char* ownCue;
        const char* mark;
        int marksPerCue;
    } programs[] = {
        {"Traktor", HVXExportCuePointsToTraktorKey, traktorCollection,
         HVXDJ::HVXTraktorDatabase::setUserTraktorDatabaseFileURL,
         [](auto done) { HVXDJ::HVXTraktorQueue::sharedQueue()->reload(done); },
         [](auto done) { HVXDJ::HVXTraktorQueue::sharedQueue()->save(done); }, "My Own Cue",
         "<CUE_V2", 1},
        {"Rekordbox", HVXExportCuePointsToRekordboxKey, rekordboxCollection,
         HVXDJ::HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL,
         [](auto done) { HVXDJ::HVXRekordboxQueue::sharedQueue()->reload(done); },
         [](auto done) { HVXDJ::HVXRekordboxQueue::sharedQueue()->save(done); }, "\"Red\"",
         "<POSITION_MARK", 2},
    };
    int index = 0;
    for (const Program& program : programs) {
        for (const bool chosenButUnreadable : {true, false}) {
            for (const bool overwrite : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1, %2, overwrite %3")
                                 .arg(program.name,
                                      chosenButUnreadable ? "unreadable" : "not chosen",
                                      overwrite ? "on" : "off")
                                 .toStdString());
                // Each of the eight rounds has its own song and collection file, so cues queued or
                // written in one round cannot appear in another.
                const QString song = writeFile(QStringLiteral("song%1.mp3").arg(index),
                                               HVXFixtureFormat::Mp3Cbr, "Song");
                const QString collection = path(QStringLiteral("collection%1.xml").arg(index++));
                // As a DJ program leaves its file while it writes it.
                write(collection, program.collection(song).left(120));
                // When not chosen, the cut-off file exists but no URL points to it. Either way the
                // reload leaves the program without a readable collection at the time of the
                // export. The 120 bytes end before the DJ's cue.
                program.choose(chosenButUnreadable ? QUrl::fromLocalFile(collection) : QUrl());
                wait(program.reload);
                set(HVXExportCuePointsToSeratoKey, false);
                set(HVXExportCuePointsToTraktorKey, false);
                set(HVXExportCuePointsToRekordboxKey, false);
                set(program.key, true);
                set(HVXOverwriteExistingCuePointsKey, overwrite);
                auto analysed = analysedSong(song, 8);
                // Succeeds although the collection cannot be read: the cue points are only queued
                // here, and whether the DJ has cues of their own cannot be known yet.
                ASSERT_TRUE(exportCuePointsWithError(*analysed, nullptr));

                // The whole collection appears between the export and the queue's run. The run
                // therefore has to look for existing cues itself instead of relying on what was
                // known at the export.
                const QByteArray own = program.collection(song);
                write(collection, own);
                program.choose(QUrl::fromLocalFile(collection));
                wait(program.save);

                QFile written(collection);
                ASSERT_TRUE(written.open(QIODevice::ReadOnly));
                const QByteArray after = written.readAll();
                if (!overwrite) {
                    // Compared byte for byte: the save must leave the collection exactly as the DJ
                    // program wrote it, not just keep the cue.
                    EXPECT_EQ(after.toStdString(), own.toStdString());
                } else {
                    EXPECT_FALSE(after.contains(program.ownCue)) << after.toStdString();
                    // Eight cue points give 8 marks for Traktor and 16 for Rekordbox. An exact
                    // count also shows that the DJ's cue was replaced and not added to.
                    EXPECT_EQ(after.count(program.mark), 8 * program.marksPerCue);
                }
            }
        }
    }
}

}  // namespace
