/*
 * Builds cue points and energy segments in a real song database and checks the segments derived
 * from them: where they start and end, how edits travel back to the cue points and which change
 * signals follow. A segment pairs a cue point with the next one, or with null for the last.
 * Neighbouring segments share a cue point, so moving it changes the end of one and the start of
 * the other.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Harmovexia/songtags/CuePointSegment.h"
#include "Harmovexia/songtags/HVXDataSong+TagsSegments.h"
#include "analysis/HVXBeats.h"
#include "engine/waveform/HVXNewWaveform.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"
#include "store/HVXDataSongWaveform.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

class CuePointSegmentTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        HVXTemporaryFolderTest::SetUp();
        m_database = std::make_unique<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
        m_song = m_database->newLibrarySong();
    }

    std::shared_ptr<HVXDataCuePoint> addCuePoint(double time) {
        auto cue = m_database->newCuePoint();
        cue->setTime(time);
        cue->setSong(m_song);
        return cue;
    }

    void addEnergySegment(double start, double length) {
        auto segment = m_database->newEnergySegment();
        segment->setStartTime(start);
        segment->setLength(length);
        segment->setSong(m_song);
    }

    // Declared before the song, so the song pointer is released before the database is destroyed.
    std::unique_ptr<HVXDatabase> m_database;
    std::shared_ptr<HVXDataSong> m_song;
};

TEST_F(CuePointSegmentTest, SegmentsRunFromCuePointToCuePointAndTheLastToTheLatestEnergyEnd) {
    // Added out of order, while the expected rows run 5, 40, 90: the segments come sorted by time,
    // not by insertion.
    for (double time : {40.0, 5.0, 90.0}) addCuePoint(time);
    // The energy segment that ends last is added first: 60 + 152.5 = 212.5 against 0 + 60 = 60.
    // Taking the one added last would give the wrong end.
    addEnergySegment(60, 152.5);
    addEnergySegment(0, 60);
    const QList<CuePointSegment> segments = HVXDataSongTags::cuePointSegments(*m_song);
    ASSERT_EQ(segments.size(), 3);
    const double expected[][3] = {{5, 40, 35}, {40, 90, 50}, {90, 212.5, 122.5}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(segments[i].startTime(), expected[i][0]);
        EXPECT_EQ(segments[i].endTime(), expected[i][1]);
        EXPECT_EQ(segments[i].length(), expected[i][2]);
        EXPECT_EQ(segments[i].song(), m_song);
    }
    // Moves the song's end to 212.5 + 10 = 222.5. Segments made earlier keep 212.5; a new list
    // picks up the later end.
    addEnergySegment(212.5, 10);
    EXPECT_EQ(segments[2].endTime(), 212.5) << "the song end is read once";
    EXPECT_EQ(HVXDataSongTags::cuePointSegments(*m_song)[2].endTime(), 222.5);
}

TEST_F(CuePointSegmentTest, WithoutEnergySegmentsTheLastSegmentEndsAtTheSongsRealLength) {
    const auto cue = addCuePoint(30);
    EXPECT_EQ(CuePointSegment(cue, nullptr).endTime(), 0.0) << "nothing known";
    m_song->setBeats(HVXBeats::beatsWithBeatTimes({0.5, 1.0, 171.25}));
    EXPECT_EQ(CuePointSegment(cue, nullptr).endTime(), 171.25) << "last beat";
    // The waveform's 180 takes precedence over the last beat at 171.25, and the length follows as
    // 180 - 30 = 150.
    auto waveform = std::make_shared<HVXNewWaveform>();
    waveform->setDuration(180.0);
    auto stored = m_database->newDataSongWaveform();
    stored->setObject(waveform);
    m_song->setWaveform(stored);
    EXPECT_EQ(CuePointSegment(cue, nullptr).endTime(), 180.0) << "waveform duration";
    EXPECT_EQ(CuePointSegment(cue, nullptr).length(), 150.0);
}

TEST_F(CuePointSegmentTest, ChangesAreAnnouncedAlongTheirDependencies) {
    const auto first = addCuePoint(5);
    const auto second = addCuePoint(40);
    addEnergySegment(0, 100);
    CuePointSegment earlier(first, second);
    CuePointSegment last(second, nullptr);
    CuePointSegmentObserver earlierObserver(earlier);
    CuePointSegmentObserver lastObserver(last);
    QSignalSpy earlierEnd(&earlierObserver, &CuePointSegmentObserver::endTimeChanged);
    QSignalSpy earlierLength(&earlierObserver, &CuePointSegmentObserver::lengthChanged);
    QSignalSpy earlierStart(&earlierObserver, &CuePointSegmentObserver::startTimeChanged);
    QSignalSpy lastStart(&lastObserver, &CuePointSegmentObserver::startTimeChanged);
    QSignalSpy lastEnd(&lastObserver, &CuePointSegmentObserver::endTimeChanged);
    QSignalSpy lastLength(&lastObserver, &CuePointSegmentObserver::lengthChanged);

    // Without a next cue point these two setters have nothing to move, so the end stays at the
    // energy segment's 100 and no signal is sent.
    last.setEndTime(120);
    last.setLength(10);
    EXPECT_EQ(last.endTime(), 100.0);
    EXPECT_EQ(lastEnd.count() + lastLength.count() + lastStart.count(), 0);

    // Moving the shared cue point from 40 to 45 changes the last segment's start and length (100 -
    // 45 = 55) and the earlier one's end and length (45 - 5 = 40).
    last.setStartTime(45);
    EXPECT_EQ(second->time(), 45.0);
    EXPECT_EQ(earlier.endTime(), 45.0);
    EXPECT_EQ(lastStart.count(), 1);
    EXPECT_EQ(lastLength.count(), 1);
    EXPECT_EQ(earlierEnd.count(), 1);
    EXPECT_EQ(earlierLength.count(), 1);
    EXPECT_EQ(earlierStart.count(), 0);

    // A new length keeps the start and moves the next cue point: 5 + 30 = 35.
    earlier.setLength(30);
    EXPECT_EQ(second->time(), 35.0);
    QSignalSpy name(&earlierObserver, &CuePointSegmentObserver::nameChanged);
    earlier.setName(QStringLiteral("Drop"));
    EXPECT_EQ(name.count(), 1);
    EXPECT_EQ(earlier.name(), "Drop");
    EXPECT_EQ(earlier.shortName(), "D");
}

TEST_F(CuePointSegmentTest, EqualityAndHashFollowTheTwoCuePoints) {
    const auto first = addCuePoint(5);
    const auto second = addCuePoint(40);
    EXPECT_EQ(CuePointSegment(first, second), CuePointSegment(first, second));
    // These two are unequal, as checked below, yet hash alike. Equal values need equal hashes, but
    // not the reverse.
    EXPECT_EQ(qHash(CuePointSegment(first, second)), qHash(CuePointSegment(first, nullptr)));
    EXPECT_EQ(CuePointSegment(second, nullptr), CuePointSegment(second, nullptr));
    EXPECT_FALSE(CuePointSegment(first, second) == CuePointSegment(first, nullptr));
    EXPECT_FALSE(CuePointSegment(first, second) == CuePointSegment(second, nullptr));
}

TEST_F(CuePointSegmentTest, ASegmentOutlivingItsCuePointAnswersItsLastValues) {
    const auto first = addCuePoint(5);
    const auto second = addCuePoint(40);
    CuePointSegment segment(first, second);
    // The end came from this cue point at 40. Once it is deleted, setting the end to 60 changes
    // nothing, and the length stays 40 - 5 = 35.
    m_database->managedObjectContext()->deleteObject(second);
    segment.setEndTime(60);
    EXPECT_EQ(segment.startTime(), 5.0);
    EXPECT_EQ(segment.endTime(), 40.0);
    EXPECT_EQ(segment.length(), 35.0);
}

}  // namespace
