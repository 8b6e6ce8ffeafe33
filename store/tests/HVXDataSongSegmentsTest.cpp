/*
 * Checks how a song splits, joins and re-bounds its key and energy segments, and that these edits
 * can be undone. The tests work on one song in a new database: helpers attach segments to it, the
 * song's own methods change them, and the times, fields and relations are read back. Edits that
 * are to be undone run inside one undo group, so that a single undo() takes back all their parts.
 * Refused input is tested beside accepted input, and must leave the segments as they were.
 */
#include <cmath>
#include <limits>

#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"
#include "store/HVXDataSongKeySegment.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

class HVXDataSongSegmentsTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
        m_song = m_database->newSong();
        // Drops whatever making the song registered, so that undo() in a test cannot reach back
        // past the test's own edits.
        m_database->undoManager()->removeAllActions();
    }
    std::shared_ptr<HVXDataSongKeySegment> key(double start, double end,
                                               const std::shared_ptr<HVXDataSong>& song = {}) {
        // The fixed field values let the split test see that the new part copies them; 0.75 is
        // exact as a float, so it can be compared for equality. Without a song argument the
        // segment goes to m_song.
        auto segment = m_database->newKeySegment();
        segment->setStartTime(start);
        segment->setEndTime(end);
        segment->setKey(QStringLiteral("8A"));
        segment->setConfidence(0.75f);
        segment->setSingleNote(true);
        segment->setSong(song ? song : m_song);
        return segment;
    }
    std::shared_ptr<HVXDataSongEnergySegment> energy(double start, double end) {
        auto segment = m_database->newEnergySegment();
        segment->setStartTime(start);
        segment->setEndTime(end);
        segment->setEnergy(7);
        segment->setComment(QStringLiteral("drop"));
        segment->setSong(m_song);
        return segment;
    }
    // Runs one edit as one undo step, undoes it and reports whether the undo ran.
    template <class Edit>
    void edit(Edit&& change) {
        // The two calls make everything registered between them one step; taking it back is left
        // to undo(), so a test can check the edited state first.
        m_database->undoManager()->beginUndoGrouping();
        change();
        m_database->undoManager()->endUndoGrouping();
    }
    void undo() { m_database->undoManager()->undo(); }

    std::shared_ptr<HVXDatabase> m_database;
    std::shared_ptr<HVXDataSong> m_song;
};

TEST_F(HVXDataSongSegmentsTest, SplitsLeaveFiveSecondsEachSideAndUndo) {
    auto segment = key(10.0, 30.0);
    // The segment runs from 10 to 30 and both parts need five seconds, limits included: 15.0
    // leaves exactly 5 before it and 25.0 exactly 5 after it, while 14.99 leaves only 4.99. A time
    // that is not a number is refused too.
    const struct {
        double time;
        bool allowed;
    } times[] = {{15.0, true},   {25.0, true},          {14.99, false},
                 {25.01, false}, {std::nan(""), false}, {10.0, false}};
    for (const auto& row : times) {
        SCOPED_TRACE(row.time);
        EXPECT_EQ(m_song->canSplitSegment(segment, row.time), row.allowed);
    }
    // 9.9 seconds cannot hold two parts of five: a cut at 45.0 leaves 5.0 before it but only 4.9
    // after it.
    auto shortSegment = key(40.0, 49.9);
    EXPECT_FALSE(m_song->canSplitSegment(shortSegment, 45.0));
    EXPECT_FALSE(m_song->canSplitSegment(m_song, 20.0)) << "not a segment";
    // A cut at 30 leaves 30 seconds on both sides, so only the segment's owner can be the reason
    // for the refusal.
    auto other = m_database->newSong();
    EXPECT_FALSE(m_song->splitSegment(key(0.0, 60.0, other), 30.0)) << "another song's segment";
    EXPECT_FALSE(m_song->splitSegment(segment, 14.99));

    HVXManagedObject::Pointer later;
    // The original keeps 10 to 15 and the returned segment takes 15 to 30.
    edit([&] { later = m_song->splitSegment(segment, 15.0); });
    auto laterKey = std::dynamic_pointer_cast<HVXDataSongKeySegment>(later);
    ASSERT_TRUE(laterKey);
    EXPECT_EQ(segment->endTime(), 15.0);
    EXPECT_EQ(laterKey->startTime(), 15.0);
    EXPECT_EQ(laterKey->endTime(), 30.0);
    EXPECT_EQ(laterKey->song(), m_song);
    EXPECT_EQ(laterKey->key(), QStringLiteral("8A"));
    EXPECT_EQ(laterKey->confidence(), 0.75f);
    EXPECT_TRUE(laterKey->singleNote());
    undo();
    EXPECT_EQ(segment->endTime(), 30.0);
    // The two left are the original and the short one; the other song's segment is not in this
    // list.
    EXPECT_EQ(m_song->keySegments().size(), 2) << "the split-off part is gone";
    EXPECT_FALSE(m_database->managedObjectContext()->insertedObjects().contains(later));

    auto energetic = energy(0.0, 20.0);
    auto half =
        std::dynamic_pointer_cast<HVXDataSongEnergySegment>(m_song->splitSegment(energetic, 10.0));
    ASSERT_TRUE(half);
    EXPECT_EQ(half->comment(), QStringLiteral("drop"));
    EXPECT_EQ(half->energy(), 7.0f);
}

TEST_F(HVXDataSongSegmentsTest, JoinsOnlyNeighboursOfOneKindOfThisSongAndUndo) {
    // The first segment ends at 10.0, so the distances are 2.4, 2.5 and -2.4. The limit itself
    // does not join, and an overlap is measured like a gap.
    const struct {
        const char* name;
        double secondStart;
        bool joined;
    } gaps[] = {{"gap 2.4", 12.4, true}, {"gap 2.5", 12.5, false}, {"overlap 2.4", 7.6, true}};
    for (const auto& row : gaps) {
        SCOPED_TRACE(row.name);
        auto first = key(0.0, 10.0);
        auto second = key(row.secondStart, 40.0);
        // Given later part first on purpose: the earlier segment must survive and take the end
        // time 40, whatever the order of the list.
        m_song->combineSegments({second, first});
        EXPECT_EQ(first->endTime(), row.joined ? 40.0 : 10.0);
        EXPECT_EQ(second->isDeleted(), row.joined);
        // Clears the pair for the next row. In the joined rows the second one is deleted already
        // when it gets here.
        m_database->managedObjectContext()->deleteObject(first);
        m_database->managedObjectContext()->deleteObject(second);
    }

    auto first = key(0.0, 10.0);
    auto second = key(11.0, 20.0);
    auto foreign = key(10.0, 20.0, m_database->newSong());
    auto energetic = energy(10.0, 20.0);
    // Each list has one reason to be refused. The first two segments are only 1.0 apart, so there
    // it is the count of three; the foreign and the energy segment start exactly where the first
    // ends, so distance cannot be the reason.
    const QList<QList<HVXManagedObject::Pointer>> refused = {{first, second, key(20.0, 30.0)},
                                                             {first},
                                                             {first, foreign},
                                                             {first, energetic},
                                                             {first, m_song}};
    for (const auto& segments : refused) {
        SCOPED_TRACE(segments.size());
        m_song->combineSegments(segments);
        EXPECT_EQ(first->endTime(), 10.0);
        EXPECT_FALSE(foreign->isDeleted());
        EXPECT_FALSE(energetic->isDeleted());
    }

    edit([&] { m_song->combineSegments({first, second}); });
    EXPECT_EQ(first->endTime(), 20.0);
    EXPECT_TRUE(second->isDeleted());
    undo();
    EXPECT_EQ(first->endTime(), 10.0);
    EXPECT_FALSE(second->isDeleted());
    // Undo has to restore the relation to the song as well as the deleted segment itself.
    EXPECT_EQ(second->song(), m_song);
}

TEST_F(HVXDataSongSegmentsTest, BoundaryStaysWithinItsLimitsAndUndoes) {
    auto first = energy(0.0, 20.0);
    auto second = energy(20.0, 50.0);
    // Starting at -1 shows that both results are really written: 0 + 5 and 50 - 5.
    double minimum = -1;
    double maximum = -1;
    m_song->getMinimumTime(&minimum, &maximum, {first, second});
    EXPECT_EQ(minimum, 5.0);
    EXPECT_EQ(maximum, 45.0);

    // The rows run one after another on the same pair, and the limits come from the outer ends,
    // not from the current boundary. The last row leaves the boundary at 30, which the checks
    // after the loop rely on.
    const struct {
        double wanted;
        double boundary;
    } moves[] = {{2.0, 5.0}, {48.0, 45.0}, {30.0, 30.0}};
    for (const auto& row : moves) {
        SCOPED_TRACE(row.wanted);
        EXPECT_EQ(m_song->moveBoundaryBetweenEnergySegments({first, second}, row.wanted),
                  row.boundary);
        EXPECT_EQ(first->endTime(), row.boundary);
        EXPECT_EQ(second->startTime(), row.boundary);
        EXPECT_EQ(second->endTime(), 50.0);
    }
    EXPECT_EQ(second->length(), 20.0);
    EXPECT_EQ(m_song->energySegmentAtTime(30.0), second) << "boundary belongs to the later one";
    EXPECT_EQ(m_song->energySegmentAtTime(29.9), first);
    // The end time is exclusive, so at 50.0 there is no segment.
    EXPECT_FALSE(m_song->energySegmentAtTime(50.0));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(m_song->moveBoundaryBetweenEnergySegments({first, second}, nan)));
    EXPECT_EQ(first->endTime(), 30.0) << "a time that is not a number changes nothing";
    auto foreign = key(0.0, 10.0, m_database->newSong());
    // A refused pair gives back the wanted time unchanged, so the result alone does not tell that
    // a boundary moved.
    EXPECT_EQ(m_song->moveBoundaryBetweenEnergySegments({foreign, second}, 7.0), 7.0);
    EXPECT_EQ(foreign->endTime(), 10.0);

    edit([&] { m_song->moveBoundaryBetweenEnergySegments({first, second}, 40.0); });
    undo();
    EXPECT_EQ(first->endTime(), 30.0);
    EXPECT_EQ(second->startTime(), 30.0);

    // Too short for both margins: the boundary stays inside the two segments.
    const struct {
        // From 0 to 8 the lower limit 5 lies above the upper limit 8 - 5 = 3, and the upper one
        // wins. From 0 to 2 the upper limit would be -3, so the start 0 holds it.
        double start, middle, end, boundary;
    } narrow[] = {{0.0, 4.0, 8.0, 3.0}, {0.0, 1.0, 2.0, 0.0}};
    for (const auto& row : narrow) {
        SCOPED_TRACE(row.end);
        for (double wanted : {-10.0, 1.0, 4.0, 100.0}) {
            // Key segments here: the method serves them as well, despite its name.
            auto a = key(row.start, row.middle);
            auto b = key(row.middle, row.end);
            EXPECT_EQ(m_song->moveBoundaryBetweenEnergySegments({a, b}, wanted), row.boundary);
            EXPECT_GE(a->length(), 0.0);
            EXPECT_GE(b->length(), 0.0);
            EXPECT_EQ(b->endTime(), row.end);
        }
    }
}

}  // namespace
