/*
 * Checks where a segment between two cue points takes its end time, song and description from,
 * using objects in a temporary database.
 */
#include <gtest/gtest.h>

#include "Harmovexia/editor/CuePointSegment.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

class CuePointSegmentTest : public HVXTemporaryFolderTest {};

TEST_F(CuePointSegmentTest, TheLastSegmentEndsWhereTheLatestEnergySegmentEnds) {
    HVXDatabase database(QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
    auto song = database.newLibrarySong();
    auto cuePoint = [&](double time) {
        auto cue = database.newCuePoint();
        cue->setTime(time);
        cue->setSong(song);
        return cue;
    };
    const auto first = cuePoint(5);
    const auto last = cuePoint(90);
    const CuePointSegment open(last, nullptr);
    EXPECT_EQ(open.endTime(), 0.0) << "no energy segments";
    // The later segment is added first, so insertion order cannot stand in for time: 60 + 152.5 =
    // 212.5 beats 0 + 60 = 60.
    for (auto [start, length] : {std::pair{60.0, 152.5}, {0.0, 60.0}}) {
        auto segment = database.newEnergySegment();
        segment->setStartTime(start);
        segment->setLength(length);
        segment->setSong(song);
    }
    // The first read fixed the end at 0 for this object; only a segment built afterwards on the
    // same cue point sees 212.5.
    EXPECT_EQ(open.endTime(), 0.0) << "read once";
    CuePointSegment segment(first, last);
    EXPECT_EQ(segment.song(), song);
    EXPECT_EQ(segment.endTime(), 90.0);
    EXPECT_EQ(CuePointSegment(last, nullptr).endTime(), 212.5);
    // Writes through to the first cue point, and the description then starts at 7 instead of 5.
    segment.setStartTime(7);
    EXPECT_EQ(first->time(), 7.0);
    EXPECT_EQ(segment.description(), "<CuePointSegment: 7 s to 90 s>");
}

}  // namespace
