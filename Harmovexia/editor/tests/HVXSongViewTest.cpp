/*
 * Checks how song views and song layers map times to horizontal positions and how they follow the
 * song they show. The time axis tests set a size and a scale, directly or through a song duration,
 * and compare the resulting times and positions with worked values. The observation tests give
 * recording subclasses a temporary song from the shared database and compare the key paths that
 * reach the update hook. For the view they also run the event loop and count the paints, since a
 * redraw request is only painted once events are processed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cmath>
#include <limits>

#include "Harmovexia/editor/HVXNewWaveformView.h"
#include "Harmovexia/editor/HVXSongLayer.h"
#include "Harmovexia/editor/HVXSongView.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

// Recorded calls are compared with this whole list, so the order of the key paths counts too.
const QStringList kDrawnKeys = {QStringLiteral("key"), QStringLiteral("energy")};

// Counts its hook calls and paints.
template <class Base>
class Recording : public Base {
public:
    QStringList songKeyPathsTriggeringRedraw() const override { return kDrawnKeys; }
    QStringList updates;

protected:
    void songWasUpdatedFor(const QString& keyPath) override { updates.append(keyPath); }
};

class RecordingView : public Recording<HVXSongView> {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

class RecordingLayer : public Recording<HVXSongLayer> {};

// Shows the view and returns its paints after the event loop has run.
int paintsAfterEvents(RecordingView& view) {
    // Resetting here drops paints from earlier steps, so the result covers only what the loop
    // delivers now.
    view.paints = 0;
    QCoreApplication::processEvents();
    return view.paints;
}

}  // namespace

TEST(HVXTimeAxis, ViewsMapTimesAndPositionsUnclamped) {
    HVXSongView view;
    view.resize(500, 40);
    view.setLeftEdgeMargin(10.0);
    view.setLeftEdgeTime(2.0);
    view.setPointsPerSecond(50.0);
    // The margin is added after scaling: 10 + (4 - 2) * 50 = 110.
    EXPECT_DOUBLE_EQ(view.xLocationOfProjectTime(4.0), 110.0);
    EXPECT_DOUBLE_EQ(view.projectTimeAtXLocation(35.0), 2.5);
    // A position inside the margin gives a time before the left edge: 2 - 10 / 50 = 1.8.
    EXPECT_DOUBLE_EQ(view.projectTimeAtXLocation(0.0), 1.8);
    // The margin is not subtracted from the width here: 2 + 500 / 50 = 12.
    EXPECT_DOUBLE_EQ(view.rightEdgeTime(), 12.0);
    // The origin's x shifts the mapping both ways: time 2 moves from 10 to 310.
    view.setBoundsOrigin(QPointF(300.0, 0.0));
    EXPECT_DOUBLE_EQ(view.xLocationOfProjectTime(2.0), 310.0);
    EXPECT_DOUBLE_EQ(view.projectTimeAtXLocation(310.0), 2.0);
}

TEST(HVXTimeAxis, LayersAndWaveformViewsFitTheSongIntoTheirWidth) {
    // NaN must end in the same 1 pt/s fallback as zero and negative durations, or it would spread
    // into the positions computed from the scale.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double width;
        double duration;
        double pointsPerSecond;
    } rows[] = {{1000.0, 200.0, 5.0},
                {1000.0, 250.0, 4.0},
                {1000.0, 0.0, 1.0},
                {1000.0, -3.0, 1.0},
                {1000.0, nan, 1.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " pt, " << row.duration << " s");
        HVXSongLayer layer;
        layer.setBounds(QRectF(0.0, 0.0, row.width, 50.0));
        layer.setSongDuration(row.duration);
        EXPECT_DOUBLE_EQ(layer.pointsPerSecond(), row.pointsPerSecond);
        HVXNewWaveformView view;
        view.resize(static_cast<int>(row.width), 50);
        view.setSongDuration(row.duration);
        EXPECT_DOUBLE_EQ(view.pointsPerSecond(), row.pointsPerSecond);
    }

    HVXSongLayer layer;
    layer.setBounds(QRectF(0.0, 0.0, 1000.0, 50.0));
    layer.setLeftEdgeTime(7.0);
    EXPECT_DOUBLE_EQ(layer.rightEdgeTime(), 1007.0) << "a song of 0 s: 1 pt/s";
    layer.setSongDuration(200.0);
    // At 1000 / 200 = 5 pt/s, 50 points put the left edge at 10 s, replacing the 7 s set before.
    layer.setLeftEdgeOffsetInPoints(50.0);
    EXPECT_DOUBLE_EQ(layer.leftEdgeTime(), 10.0);
    EXPECT_DOUBLE_EQ(layer.leftEdgeOffsetInPoints(), 50.0);
    EXPECT_DOUBLE_EQ(layer.xLocationOfProjectTime(20.0), 50.0);

    HVXSongLayer flat;
    flat.setBounds(QRectF(0.0, 0.0, 0.0, 50.0));
    // Zero width over 10 s gives a scale of 0, so the 40 points below cannot be divided into a
    // time.
    flat.setSongDuration(10.0);
    flat.setLeftEdgeTime(3.0);
    flat.setLeftEdgeOffsetInPoints(40.0);
    EXPECT_DOUBLE_EQ(flat.leftEdgeTime(), 3.0) << "a scale of 0 keeps the left-edge time";
    EXPECT_DOUBLE_EQ(flat.rightEdgeTime(), 3.0);
}

TEST(HVXSongView, WatchesTheDrawnPropertiesOfItsSong) {
    RecordingView view;
    view.resize(200, 40);
    view.show();
    QCoreApplication::processEvents();
    const auto song = HVXDatabase::sharedDatabase()->tempSong();

    view.setSong(song);
    EXPECT_EQ(view.updates, kDrawnKeys) << "one update per key path at once";
    EXPECT_GE(paintsAfterEvents(view), 1);

    view.updates.clear();
    view.setSong(song);
    EXPECT_TRUE(view.updates.isEmpty());
    EXPECT_EQ(paintsAfterEvents(view), 0) << "the same song neither re-observes nor redraws";

    song->setKey(QStringLiteral("8A"));
    song->setName(QStringLiteral("Not drawn"));
    EXPECT_EQ(view.updates, QStringList{QStringLiteral("key")});
    EXPECT_EQ(paintsAfterEvents(view), 1);

    view.updates.clear();
    view.setSong(nullptr);
    EXPECT_EQ(view.updates, kDrawnKeys) << "song to none clears each key path";
    EXPECT_EQ(paintsAfterEvents(view), 1);
    // The list still holds the two entries from removing the song, so another call would make it
    // longer.
    song->setKey(QStringLiteral("9A"));
    EXPECT_EQ(view.updates, kDrawnKeys) << "the old song is no longer watched";

    view.setSongDuration(30.0);
    EXPECT_EQ(paintsAfterEvents(view), 1);
    view.setSongDuration(30.0);
    EXPECT_EQ(paintsAfterEvents(view), 0) << "the same duration does not redraw";
}

TEST(HVXSongLayer, WatchesTheDrawnPropertiesOfItsSong) {
    RecordingLayer layer;
    const auto first = HVXDatabase::sharedDatabase()->tempSong();
    const auto second = HVXDatabase::sharedDatabase()->tempSong();
    layer.setSong(first);
    EXPECT_EQ(layer.updates, kDrawnKeys);
    layer.setSong(first);
    EXPECT_EQ(layer.updates, kDrawnKeys);
    layer.setSong(second);
    first->setEnergy(7.0f);
    second->setEnergy(4.0f);
    // Two full rounds come from the two songs, and only one energy change is reported although
    // both songs changed.
    EXPECT_EQ(layer.updates, kDrawnKeys + kDrawnKeys + QStringList{QStringLiteral("energy")});
    layer.updates.clear();
    layer.setSong(nullptr);
    EXPECT_TRUE(layer.updates.isEmpty()) << "a layer calls no hook for an empty song";
}
