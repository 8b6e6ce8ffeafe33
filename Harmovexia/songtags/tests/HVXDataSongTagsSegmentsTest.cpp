/*
 * Checks the segments between a song's cue points: how they are derived, split, combined and
 * moved, and how these edits are undone. The fixture builds songs without files, whose single
 * energy segment sets the end of the song. Segments follow from the cue points, so the tests ask
 * for them again after an edit instead of keeping old ones. The undo tests compare copies of the
 * cue points' values taken before and after an edit.
 */
#include "Harmovexia/songtags/HVXDataSong+TagsSegments.h"
#include "TagWritingTestSupport.h"
#include "platform/foundation/HVXUndoManager.h"
#include "store/HVXDataSongEnergySegment.h"

namespace {

using namespace HVXDataSongTags;

// A cue point's time, stored name and energy level.
struct Cue {
    double time;
    QString name;
    qint16 energyLevel;
    // Lets whole lists be compared at once, so that an undo has to bring back time, name and level
    // together.
    bool operator==(const Cue&) const = default;
};

class HVXDataSongTagsSegmentsTest : public TagWritingTest {
protected:
    // A song ending at 60 s (one energy segment of level 6 from 20 s) with cue points at times.
    std::shared_ptr<HVXDataSong> songWithCues(const QList<double>& times) {
        auto song = m_database->newLibrarySong();
        auto segment = m_database->newEnergySegment();
        // 20 + 40 = 60 s is where the last cue point segment ends. Before 20 s the song has no
        // energy at all.
        segment->setStartTime(20);
        segment->setLength(40);
        // The fraction shows the rounding: a cue point added at 40 s or 45 s gets level 6.
        segment->setEnergy(6.4f);
        segment->setSong(song);
        for (double time : times) {
            auto cuePoint = m_database->newCuePoint();
            cuePoint->setTime(time);
            cuePoint->setSong(song);
        }
        return song;
    }
    static QList<Cue> cues(const HVXDataSong& song) {
        // Holds copied values and not the cue points, so a list taken earlier stays the same while
        // the song is edited.
        QList<Cue> result;
        for (const auto& cuePoint : song.sortedCuePoints()) {
            result.append({cuePoint->time(), cuePoint->value(QStringLiteral("name")).toString(),
                           cuePoint->energyLevel()});
        }
        return result;
    }
};

TEST_F(HVXDataSongTagsSegmentsTest, SegmentsRunFromCueToCueAndTheLastToTheSongEnd) {
    // Given out of order on purpose: the segments must come sorted by time.
    auto song = songWithCues({40, 10});
    const auto segments = cuePointSegments(*song);
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments.at(0).startTime(), 10);
    EXPECT_EQ(segments.at(0).endTime(), 40);
    EXPECT_EQ(segments.at(1).endTime(), 60);
    // 40 s ends the first segment and starts the second; the earlier one is returned.
    EXPECT_EQ(cuePointSegmentAtTime(*song, 40)->startTime(), 10) << "both ends count";
    EXPECT_FALSE(cuePointSegmentAtTime(*song, 5));
    EXPECT_TRUE(cuePointSegments(*songWithCues({})).isEmpty());
}

TEST_F(HVXDataSongTagsSegmentsTest, SplitsNeedRoomAndAtMostSevenCuePoints) {
    auto song = songWithCues({10, 30});
    const CuePointSegment segment = cuePointSegments(*song).first();
    // The segment runs from 10 to 30 s and a split must stay 5 s away from both ends, so 15 and 25
    // are the outermost times allowed.
    const std::pair<double, bool> rows[] = {{15, true}, {25, true}, {14.9, false}, {25.1, false}};
    for (const auto& [time, allowed] : rows) {
        SCOPED_TRACE(time);
        EXPECT_EQ(canSplitCuePointSegment(*song, segment, time), allowed);
    }
    // The times are the same as in the first song, so what refuses the split is that the segment
    // belongs to other cue points.
    EXPECT_FALSE(canSplitCuePointSegment(*songWithCues({10, 30}), segment, 15))
        << "another song's segment";
    // The last segment runs from 6 s to 60 s and has ample room at 30 s, so the number of cue
    // points alone decides: seven may become eight, eight may not become nine.
    auto seven = songWithCues({0, 1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(canSplitCuePointSegment(*seven, cuePointSegments(*seven).last(), 30));
    auto eight = songWithCues({0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_FALSE(canSplitCuePointSegment(*eight, cuePointSegments(*eight).last(), 30));

    splitCuePointSegment(*song, segment, 15);
    splitCuePointSegment(*song, cuePointSegments(*song).last(), 40);
    EXPECT_EQ(cues(*song), (QList<Cue>{{10, {}, 0}, {15, {}, 0}, {30, {}, 0}, {40, {}, 6}}))
        << "no energy segment at 15 s gives level 0";
    // The last segment now runs from 40 to 60 s, which makes 55 s the latest split. A split that
    // is not allowed does nothing and reports nothing.
    splitCuePointSegment(*song, cuePointSegments(*song).last(), 58);
    EXPECT_EQ(song->cuePoints().size(), 4) << "5 s before the song end is needed";
}

TEST_F(HVXDataSongTagsSegmentsTest, CombiningNeedsAGapUnderTwoAndAHalfSeconds) {
    const struct Row {
        double secondStart;
        bool combined;
    } rows[] = {{32.4, true}, {32.5, false}};
    // The gap lies between the end of the first segment, 30 s, and the start of the third: 2.4 s
    // is still combined, 2.5 s is not.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.secondStart);
        auto song = songWithCues({10, 30, row.secondStart});
        const auto segments = cuePointSegments(*song);
        // A refused combine gives no result to check, so its log line is read as well as the
        // number of cue points.
        testing::internal::CaptureStderr();
        // The later segment first: the order of the arguments does not matter.
        combineCuePointSegment(*song, segments.at(2), segments.at(0));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(song->cuePoints().size(), row.combined ? 2 : 3);
        EXPECT_EQ(log.find("because they're not contiguous") != std::string::npos, !row.combined);
    }
}

TEST_F(HVXDataSongTagsSegmentsTest, UndoAndRedoRestoreTimeNameAndEnergy) {
    auto song = songWithCues({10, 30, 31});
    // A cue point made by a split has no name and takes its level from the energy segment. "Drop"
    // and 9 therefore come back only if the undo remembers the values themselves.
    song->sortedCuePoints().at(1)->setName(QStringLiteral("Drop"));
    song->sortedCuePoints().at(1)->setEnergyLevel(9);
    const QList<Cue> original = cues(*song);
    HVXUndoManager& undo = songUndoManager(*song);

    // A combine whose cue point lies closer than a split allows still undoes and redoes.
    const auto segments = cuePointSegments(*song);
    combineCuePointSegment(*song, segments.at(0), segments.at(1));
    const QList<Cue> combined = cues(*song);
    EXPECT_EQ(combined.size(), 2);
    undo.undo();
    EXPECT_EQ(cues(*song), original);
    undo.redo();
    EXPECT_EQ(cues(*song), combined);
    // Back to the starting cue points, so that the next edit is checked from the same state.
    undo.undo();

    splitCuePointSegment(*song, cuePointSegments(*song).last(), 45);
    const QList<Cue> split = cues(*song);
    EXPECT_EQ(split.last(), (Cue{45, {}, 6}));
    undo.undo();
    EXPECT_EQ(cues(*song), original);
    undo.redo();
    EXPECT_EQ(cues(*song), split);
    undo.undo();

    // Moves the start of the second segment from 30 to 20 s, which changes the time of an existing
    // cue point instead of adding or removing one.
    adjustSegment(*song, cuePointSegments(*song).at(1), 20);
    EXPECT_EQ(cues(*song).at(1).time, 20);
    undo.undo();
    EXPECT_EQ(cues(*song), original);
    undo.redo();
    EXPECT_EQ(cues(*song).at(1).time, 20);

    // Moved again meanwhile: the undo finds no segment at the remembered start.
    cuePointSegments(*song).at(1).start()->setTime(22);
    undo.undo();
    EXPECT_EQ(cues(*song).at(1).time, 22);
}

}  // namespace
