#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>

#include "HVXCuePointLaneFixture.h"
#include "HVXWaveformViewFixture.h"
#include "Harmovexia/editor/HVXPlayheadLayer.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/Observe.h"
#include "store/HVXDataCuePoint.h"
#include "tests/support/HVXScreenshots.h"

namespace {

// Multiples of 0.5 are exact in binary, so the remainder can be compared with 0 directly.
bool isBeat(double time) { return std::fmod(time, 0.5) == 0.0; }

// Reads the cue points back from the file itself, which shows what was really saved rather than
// what the song object holds. A file without a tag or without stored cue points gives an empty
// list.
QList<double> fileCueTimes(const QString& file) {
    QList<double> times;
    const auto tag = HVXTag::tagAtPath(file, true);
    const auto stored = tag ? tag->hvxCuePoints() : nullptr;
    if (!stored) return times;
    for (const HVXTagCuePoint& cuePoint : stored->cuePoints()) {
        times.append(cuePoint.time());
    }
    return times;
}

TEST_F(HVXCuePointLaneTest, ADragFollowsThePointerOnBeatsExportsOnceAndUndoesAsOneStep) {
    show(songWithCuePoints({10, 40, 70}));
    press(400);
    for (int step = 1; step <= 200; ++step) {
        const double x = 400.0 + step * 2.0;  // up to 80 s
        dragTo(x);
        const double time = cueTimes().at(1);
        SCOPED_TRACE(x);
        ASSERT_TRUE(isBeat(time)) << time;
        // The bounds are 5 s from either neighbour: 10 + 5 = 15 and 70 - 5 = 65. The pointer goes
        // on to 80 s, so the later steps press against the upper one.
        ASSERT_GE(time, 15.0);
        ASSERT_LE(time, 65.0);
        // The marker's frame begins 2 points to the left of its cue point's time.
        ASSERT_DOUBLE_EQ(m_lane.markersLayer().markerFrame(1).left(), time * 10.0 - 2.0)
            << "the marker follows live";
    }
    EXPECT_EQ(cueTimes().at(1), 65.0) << "the pointer at 80 s";
    EXPECT_EQ(m_traktor->filed, 0) << "nothing is exported during the drag";
    release(800);

    EXPECT_EQ(m_traktor->filed, 1);
    EXPECT_EQ(m_traktor->saves, 1);
    EXPECT_TRUE(fileCueTimes(m_lane.song()->path()).contains(65.0));
    // A level of 0 means that the group opened for the drag was closed; left open, it would
    // swallow later edits into the same undo step.
    EXPECT_EQ(undoManager().groupingLevel(), 0);

    undoManager().undo();
    EXPECT_EQ(cueTimes(), (QList<double>{10, 40, 70}));
    EXPECT_EQ(m_traktor->filed, 2) << "the undo exports once more";
    EXPECT_FALSE(undoManager().canUndo()) << "the drag was one step";
    // The undo has to reach the file's tag as well as the song.
    EXPECT_TRUE(fileCueTimes(m_lane.song()->path()).contains(40.0));
    undoManager().redo();
    EXPECT_EQ(cueTimes().at(1), 65.0);
    EXPECT_EQ(m_traktor->filed, 3) << "and so does the redo";
}

TEST_F(HVXCuePointLaneTest, AGrabWithinSixPointsWinsAndTheLeftBoundaryFirst) {
    show(songWithCuePoints({10, 10.8, 40}));
    // A boundary belongs to the segment it ends and to the one it starts, so most grabs return
    // two. The first cue point returns one, because no segment comes before it.
    const struct {
        double x;
        QList<double> starts;  // the grabbed segments' starts
    } rows[] = {
        {94.1, {10}},         // 5.9 points left of the first cue point
        {94.0, {}},           // 6.0 points: no grab
        {104.0, {10}},        // 4 from both 100 and 108: the left one
        {113.9, {10, 10.8}},  // only 108 within reach
        {400.0, {10.8, 40}},  // a boundary between two segments
        {995.0, {40}},        // the song's end: the last segment alone
        {600.0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        QList<double> starts;
        for (const CuePointSegment& segment :
             m_lane.segmentsWithBoundaryNearLocation(QPointF(row.x, kY))) {
            starts.append(segment.startTime());
        }
        EXPECT_EQ(starts, row.starts);
    }
}

// A cue point is taken where it is drawn: its flag anywhere, its stem also over the play button.
// Held by the flag it keeps its distance to the pointer; neither press plays or seeks.
TEST_F(HVXCuePointLaneTest, AFlagOrAStemGrabsItsCuePointBeforeThePlayButton) {
    // Held by the flag, the cue point moves as far as the pointer does: 430 to 530 is 10 s, so 40
    // becomes 50. Held by the stem, it takes the pointer's own time, so 451 gives 45.1 and not
    // 45.0. Alt keeps the beats from rounding either result.
    const struct {
        const char* name;
        QPointF press;
        double toX;
        double expected;  // the second cue point's time after an Alt drag
    } rows[] = {
        {"the flag's label", {430, 10}, 530, 50.0},
        {"the flag's right end", {446, 20}, 346, 30.0},
        {"the stem over the play button", {401, 80}, 451, 45.1},
        {"the stem at the bottom", {399, 150}, 299, 29.9},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row shows a new song, so a moved cue point does not carry over into the next row.
        show(songWithCuePoints({10, 40, 70}));
        hover(row.press.x(), row.press.y());
        EXPECT_EQ(m_lane.cursor().shape(), Qt::SizeHorCursor);
        press(row.press.x(), Qt::AltModifier, row.press.y());
        // The press at (401, 80) is over the play button too, and the stem has to win.
        EXPECT_FALSE(m_lane.markersLayer().mouseDownOnButton());
        dragTo(row.toX, Qt::AltModifier, row.press.y());
        release(row.toX, row.press.y());
        EXPECT_NEAR(cueTimes().at(1), row.expected, 1e-9);
        EXPECT_TRUE(m_delegate.playClicks.isEmpty());
        EXPECT_EQ(m_delegate.segmentClicks, 0);
    }
    // The first cue point's flag moves the first cue point alone.
    show(songWithCuePoints({10, 40, 70}));
    // The flag is taken at 120, 20 points right of its stem, and moved by 50 points, so the cue
    // point goes from 10 to 15.
    press(120, Qt::AltModifier, 10);
    dragTo(170, Qt::AltModifier, 10);
    release(170, 10);
    EXPECT_EQ(cueTimes(), (QList<double>{15, 40, 70}));
}

TEST_F(HVXCuePointLaneTest, DragsKeepTheirBoundsWithAndWithoutSnapping) {
    // Snapping picks the nearest beat, so 20.3 s becomes 20.5. The bounds then hold: the first cue
    // point stops 5 s before the next one, 40 - 5 = 35. Pressing at 997 takes the last segment by
    // the song's end, yet it is its cue point that moves, and 99 s is cut to 95.
    const struct {
        const char* name;
        double beatStep;
        double pressX;
        Qt::KeyboardModifiers modifiers;
        double toX;
        double expected;
    } rows[] = {
        {"first cue point snaps without neighbours", 0.5, 100, {}, 203, 20.5},
        {"first cue point stops at the first beat", 0.5, 100, {}, -50, 0.5},
        {"first cue point stops at 0 without beats", 0.0, 100, {}, -50, 0.0},
        {"first cue point stops at its end - 5", 0.5, 100, {}, 600, 35.0},
        {"Alt follows the pointer past the previous cue", 0.5, 400, Qt::AltModifier, 50, 5.0},
        {"Alt off the beat", 0.5, 400, Qt::AltModifier, 433, 43.3},
        {"Alt still stops at B's end - 5", 0.5, 400, Qt::AltModifier, 900, 65.0},
        {"without beats the pointer's time", 0.0, 400, {}, 433, 43.3},
        {"without beats still clamped", 0.0, 400, {}, 900, 65.0},
        {"the last cue point to the song's end - 5", 0.5, 997, {}, 990, 95.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        show(songWithCuePoints({10, 40, 70}, kDuration, row.beatStep));
        press(row.pressX, row.modifiers);
        dragTo(row.toX, row.modifiers);
        release(row.toX);
        const QList<double> times = cueTimes();
        // The list is searched rather than read at a fixed place, because an Alt drag can carry a
        // cue point past its neighbour and change the order.
        EXPECT_TRUE(times.contains(row.expected)) << times.first() << " " << times.at(1);
    }
}

// Cue points at 40 and 43: the one at 40 is already nearer its neighbour than the minimum.
TEST_F(HVXCuePointLaneTest, ACueNearItsNeighbourStopsInsteadOfJumpingBack) {
    const struct {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        double toX;
        double expected;
    } rows[] = {
        {"snapped toward the neighbour stays", {}, 420, 40.0},
        {"Alt toward the neighbour stays", Qt::AltModifier, 425, 40.0},
        {"away from the neighbour follows", Qt::AltModifier, 350, 35.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        show(songWithCuePoints({10, 40, 43}, kDuration, 0.5));
        press(400, row.modifiers);
        dragTo(row.toX, row.modifiers);
        release(row.toX);
        const QList<double> times = cueTimes();
        EXPECT_TRUE(times.contains(row.expected)) << times.at(1);
        // Keeping 5 s from the neighbour would put the cue point at 43 - 5 = 38, behind where it
        // started, so a drag to the right would move it left.
        EXPECT_FALSE(times.contains(38.0));
    }
}

// A song at 124 BPM as the analysis marks it, shown 3.57 points a second as the editor fits a
// five-minute song: cue points on beats, two of them 8 beats (3.9 s) apart and two 11 beats
// (5.3 s) apart. Each cue point, held by its stem and by its flag, is dropped at 25, 50 and 75 %
// of the way to each neighbour (the song's start and end beyond the first and the last) and lands
// where the snapping rules put it: the beat nearest the drop, kept 5 s from the neighbouring cue
// points and the song's end (the first cue point only from the next one) and never pushed back
// past where it stood. A drop that those 5 s hold back says so.
TEST_F(HVXCuePointLaneTest, EveryCueLandsWhereItIsDroppedBetweenItsNeighbours) {
    constexpr double kBeat = 60.0 / 124.0;
    // Beats 24 and 32 are the pair closer than 5 s, and 64 and 75 the pair just beyond it, so both
    // sides of the minimum distance are covered.
    const QList<int> cueBeats{8, 24, 32, 64, 75, 140, 180};
    QList<double> cues;
    for (int beat : cueBeats) cues.append(beat * kBeat);
    m_lane.resize(357, 160);
    set(HVXExportCuePointsToTraktorKey, false);
    set(HVXExportCuePointsToSeratoKey, false);
    show(songWithCuePoints(cues, kDuration, kBeat));
    ASSERT_EQ(cueTimes(), cues);
    const auto x = [&](double time) { return m_lane.xLocationOfProjectTime(time); };
    // The first allowed beat is number 1, not 0, and the last is the last whole beat inside the
    // song.
    const auto nearestBeat = [&](double time) {
        return std::clamp(std::round(time / kBeat), 1.0, std::floor(kDuration / kBeat)) * kBeat;
    };
    const struct {
        const char* name;
        double y;
        double offset;       // from the stem, where the press takes the cue point
        bool keepsDistance;  // held by the flag, the cue point keeps its distance to the pointer
    } grips[] = {{"stem", kY, 0.0, false}, {"flag", 10.0, 6.0, true}};
    int held = 0;
    for (qsizetype i = 0; i < cues.size(); ++i) {
        const double cue = cues[i];
        const double previous = i > 0 ? cues[i - 1] : 0.0;
        const double next = i + 1 < cues.size() ? cues[i + 1] : kDuration;
        // Where a neighbour is already nearer than 5 s, the cue point's own place becomes the
        // bound. For beat 32 at 15.48 s the previous cue point is at 11.61 s, so the bound would
        // be 16.61 and is lowered to 15.48.
        const double lowest = std::min(i > 0 ? previous + 5.0 : 0.0, cue);
        const double highest = std::max(next - 5.0, cue);
        for (const double neighbour : {previous, next}) {
            for (const double fraction : {0.25, 0.5, 0.75}) {
                for (const auto& grip : grips) {
                    SCOPED_TRACE(testing::Message()
                                 << "cue " << i << " at " << cue << " toward " << neighbour << " "
                                 << fraction << " by its " << grip.name);
                    // A new spy for each drop counts the signals of that drop alone.
                    QSignalSpy saidHeld(&m_lane, &HVXSegmentsEditorView::dropHeldBack);
                    const double target = cue + fraction * (neighbour - cue);
                    // The pointer is put on whole points, so the press can miss the stem by a
                    // fraction. The distance kept by a flag grip is therefore measured from the
                    // cue point's exact place and not taken to be the 6 points of the offset.
                    const double pressX = std::round(x(cue)) + grip.offset;
                    const double dropX = std::round(x(target)) + grip.offset;
                    const double distance = grip.keepsDistance ? pressX - x(cue) : 0.0;
                    const double dropped = m_lane.projectTimeAtXLocation(dropX - distance);
                    // The first cue point snaps freely and is then kept within its bounds; the
                    // others snap to a beat within theirs.
                    double expected = nearestBeat(dropped);
                    // Clamping after snapping can leave the first cue point off the beat: the next
                    // one is at 11.61 s, so its upper bound is 6.61 s, between beats 13 and 14.
                    if (i == 0) expected = std::clamp(expected, lowest, highest);
                    while (expected < lowest - 1e-9) expected += kBeat;
                    while (expected > highest + 1e-9) expected -= kBeat;
                    // The drop counts as held back when the bounds changed the beat it would have
                    // snapped to.
                    const bool holds = std::abs(expected - nearestBeat(dropped)) > 1e-9;
                    press(pressX, {}, grip.y);
                    for (double step = 1.0; step <= 4.0; ++step)
                        dragTo(pressX + (dropX - pressX) * step / 4.0, {}, grip.y);
                    release(dropX, grip.y);
                    QList<double> expectedCues = cues;
                    expectedCues[i] = expected;
                    const QList<double> landed = cueTimes();
                    ASSERT_EQ(landed.size(), cues.size());
                    // Comparing the whole list also proves that the neighbours stayed where they
                    // were.
                    for (qsizetype k = 0; k < cues.size(); ++k)
                        EXPECT_NEAR(landed[k], expectedCues[k], 1e-6) << "cue " << k;
                    EXPECT_EQ(saidHeld.size(), holds ? 1 : 0);
                    held += holds;
                    // A drop that ends where it began is not undone, as there is no move to take
                    // back. The assertion below makes sure the next drop starts from the original
                    // times.
                    if (landed != cues) undoManager().undo();
                    ASSERT_EQ(cueTimes(), cues);
                }
            }
        }
    }
    // Guards the table itself: if no drop were held back, the signal would never have been
    // expected.
    EXPECT_GT(held, 0) << "some drops come within 5 s of a neighbour";
}

TEST_F(HVXCuePointLaneTest, ALastSegmentWithoutAKnownEndIsNeverDragged) {
    show(songWithCuePoints({10, 40}, 0.0, 0.0));
    // Without a duration the last segment has an end time of 0, which stands for an unknown end.
    ASSERT_EQ(m_lane.markersLayer().sortedSegments().last().endTime(), 0.0);
    // The press at 400 takes the last segment by its start. The one at 3 is within six points of x
    // = 0, where an end time of 0 would be mistaken for a boundary.
    for (double x : {400.0, 3.0}) {
        SCOPED_TRACE(x);
        press(x);
        dragTo(x + 100);
        dragTo(x - 300);
        release(x - 300);
    }
    EXPECT_EQ(cueTimes(), (QList<double>{10, 40}));
    EXPECT_EQ(m_traktor->filed, 0);
    EXPECT_FALSE(undoManager().canUndo());
}

TEST_F(HVXCuePointLaneTest, RekordboxStaysOutAndItsSettingIsNeverWritten) {
    set(HVXExportCuePointsToRekordboxKey, true);
    show(songWithCuePoints({10, 40, 70}));
    int settingChanges = 0;
    // The observer counts writes to the setting, so switching it off and on again during the drag
    // would be noticed even though its final value is the same.
    Observe observer(&HVXUserDefaults::standardUserDefaults(), HVXExportCuePointsToRekordboxKey,
                     [&](const QVariant&) { ++settingChanges; });
    press(400);
    for (int x = 400; x <= 600; x += 10) dragTo(x);
    release(600);
    EXPECT_EQ(m_traktor->filed, 1);
    EXPECT_EQ(settingChanges, 0);
    EXPECT_EQ(m_rekordbox->filed, 0);
    EXPECT_EQ(m_rekordbox->saves, 0);
    EXPECT_TRUE(defaults().boolForKey(HVXExportCuePointsToRekordboxKey));
}

TEST_F(HVXCuePointLaneTest, BadTimesAndBeatsEndOnAFiniteTimeInsideTheSong) {
    const double nan = std::nan("");
    const struct {
        const char* name;
        QList<double> cues;
        QList<double> beats;
        double pressX;
    } rows[] = {
        {"a cue point without a time", {nan, 20, 50}, {0, 10, 20, 30, 40}, 200},
        {"a negative cue point", {-10, 30}, {0, 10, 20, 30, 40}, 300},
        {"a cue point past the song", {30, 150}, {0, 10, 20, 30, 40}, 300},
        {"unsorted beats with a NaN", {10, 40, 70}, {50, 10, nan, 30, 20}, 400},
        {"no beats at all", {10, 40, 70}, {}, 400},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        show(songWithCuePoints(row.cues));
        // The beats are replaced after the song is shown, so the drag has to work with exactly
        // this list, whether empty, unsorted or holding a NaN.
        m_lane.setBeats(HVXBeats::beatsWithBeatTimes(row.beats));
        press(row.pressX);
        // The pointer goes far beyond both ends of the lane, where an unbounded time would fall
        // outside the song.
        for (double x : {-500.0, 0.0, 250.0, 650.0, 5000.0}) {
            dragTo(x);
            for (double time : cueTimes()) {
                // Times the row itself put in are passed over, since cue points that are not
                // dragged keep their odd values. What remains was written by the drag and must lie
                // inside the song.
                if (row.cues.contains(time) || std::isnan(time)) continue;
                EXPECT_TRUE(std::isfinite(time) && time >= 0.0 && time <= kDuration)
                    << x << " -> " << time;
            }
        }
        release(0);
        EXPECT_EQ(undoManager().groupingLevel(), 0);
    }
}

TEST_F(HVXCuePointLaneTest, ASongDeletedDuringADragEndsItWithoutAnExport) {
    show(songWithCuePoints({10, 40, 70}));
    // The extra reference keeps the song object alive after its deletion, because its undo manager
    // is asked for below.
    const auto song = m_lane.song();
    press(400);
    dragTo(500);
    m_database->managedObjectContext()->deleteObject(song);
    // The drag goes on after the deletion, and this step must find no segment left to move.
    dragTo(600);
    EXPECT_TRUE(m_lane.segmentsBeingAdjusted().isEmpty());
    EXPECT_EQ(HVXDataSongTags::songUndoManager(*song).groupingLevel(), 0);
    release(600);
    EXPECT_EQ(m_traktor->filed, 0);
    // A level above 0 would mean that the tagger went on ignoring changes after the broken-off
    // drag.
    EXPECT_EQ(m_tagger->ignoreLevel(), 0);
}

TEST_F(HVXCuePointLaneTest, RefusedOrIncompleteGesturesLeaveNoUndoStep) {
    // The lane has no song yet, so neither half of a click finds a cue point to work on.
    release(400);  // a release without a press
    press(400);    // a press without a song
    release(400);
    show(songWithCuePoints({10, 40, 70}));
    release(400);
    // The delegate now turns drags down, and the whole gesture has to pass without a move, an undo
    // group or an export.
    m_delegate.refusesDrags = true;
    press(400);
    dragTo(600);
    release(600);
    EXPECT_EQ(cueTimes(), (QList<double>{10, 40, 70}));
    EXPECT_FALSE(undoManager().canUndo());
    EXPECT_EQ(undoManager().groupingLevel(), 0);
    EXPECT_EQ(m_traktor->filed, 0);

    m_delegate.refusesDrags = false;
    press(400);
    release(400);
    EXPECT_EQ(m_traktor->filed, 1) << "a grab released without moving exports once";
    // The press alone must not leave an empty step that the user would have to undo.
    EXPECT_FALSE(undoManager().canUndo());
}

TEST_F(HVXCuePointLaneTest, APlayClickIsDecidedWhereThePressBegan) {
    show(songWithCuePoints({10, 40, 70}));
    hover(403);
    EXPECT_EQ(m_lane.cursor().shape(), Qt::SizeHorCursor) << "on a cue point";
    hover(403, 80);
    EXPECT_EQ(m_lane.cursor().shape(), Qt::SizeHorCursor) << "the stem before the play button";
    hover(420, 80);
    EXPECT_EQ(m_lane.cursor().shape(), Qt::ArrowCursor) << "on the play button";
    hover(150, 80);
    EXPECT_TRUE(m_lane.markersLayer().playButtonFrame().isEmpty()) << "not on the first segment";
    hover(450, 80);
    const QRectF button = m_lane.markersLayer().playButtonFrame();
    // The button starts at the segment's cue point, x = 400. Its left edge therefore lies under
    // the stem, which is why the hover at 403 gives the drag cursor and the one at 420 the arrow.
    EXPECT_EQ(button, QRectF(400, 56, 49, 49));
    press(420, {}, 80);
    EXPECT_TRUE(m_lane.markersLayer().mouseDownOnButton());
    dragTo(900, {}, 80);
    EXPECT_FALSE(m_lane.markersLayer().mouseDownOnButton()) << "the pressed look follows";
    // The release is far outside the button and in another segment, yet it plays from 40 s, the
    // segment where the press began. It counts neither as a click on the strip nor as a drag.
    release(900, 80);
    EXPECT_EQ(m_delegate.playClicks, (QList<double>{40}));
    EXPECT_EQ(m_delegate.segmentClicks, 0);
    EXPECT_EQ(m_traktor->filed, 0);
}

TEST_F(HVXCuePointLaneTest, HiddenMarkersIgnorePressesAndHandReleasesToTheStrip) {
    show(songWithCuePoints({10, 40, 70}));
    set(HVXDrawCuePointsOnWaveformsKey, false);
    EXPECT_TRUE(m_lane.markersLayer().isHidden());
    press(400);
    dragTo(600);
    release(600);
    EXPECT_EQ(cueTimes(), (QList<double>{10, 40, 70}));
    // With the markers hidden, the press on a cue point is an ordinary click on the segment strip.
    EXPECT_EQ(m_delegate.segmentClicks, 1);
    // Removing the setting brings back its default, under which the markers are drawn.
    defaults().removeObjectForKey(HVXDrawCuePointsOnWaveformsKey);
    EXPECT_FALSE(m_lane.markersLayer().isHidden());
}

TEST_F(HVXCuePointLaneTest, FlagsTurnCompactWhenTheNextMarkerOrTheEdgeIsClose) {
    show(songWithCuePoints({10, 14, 20, 96}));
    // The reference stays bound to the lane's own layer, so after the second show it describes the
    // song without cue points.
    const HVXSongSegmentMarkersLayer& markers = m_lane.markersLayer();
    EXPECT_FALSE(markers.isFullFlag(0)) << "40 points to the next cue point";
    EXPECT_TRUE(markers.isFullFlag(1)) << "60 points";
    EXPECT_FALSE(markers.isFullFlag(3)) << "40 points to the right edge";
    // The dimmed stretch runs from the song's start to the first cue point, 10 s or 100 points.
    EXPECT_EQ(markers.dimmingFrame(), QRectF(0, 0, 100, 160));
    const QList<CuePointSegment> segments = markers.sortedSegments();
    const QSizeF label = HVXSongSegmentMarkersLayer::checkDownbeatButtonLabel().size();
    // The downbeat button begins 5 points right of the first cue point and leaves at least 10
    // points beside its label. The second segment has no such button.
    EXPECT_EQ(markers.checkDownbeatButtonRectForSegment(segments.first()).topLeft(),
              QPointF(105, 0));
    EXPECT_GE(markers.checkDownbeatButtonRectForSegment(segments.first()).width(),
              label.width() + 10);
    EXPECT_TRUE(markers.checkDownbeatButtonRectForSegment(segments.at(1)).isEmpty());

    show(songWithCuePoints({}));
    EXPECT_TRUE(markers.sortedSegments().isEmpty());
    EXPECT_TRUE(markers.dimmingFrame().isEmpty());
}

// In a narrow view a flag takes the room up to the next cue point and keeps the whole name where
// it fits; only a flag too short for it shows the short name.
TEST_F(HVXCuePointLaneTest, AFlagShortOfRoomKeepsTheNameWhereItFits) {
    const auto song = songWithCuePoints({10, 13.2, 14.2, 40});
    const QList<std::shared_ptr<HVXDataCuePoint>> cues = song->sortedCuePoints();
    // The first two cue points get names and the third keeps none, so it falls back to its number,
    // "CUE 3". Names are drawn in capitals.
    cues[0]->setName(QStringLiteral("In"));
    cues[1]->setName(QStringLiteral("Build"));
    show(song);
    const HVXSongSegmentMarkersLayer& markers = m_lane.markersLayer();
    const struct {
        qsizetype marker;
        double flagWidth;
        const char* label;
    } rows[] = {
        {0, 30, "IN"},     // 30 points to the next cue point: the name fits
        {1, 20, "B"},      // 10 points: the compact flag with the short name
        {2, 50, "CUE 3"},  // far from the next one: the full flag
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_DOUBLE_EQ(markers.flagWidth(row.marker), row.flagWidth);
        EXPECT_EQ(markers.flagLabel(row.marker), QLatin1String(row.label));
    }
    // The press at 110 lies inside the 30-point flag, 10 points from the stem. Moving 20 points
    // left takes the cue point from 10 to 8 s, since a flag grip keeps its distance.
    press(110, Qt::AltModifier, 10);
    dragTo(90, Qt::AltModifier, 10);
    release(90, 10);
    EXPECT_EQ(cueTimes().first(), 8.0) << "the narrowed flag is grabbed where it is drawn";
    HVXSaveScreenshot(m_lane, QStringLiteral("cue-lane-narrow-flags-light"));
}

TEST_F(HVXCuePointLaneTest, DragRepaintsStayNearTheMovedMarker) {
    show(songWithCuePoints({10, 40, 70}));
    m_lane.show();
    // Paint events arrive only once the window is exposed, and the events still waiting are
    // handled before the drag, so they are not counted as part of it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_lane));
    QCoreApplication::processEvents();
    press(400);
    QTest::qWait(50);  // the press repaints every marker
    int painted = 0;
    for (double x = 402; x <= 600; x += 2) {
        const double before = cueTimes().at(1) * 10.0;
        m_lane.paints.clear();
        dragTo(x);
        // A beat is 5 points wide and a step only 2, so some steps leave the cue point on its beat
        // and cause no repaint. The short wait then simply runs out.
        QTest::qWaitFor([&] { return !m_lane.paints.isEmpty(); }, 100);
        painted += int(m_lane.paints.size());
        const double after = cueTimes().at(1) * 10.0;
        // The allowed area covers the marker at its old and its new place: 4 points to the left
        // for the stem and 52 to the right for a full flag of 50 points, over the height of 160.
        const QRect allowed = QRect(QPoint(int(std::min(before, after)) - 4, 0),
                                    QPoint(int(std::max(before, after)) + 52, 159));
        for (const QRegion& region : m_lane.paints) {
            SCOPED_TRACE(x);
            EXPECT_TRUE(allowed.contains(region.boundingRect()))
                << region.boundingRect().x() << "+" << region.boundingRect().width();
        }
    }
    release(600);
    // The drag from 40 to 60 s crosses 40 beats. Asking for more than 20 paints allows for merged
    // ones, yet fails if the repaints stop and the area check has nothing to look at.
    EXPECT_GT(painted, 20) << "a repaint for every beat passed";
}

TEST_F(HVXCuePointLaneTest, ThePlayheadMovesOnlyForANewTime) {
    EXPECT_EQ(m_lane.playheadLayer().opacity(), 0.0) << "hidden without a song";
    show(songWithCuePoints({10}));
    EXPECT_EQ(m_lane.playheadLayer().opacity(), 1.0);
    m_lane.setPlayheadTime(12.34);
    // 12.34 s is 123.4 points, and the playhead lands on the whole point 123, halfway down the
    // 160-point lane.
    EXPECT_EQ(m_lane.playheadLayer().center(), QPointF(123, 80));
    // The layer is moved by hand to a place no time would give it, so a repeated update would show
    // by moving it back.
    m_lane.playheadLayer().setCenter(QPointF(7, 7));
    m_lane.setPlayheadTime(12.34);
    EXPECT_EQ(m_lane.playheadLayer().center(), QPointF(7, 7)) << "the same time moves nothing";
    EXPECT_EQ(m_lane.playheadLayer().bounds().height(), 160);
}

TEST_F(HVXCuePointLaneTest, LongAndRightToLeftNamesDraw) {
    show(songWithCuePoints({10, 14, 40}));
    // The names are set on the song already shown, and the grab forces the flags to lay them out:
    // 500 right-to-left letters, an Arabic phrase and 2000 wide ones.
    const auto cuePoints = m_lane.song()->sortedCuePoints();
    cuePoints.at(0)->setName(QString(500, QChar(0x05D0)));
    cuePoints.at(1)->setName(QStringLiteral("مرحبا بالعالم"));
    cuePoints.at(2)->setName(QString(2000, QLatin1Char('W')));
    EXPECT_FALSE(m_lane.grab().isNull());
}

}  // namespace

namespace {

// The setting is written before the notification goes out, so a view that answers it by reading
// the setting finds the new look.
void switchLook(bool dark) {
    HVXUserDefaults::standardUserDefaults().setBool(HVXDarkModeEnabledKey, dark);
    HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification);
}

TEST_F(HVXCuePointLaneTest, Screenshots) {
    const auto waveform = HVXFourMinuteSongWaveform();
    m_lane.resize(1200, 160);  // 5 points a second
    auto song = songWithCuePoints({12, 20, 64, 120, 200}, waveform->duration());
    const QStringList names = {QStringLiteral("Intro"), QStringLiteral("Build"),
                               QStringLiteral("Drop"), QStringLiteral("Break"),
                               QStringLiteral("Outro")};
    for (int i = 0; i < names.size(); ++i) song->sortedCuePoints().at(i)->setName(names[i]);
    show(song, waveform->duration());
    // The spy is connected before the waveform is set, so the first image is counted too.
    QSignalSpy applied(&m_lane, &HVXNewWaveformView::waveformImageApplied);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        // Taken before the look changes, this count tells an image drawn for the new look from an
        // earlier one.
        const int before = int(applied.count());
        switchLook(dark);
        // The waveform is handed over in the first pass only. In the second, the change of look
        // alone has to bring a new image.
        if (before == 0) m_lane.setWaveform(waveform);
        ASSERT_TRUE(HVXWaitUntil([&] { return applied.count() > before; }));
        hover(700, 80);  // the fourth segment: its play button at 120 s
        m_lane.setPlayheadTime(90.0);
        const QString look = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        HVXSaveScreenshot(m_lane, QStringLiteral("cue-lane") + look);
        const QImage image = m_lane.grab().toImage();
        // The playhead at 90 s stands at 90 × 5 = 450, and the top row shows its head above the
        // waveform.
        EXPECT_EQ(image.pixelColor(450, 1), HVXPlayheadLayer::fillColor()) << "the head on top";
        // The second cue point, at 20 s, is at x = 100, and its marker starts 2 points earlier, so
        // 99 lies on it.
        EXPECT_EQ(image.pixelColor(99, 10), HVXColors::waveColor()) << "the second flag";

        // A view that never gets a song is saved as well, to show the empty state in each look.
        HVXSegmentsEditorView empty;
        empty.resize(1200, 160);
        HVXSaveScreenshot(empty, QStringLiteral("cue-lane-empty") + look);
    }
    // The look is a shared setting, so it is put back to light for the tests that follow.
    switchLook(false);
}

}  // namespace
