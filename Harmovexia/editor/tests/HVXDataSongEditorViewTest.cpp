/*
 * Drives the song editor view as Qt would, with real geometry and synthetic drag events, then
 * reads back its lanes, background and drag state. The fixture pairs one view with one delegate
 * and writes the lane settings to the process-wide user defaults, so it resets them before and
 * after each test. Songs come from the shared database, with or without segments. A drag goes from
 * the event through the view to the delegate, whose answer decides both whether the event is
 * accepted and whether the view highlights.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "Harmovexia/editor/HVXDataSongEditorView.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"
#include "store/HVXDataSongKeySegment.h"
#include "store/HVXDatabase.h"

namespace {

const QString kSongListType = QStringLiteral("application/x-hvx-song-list");

// Accepts drags of a non-empty song list only, as the editor controller decides.
class SongListDelegate : public HVXDataSongEditorViewDelegate {
public:
    // Counts accepted drops; a drag that merely enters goes through the other method and leaves it
    // alone.
    int drops = 0;
    bool dataSongEditorViewShouldAcceptDrag(HVXDataSongEditorView&,
                                            const QDragEnterEvent& event) override {
        // QMimeData gives an empty array for a format it does not hold, so this one check refuses
        // both a foreign type and a song list without bytes.
        return !event.mimeData()->data(kSongListType).isEmpty();
    }
    bool dataSongEditorViewAcceptDrop(HVXDataSongEditorView&, const QDropEvent& event) override {
        const bool accepted = !event.mimeData()->data(kSongListType).isEmpty();
        drops += accepted;
        return accepted;
    }
};

void setLaneSettings(bool keys, bool energies) {
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    defaults.setBool(HVXShowKeySegmentsKey, keys);
    defaults.setBool(HVXShowEnergySegmentsKey, energies);
}

class HVXDataSongEditorViewTest : public testing::Test {
protected:
    HVXDataSongEditorViewTest() {
        // The view member is already constructed here, so it has to follow settings written later
        // in its life.
        setLaneSettings(false, false);
        view.resize(600, 150);
        view.setBackgroundColor(QColor(Qt::darkBlue));
        view.setDelegate(&delegate);
    }
    ~HVXDataSongEditorViewTest() override { setLaneSettings(false, false); }

    std::shared_ptr<HVXDataSong> songWithSegments() {
        const auto song = database->newSong();
        auto key = database->newKeySegment();
        key->setStartTime(0.0);
        key->setEndTime(60.0);
        key->setSong(song);
        auto energy = database->newEnergySegment();
        energy->setStartTime(0.0);
        energy->setEndTime(60.0);
        energy->setSong(song);
        return song;
    }
    // Sends a drag entering with data of type and answers whether the view accepted it.
    bool dragEnter(const QString& type, const QByteArray& data) {
        QMimeData mime;
        mime.setData(type, data);
        QDragEnterEvent event(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        // The event holds just a pointer to mime. Delivery is synchronous, so both can live on the
        // stack and the answer is ready on return.
        QCoreApplication::sendEvent(&view, &event);
        return event.isAccepted();
    }

    std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
    HVXDataSongEditorView view;
    SongListDelegate delegate;
};

}  // namespace

TEST_F(HVXDataSongEditorViewTest, LanesAre22PointsOnlyWithTheSettingAndSegments) {
    // The settings alone open no lane: a new song has no segments, so the middle editor keeps the
    // full height of 150.
    setLaneSettings(true, true);
    view.setSong(database->newSong());
    EXPECT_EQ(view.keySegmentsView().height(), 0) << "no key segments";
    EXPECT_EQ(view.energySegmentsView().height(), 0);
    EXPECT_EQ(view.segmentsEditorView().height(), 150);

    setLaneSettings(false, false);
    view.setSong(songWithSegments());
    EXPECT_EQ(view.keySegmentsView().height(), 0) << "the setting is off";
    // The song is not set again; the write to the defaults has to reach the view by itself.
    setLaneSettings(true, false);
    EXPECT_EQ(view.keySegmentsView().height(), 22) << "at once";
    EXPECT_EQ(view.energySegmentsView().height(), 0);
    setLaneSettings(true, true);
    EXPECT_EQ(view.energySegmentsView().height(), 22);
    // Two lanes of 22 leave 150 - 44 = 106 points, and the energy lane starts at y 128 so that it
    // ends on the bottom edge.
    EXPECT_EQ(view.segmentsEditorView().height(), 150 - 44);
    EXPECT_EQ(view.energySegmentsView().y() + 22, 150);
}

TEST_F(HVXDataSongEditorViewTest, SongDurationAndScaleReachEveryLane) {
    const auto song = database->newSong();
    view.setSong(song);
    view.setSongDuration(240.0);
    // 960 points over 240 s make 4 points per second, so the fitted width and the scale set below
    // agree.
    view.resize(960, view.height());  // the lanes fit the song into their width
    view.show();
    view.setPointsPerSecond(4.0);
    for (HVXSongView* lane : std::initializer_list<HVXSongView*>{
             &view.keySegmentsView(), &view.segmentsEditorView(), &view.energySegmentsView()}) {
        EXPECT_EQ(lane->song(), song);
        EXPECT_DOUBLE_EQ(lane->songDuration(), 240.0);
        EXPECT_DOUBLE_EQ(lane->pointsPerSecond(), 4.0);
    }
}

TEST_F(HVXDataSongEditorViewTest, OnlyAnAcceptedDragHighlightsAtOnce) {
    // Taken before any drag, so that the refused drags and the finished drop are compared with the
    // colour the view really had.
    const QColor background = view.layerBackgroundColor();
    struct Row {
        const char* name;
        QString type;
        QByteArray data;
    };
    const Row refused[] = {{"foreign type", QStringLiteral("text/plain"), "x"},
                           {"empty data", kSongListType, {}}};
    for (const Row& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(dragEnter(row.type, row.data));
        EXPECT_FALSE(view.dragInProgress());
        EXPECT_EQ(view.layerBackgroundColor(), background);
    }

    EXPECT_TRUE(dragEnter(kSongListType, "uri"));
    EXPECT_TRUE(view.dragInProgress());
    EXPECT_EQ(view.layerBackgroundColor(), QColor::fromRgbF(1.0, 1.0, 1.0, 0.2));

    QMimeData mime;
    mime.setData(kSongListType, "uri");
    // The drop follows an accepted drag that is still in progress; it must clear the flag and
    // bring the saved background back.
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(delegate.drops, 1);
    EXPECT_FALSE(view.dragInProgress());
    EXPECT_EQ(view.layerBackgroundColor(), background);
}
