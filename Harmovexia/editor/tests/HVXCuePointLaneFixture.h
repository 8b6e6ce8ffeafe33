#pragma once
// A cue-point lane over a song of a generated MP3 file, with DJ collections and export queues
// that record what the lane's tagger sends them.
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTest>

#include "Harmovexia/analysisqueue/HVXAnalysisControllerInterfaces.h"
#include "Harmovexia/editor/CuePointTagger.h"
#include "Harmovexia/editor/HVXSegmentsEditorView.h"
#include "Harmovexia/editor/HVXSongSegmentMarkersLayer.h"
#include "Harmovexia/songtags/HVXDataSong+TagsSegments.h"
#include "Harmovexia/songtags/tests/TagWritingTestSupport.h"
#include "platform/foundation/HVXUndoManager.h"
#include "store/HVXDataSongEnergySegment.h"

// Queues that count the cue lists filed and the collection saves.
struct HVXRecordingTraktorQueue : HVXTraktorQueue {
    int filed = 0;
    int saves = 0;
    QList<HVXDJCollectionCompletion> heldSaves;  // answered by the test when holdsSaves
    bool holdsSaves = false;
    void setCuePoints(const HVXTagCuePointList&, const QString&, HVXDJExistingCues) override {
        ++filed;
    }
    void save(HVXDJCollectionCompletion completion) override {
        ++saves;
        if (holdsSaves) {
            heldSaves.append(std::move(completion));
        } else {
            completion(true, HVXError());
        }
    }
};

struct HVXRecordingRekordboxQueue : HVXRekordboxQueue {
    int filed = 0;
    int saves = 0;
    void setCuePoints(const HVXTagCuePointList&, const QString&, bool, bool,
                      HVXDJExistingCues) override {
        ++filed;
    }
    void save(HVXDJCollectionCompletion completion) override {
        ++saves;
        completion(true, HVXError());
    }
};

// Collections that hold no track, so every export writes.
struct HVXEmptyTraktorCollection : HVXTraktorDatabase {
    bool isTraktorDBLoaded() const override { return true; }
    std::shared_ptr<const HVXTraktorTrack> trackForSongFileAtPath(const QString&) const override {
        return nullptr;
    }
};

struct HVXEmptyRekordboxCollection : HVXRekordboxDatabase {
    bool isRekordboxDBLoaded() const override { return true; }
    std::shared_ptr<const HVXRekordboxTrack> trackForSongFileAtPath(const QString&) const override {
        return nullptr;
    }
};

// The editor controller's part: refuses drags on request and records play clicks.
struct HVXRecordingLaneDelegate : HVXSegmentsEditorViewDelegate {
    bool refusesDrags = false;
    QList<double> playClicks;
    int segmentClicks = 0;
    void songSegmentsViewSegmentClicked(HVXSongSegmentsView&, const HVXSegmentStrip::Segment&,
                                        double) override {
        ++segmentClicks;
    }
    QMenu* songSegmentsViewContextMenuForSegment(HVXSongSegmentsView&,
                                                 const HVXSegmentStrip::Segment&, double) override {
        return nullptr;
    }
    bool segmentsEditorViewShouldAdjustBoundaryBetweenSegments(
        HVXSegmentsEditorView&, const QList<CuePointSegment>&) override {
        return !refusesDrags;
    }
    void segmentsEditorViewPlayButtonClickedForSegment(HVXSegmentsEditorView&,
                                                       const CuePointSegment& segment) override {
        playClicks.append(segment.startTime());
    }
};

// A lane that records the region of every paint.
class HVXPaintRecordingLane : public HVXSegmentsEditorView {
public:
    QList<QRegion> paints;

protected:
    void paintEvent(QPaintEvent* event) override {
        paints.append(event->region());
        HVXSegmentsEditorView::paintEvent(event);
    }
};

class HVXCuePointLaneTest : public TagWritingTest {
protected:
    static constexpr double kDuration = 100.0;
    static constexpr int kWidth = 1000;  // 10 points a second

    void SetUp() override {
        TagWritingTest::SetUp();
        HVXTraktorDatabase::setSharedDatabase(m_traktorCollection);
        HVXRekordboxDatabase::setSharedDatabase(m_rekordboxCollection);
        HVXTraktorQueue::setSharedQueue(m_traktor);
        HVXRekordboxQueue::setSharedQueue(m_rekordbox);
        set(HVXExportCuePointsToTraktorKey, true);
        set(HVXExportCuePointsToSeratoKey, true);
        set(HVXOverwriteExistingCuePointsKey, true);
        m_lane.resize(kWidth, 160);
        m_lane.show();  // a hidden widget is told its size only when shown
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_lane));
        m_lane.setDelegate(&m_delegate);
        m_lane.setCuePointTagger(m_tagger);
    }
    void TearDown() override {
        HVXTraktorDatabase::setSharedDatabase(nullptr);
        HVXRekordboxDatabase::setSharedDatabase(nullptr);
        HVXTraktorQueue::setSharedQueue(nullptr);
        HVXRekordboxQueue::setSharedQueue(nullptr);
        TagWritingTest::TearDown();
    }

    // A song of a generated MP3 with cue points at the times, energy segments covering
    // [0, end] (none when end is 0) and beats every beatStep seconds (none when 0).
    std::shared_ptr<HVXDataSong> songWithCuePoints(const QList<double>& times,
                                                   double end = kDuration, double beatStep = 0.5) {
        const QString file = writeFile(QStringLiteral("song%1.mp3").arg(m_songs++),
                                       HVXFixtureFormat::Mp3Cbr, "Song");
        auto song = m_database->newLibrarySong();
        song->setPath(file);
        for (double time : times) {
            auto cuePoint = m_database->newCuePoint();
            cuePoint->setTime(time);
            cuePoint->setSong(song);
        }
        if (end > 0.0) {
            auto energy = m_database->newEnergySegment();
            energy->setStartTime(0.0);
            energy->setLength(end);
            energy->setSong(song);
        }
        QList<double> beats;
        // From the first step: a beat at 0.0 ties with the song's start in nearestBeatTime, whose
        // search then stops there.
        for (double t = beatStep; beatStep > 0.0 && t <= kDuration; t += beatStep) beats.append(t);
        auto archived = HVXBeats::beatsWithBeatTimes(beats);
        song->setBeats(archived);
        return song;
    }

    void show(const std::shared_ptr<HVXDataSong>& song, double duration = kDuration) {
        m_lane.setSong(song);
        m_lane.setSongDuration(duration);
        m_lane.setBeats(std::dynamic_pointer_cast<HVXBeats>(song->beats()));
        m_tagger->setSong(song);
    }

    QList<double> cueTimes() const {
        QList<double> times;
        for (const auto& cuePoint : m_lane.song()->sortedCuePoints())
            times.append(cuePoint->time());
        std::sort(times.begin(), times.end());
        return times;
    }

    // Presses and moves go near the lane's bottom, clear of the flags and the play button.
    static constexpr double kY = 140.0;
    QPoint at(double x, double y = kY) const { return QPoint(int(x), int(y)); }
    void press(double x, Qt::KeyboardModifiers modifiers = {}, double y = kY) {
        QTest::mousePress(&m_lane, Qt::LeftButton, modifiers, at(x, y));
    }
    void move(double x, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, double y) {
        QMouseEvent event(QEvent::MouseMove, QPointF(x, y), m_lane.mapToGlobal(QPointF(x, y)),
                          Qt::NoButton, buttons, modifiers);
        QCoreApplication::sendEvent(&m_lane, &event);
    }
    // A move with the left button held.
    void dragTo(double x, Qt::KeyboardModifiers modifiers = {}, double y = kY) {
        move(x, Qt::LeftButton, modifiers, y);
    }
    void hover(double x, double y = kY) { move(x, Qt::NoButton, {}, y); }
    void release(double x, double y = kY) {
        QTest::mouseRelease(&m_lane, Qt::LeftButton, {}, at(x, y));
    }

    HVXUndoManager& undoManager() { return HVXDataSongTags::songUndoManager(*m_lane.song()); }

    std::shared_ptr<HVXEmptyTraktorCollection> m_traktorCollection =
        std::make_shared<HVXEmptyTraktorCollection>();
    std::shared_ptr<HVXEmptyRekordboxCollection> m_rekordboxCollection =
        std::make_shared<HVXEmptyRekordboxCollection>();
    std::shared_ptr<HVXRecordingTraktorQueue> m_traktor =
        std::make_shared<HVXRecordingTraktorQueue>();
    std::shared_ptr<HVXRecordingRekordboxQueue> m_rekordbox =
        std::make_shared<HVXRecordingRekordboxQueue>();
    std::shared_ptr<CuePointTagger> m_tagger = std::make_shared<CuePointTagger>();
    HVXRecordingLaneDelegate m_delegate;
    HVXPaintRecordingLane m_lane;
    int m_songs = 0;
};
