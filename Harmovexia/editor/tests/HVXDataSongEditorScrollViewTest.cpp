/*
 * Checks the song editor's scroll view by real widget geometry: zooming by wheel, pinch, buttons
 * and method calls, and scrolling by bar or centre time. Each test opens a temporary song of a
 * chosen duration in a viewport 1000 points wide, zooms, and then compares the editor's width,
 * scale and scroll offset with numbers worked out by hand. Scale and width are tied together by
 * the duration, so 300 s fitted into 1000 points gives 3.33 points a second.
 */
#include <gtest/gtest.h>

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "Harmovexia/editor/HVXDataSongEditorScrollView.h"
#include "Harmovexia/editor/HVXDataSongEditorView.h"
#include "Harmovexia/editor/HVXDataSongKeySegmentsView.h"
#include "Harmovexia/editor/HVXRulerView.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

class ScrollCounter : public HVXDataSongEditorViewDelegate {
public:
    int scrolls = 0;
    void dataSongEditorViewDidScroll(HVXDataSongEditorView&) override { ++scrolls; }
};

// Counts paint events by watching the widget from outside. The filter returns false, so each event
// still reaches the widget and the counting does not suppress the drawing.
class RepaintCounter : public QObject {
public:
    explicit RepaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class HVXDataSongEditorScrollViewTest : public testing::Test {
protected:
    HVXDataSongEditorScrollViewTest() {
        scrollView.resize(1000, 160);
        scrollView.setDocumentView(editor);
        scrollView.setRulerView(ruler);
        editor->setDelegate(&delegate);
        scrollView.show();
    }
    void open(double duration) {
        editor->setSong(HVXDatabase::sharedDatabase()->tempSong());
        editor->setSongDuration(duration);
        // The fit comes after the duration, because the scale is the visible width divided by the
        // duration.
        scrollView.zoomToFit();
    }
    // A wheel notch (a line delta of one) over time in the viewport; turned up (positive) it
    // zooms in.
    void wheel(double time, int angleDeltaY, QPoint pixelDelta = {}) {
        // The wheel event wants a viewport position, so the scroll offset is taken off the
        // editor's own x.
        const QPointF at(editor->xLocationOfProjectTime(time) - scrolled(), 40.0);
        QWheelEvent event(at, scrollView.viewport()->mapToGlobal(at), pixelDelta,
                          QPoint(0, angleDeltaY), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(scrollView.viewport(), &event);
    }
    int scrolled() const { return scrollView.horizontalScrollBar()->value(); }
    double timeAtViewportX(double x) const {
        return editor->projectTimeAtXLocation(x + scrolled());
    }

    HVXDataSongEditorScrollView scrollView;
    HVXDataSongEditorView* editor = new HVXDataSongEditorView;
    HVXRulerView* ruler = new HVXRulerView;
    ScrollCounter delegate;
};

}  // namespace

TEST_F(HVXDataSongEditorScrollViewTest, ADJZoomsIntoAChorus) {
    open(300.0);
    ASSERT_EQ(scrollView.viewport()->width(), 1000);
    EXPECT_EQ(editor->width(), 1000) << "five minutes fit";
    EXPECT_DOUBLE_EQ(editor->pointsPerSecond(), 1000.0 / 300.0);
    EXPECT_FALSE(scrollView.canZoomOut());
    EXPECT_TRUE(scrollView.canZoomIn());

    const double chorus = 130.0;
    double width = editor->width();
    for (int notch = 0; notch < 6; ++notch) {
        SCOPED_TRACE(notch);
        // Read before the wheel turns, since zooming changes both the scale and the scroll offset.
        const double pointerX = editor->xLocationOfProjectTime(chorus) - scrolled();
        wheel(chorus, 120);
        EXPECT_NEAR(editor->width(), std::round(width * 1.25), 1.0);
        width = editor->width();
        // The tolerance is one point expressed as time, because the scroll bar holds whole points.
        EXPECT_NEAR(timeAtViewportX(pointerX), chorus, 1.0 / editor->pointsPerSecond())
            << "2:10 stays under the pointer";
    }
    EXPECT_TRUE(scrollView.canZoomOut());

    scrollView.zoomToMaximum();
    // 300 s at the greatest scale of 95 points a second.
    EXPECT_EQ(editor->width(), 28500);
    EXPECT_DOUBLE_EQ(editor->pointsPerSecond(), 95.0);
    EXPECT_FALSE(scrollView.canZoomIn());

    RepaintCounter rulerPaints(*ruler);
    RepaintCounter keyLanePaints(editor->keySegmentsView());
    // The zooming above may have scrolled too, so the count starts afresh.
    delegate.scrolls = 0;
    for (int step = 1; step <= 3; ++step) {
        scrollView.horizontalScrollBar()->setValue(scrolled() + 40);
        QCoreApplication::processEvents();
        EXPECT_EQ(delegate.scrolls, step) << "the delegate hears once per step";
        EXPECT_EQ(editor->x(), -scrolled()) << "lanes move with the bar";
    }
    EXPECT_GE(rulerPaints.paints, 1);

    const int zoomedWidth = editor->width();
    scrollView.resize(1400, 160);
    EXPECT_EQ(editor->width(), zoomedWidth) << "a zoomed song keeps its width";
    scrollView.zoomToFit();
    scrollView.resize(1000, 160);
    EXPECT_EQ(editor->width(), 1000);
    scrollView.resize(1400, 160);
    EXPECT_EQ(editor->width(), 1400) << "a fitted song stays fitted";
    EXPECT_DOUBLE_EQ(editor->pointsPerSecond(), 1400.0 / 300.0);
}

TEST_F(HVXDataSongEditorScrollViewTest, TheLongestSongReachesItsFullWidthWithoutANativeWindow) {
    open(1020.0);
    scrollView.zoomToMaximum();
    EXPECT_EQ(editor->width(), 96900);
    EXPECT_FALSE(editor->testAttribute(Qt::WA_NativeWindow));
    scrollView.setCenterTime(1019.0);
    // Centring 1019 s would need an offset of 96305 (1019 x 95 - 500), but the last possible one
    // is 95900. The centre therefore ends half a viewport before the song's end, near 1014.7 s.
    EXPECT_EQ(scrolled(), 96900 - scrollView.viewport()->width()) << "kept inside the document";
    EXPECT_NEAR(scrollView.centerTime(), 1020.0 - 500.0 / 95.0, 0.02);
}

TEST_F(HVXDataSongEditorScrollViewTest, ZoomInAndOutCentreThePlayhead) {
    open(300.0);
    editor->setPlayheadTime(200.0);
    scrollView.zoomIn();
    EXPECT_EQ(editor->width(), 2000);
    EXPECT_NEAR(scrollView.centerTime(), 200.0, 0.5);
    scrollView.zoomOut();
    EXPECT_EQ(editor->width(), 1000);
    EXPECT_FALSE(scrollView.canZoomOut());
    scrollView.zoomOut();
    EXPECT_EQ(editor->width(), 1000) << "refused when fully zoomed out";
}

TEST_F(HVXDataSongEditorScrollViewTest, WheelAndPinchEdgeCases) {
    // Before the first zoom the scale is 0: the wheel zooms but keeps the centre.
    open(300.0);
    editor->setPointsPerSecond(0.0);
    wheel(0.0, 120);
    EXPECT_EQ(editor->width(), 1250);
    EXPECT_EQ(scrolled(), 0);

    scrollView.zoomToFit();
    // The 30 points sideways outweigh the 2 points down, so the stray vertical part must not add
    // to the zoom delta.
    wheel(100.0, 0, QPoint(30, 2));
    EXPECT_EQ(editor->width(), 1000) << "a horizontal swipe only scrolls";
    EXPECT_DOUBLE_EQ(scrollView.scrollWheelCumulativeDeltaY(), 0.0);
    wheel(100.0, -120);
    EXPECT_EQ(editor->width(), 1000) << "turned down at full view: nothing to zoom out";
    wheel(100.0, 12000);
    EXPECT_EQ(editor->width(), 1250) << "a huge delta is one step";
    wheel(100.0, 3);
    // 1250 x 1.25 is 1562.5, rounded up.
    EXPECT_EQ(editor->width(), 1563) << "a high-resolution fraction is one step";

    const QPointF at(300.0, 40.0);
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                              at, at, scrollView.viewport()->mapToGlobal(at), -0.8, QPointF());
    QCoreApplication::sendEvent(&scrollView, &pinch);
    EXPECT_EQ(editor->width(), 1000) << "a closing pinch zooms to the visible width";

    editor->setSongDuration(0.0);
    scrollView.zoomBy(4.0f);
    EXPECT_EQ(editor->width(), 1000) << "duration 0: the visible width";
    // The scale comes out as if the song lasted one second, so a zero duration gives a finite
    // number.
    EXPECT_DOUBLE_EQ(editor->pointsPerSecond(), 1000.0);

    editor->setSong(nullptr);
    EXPECT_FALSE(scrollView.canZoomIn());
    scrollView.zoomToMaximum();
    wheel(10.0, 120);
    EXPECT_EQ(editor->width(), 1000) << "no song, no zoom";
}
