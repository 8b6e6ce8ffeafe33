/*
 * Turns zoom requests from buttons, the wheel, pinches and resizes into a width and scale for the
 * document view, and turns times into scroll positions. Zoom requests end in
 * zoomEditorViewToWidth, which sets scale and width together; callers that keep a time in place
 * scroll afterwards, once the new width is in effect. The two cached zoom flags are recomputed
 * whenever the document's width, song or duration changes, and the public getters also require a
 * song.
 */
#include "HVXDataSongEditorScrollView.h"

#include <QNativeGestureEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "HVXDataSongEditorView.h"
#include "HVXRulerView.h"

namespace {
// Qt reports angleDelta in eighths of a degree, and a common wheel notch is 15 degrees: 15 × 8 =
// 120. Dividing by this makes one notch count as 1.
constexpr double kWheelNotch = 120.0;
}

HVXDataSongEditorScrollView::HVXDataSongEditorScrollView(QWidget* parent)
    : HVXLayerBackedScrollView(parent) {
    // The document is resized to the viewport's height on every layout path, so there is nothing
    // to scroll to vertically.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

HVXDataSongEditorScrollView::~HVXDataSongEditorScrollView() = default;

HVXDataSongEditorView* HVXDataSongEditorScrollView::editorView() const {
    return qobject_cast<HVXDataSongEditorView*>(documentView());
}

void HVXDataSongEditorScrollView::setDocumentView(QWidget* view) {
    // Must run before the base class swaps the document: editorView() reads documentView(), so
    // afterwards the previous editor could no longer be reached here and its signals would still
    // arrive.
    if (HVXDataSongEditorView* previous = editorView()) previous->disconnect(this);
    HVXLayerBackedScrollView::setDocumentView(view);
    if (HVXDataSongEditorView* editor = editorView()) {
        connect(editor, &HVXDataSongEditorView::songDidChange, this,
                [this, editor] { updateCanZoomWithEditorViewWidth(editor->width()); });
        editor->resize(editor->width(), viewport()->height());
        // Covers a ruler that was set before the document; setRulerView() covers the opposite
        // order.
        if (m_rulerView) m_rulerView->setClientView(editor);
        updateCanZoomWithEditorViewWidth(editor->width());
    }
}

void HVXDataSongEditorScrollView::setRulerView(HVXRulerView* ruler) {
    // Without this return, setting the current ruler again would delete it and then use it.
    if (ruler == m_rulerView) return;
    delete m_rulerView;
    m_rulerView = ruler;
    if (ruler) {
        ruler->setParent(this);
        ruler->setScrollView(this);
        ruler->setClientView(editorView());
        ruler->show();
    }
    // The margin opens the strip in which the ruler sits. layOutRuler() has to follow, since it
    // derives the ruler's place from the viewport's moved geometry.
    setViewportMargins(0, ruler ? kRulerHeight : 0, 0, 0);
    layOutRuler();
}

void HVXDataSongEditorScrollView::layOutRuler() {
    if (!m_rulerView) return;
    const QRect area = viewport()->geometry();
    // With the viewport at y = 16 the ruler gets y = 0 and height 16, so it ends exactly where the
    // viewport begins.
    m_rulerView->setGeometry(area.x(), area.y() - kRulerHeight, area.width(), kRulerHeight);
}

bool HVXDataSongEditorScrollView::shouldZoom() const {
    const HVXDataSongEditorView* editor = editorView();
    return editor && editor->song();
}

float HVXDataSongEditorScrollView::maxZoomWidth() const {
    const HVXDataSongEditorView* editor = editorView();
    return editor ? HVXEditorZoom::maxZoomWidth(editor->songDuration()) : 0.0f;
}

double HVXDataSongEditorScrollView::visibleWidth() const { return viewport()->width(); }

void HVXDataSongEditorScrollView::zoomIn() {
    // canZoomIn() includes shouldZoom(), which proves that there is an editor; the unchecked
    // editorView() calls below rely on it.
    if (!canZoomIn()) return;
    const double playhead = editorView()->playheadTime();
    zoomBy(2.0f);
    setCenterTime(playhead, false);
}

void HVXDataSongEditorScrollView::zoomOut() {
    if (!canZoomOut()) return;
    const double playhead = editorView()->playheadTime();
    zoomBy(0.5f);
    setCenterTime(playhead, false);
}

void HVXDataSongEditorScrollView::zoomToFit() {
    if (shouldZoom()) zoomEditorViewToWidth(visibleWidth());
}

void HVXDataSongEditorScrollView::zoomToMaximum() {
    if (!canZoomIn()) return;
    const double playhead = editorView()->playheadTime();
    zoomEditorViewToWidth(maxZoomWidth());
    setCenterTime(playhead);
}

void HVXDataSongEditorScrollView::zoomBy(float factor) {
    if (!shouldZoom()) return;
    zoomEditorViewToWidth(HVXEditorZoom::widthForFactor(editorView()->width(), factor,
                                                        visibleWidth(), maxZoomWidth()));
}

// The single place that applies a zoom. The request goes through HVXEditorZoom together with the
// visible and maximum widths, and the scale is computed from the resulting width, so the two stay
// matched.
void HVXDataSongEditorScrollView::zoomEditorViewToWidth(double requested) {
    HVXDataSongEditorView* editor = editorView();
    if (!editor) return;
    const double width = HVXEditorZoom::widthForRequest(requested, visibleWidth(), maxZoomWidth());
    editor->setPointsPerSecond(
        HVXEditorZoom::pointsPerSecondForWidth(width, editor->songDuration()));
    editor->resize(int(width), viewport()->height());
    reflectScrolledClipView();
    // The widget's width is truncated to whole pixels (800.7 becomes 800), and the resize event
    // may already have updated the flags from that value. This call settles them with the exact
    // width.
    updateCanZoomWithEditorViewWidth(width);
    editor->update();
    if (m_rulerView) m_rulerView->update();
}

void HVXDataSongEditorScrollView::updateCanZoomWithEditorViewWidth(double width) {
    const bool hasSong = shouldZoom();
    const bool in = HVXEditorZoom::canZoomIn(hasSong, width, maxZoomWidth());
    const bool out = HVXEditorZoom::canZoomOut(hasSong, width, visibleWidth());
    // Listeners hear only of real changes, so this may be called on every resize step.
    if (in == m_canZoomIn && out == m_canZoomOut) return;
    m_canZoomIn = in;
    m_canZoomOut = out;
    emit canZoomChanged();
}

double HVXDataSongEditorScrollView::centerTime() const {
    const HVXDataSongEditorView* editor = editorView();
    if (!editor) return 0.0;
    const QRect visible = documentVisibleRect();
    return editor->projectTimeAtXLocation(visible.x() + visible.width() * 0.5);
}

// The second argument has no effect: the scroll bar limits the value to its range either way. In
// an 800 wide view a time at x = 700 scrolls to 300, while one at x = 100 asks for -300 and ends
// at the bar's minimum.
void HVXDataSongEditorScrollView::setCenterTime(double time, bool) {
    const HVXDataSongEditorView* editor = editorView();
    if (!editor || !std::isfinite(time)) return;
    const double x = editor->xLocationOfProjectTime(time) - documentVisibleRect().width() / 2.0;
    // Checked again after the conversion, since rounding a non-finite value to an integer has no
    // meaningful result.
    if (!std::isfinite(x)) return;
    horizontalScrollBar()->setValue(int(std::lround(x)));
    reflectScrolledClipView();
}

// Needs an editor; both event handlers check for one before calling.
double HVXDataSongEditorScrollView::timeAtViewportX(double x) const {
    const HVXDataSongEditorView* editor = editorView();
    return editor->projectTimeAtXLocation(x + horizontalScrollBar()->value());
}

void HVXDataSongEditorScrollView::zoomKeepingTime(float factor, double time) {
    // Centre and scale are read before zoomBy(), which changes both; the new centre is worked out
    // from the old and new scale.
    const double center = centerTime();
    const double oldScale = editorView()->pointsPerSecond();
    zoomBy(factor);
    setCenterTime(
        HVXEditorZoom::timeKeptAt(center, time, oldScale, editorView()->pointsPerSecond()));
}

void HVXDataSongEditorScrollView::wheelEvent(QWheelEvent* event) {
    const QPointF scrolling =
        event->pixelDelta().isNull() ? QPointF(event->angleDelta()) : QPointF(event->pixelDelta());
    // Mostly horizontal movement stays an ordinary scroll, as does everything while there is no
    // editor.
    if (std::abs(scrolling.x()) > std::abs(scrolling.y()) || !editorView()) {
        HVXLayerBackedScrollView::wheelEvent(event);
        return;
    }
    event->accept();
    // Turned up (away from the user, whatever the desktop's scrolling direction) the wheel zooms
    // in; the accumulator zooms in on a negative sum.
    const double turnedUp = event->inverted() ? -event->angleDelta().y() : event->angleDelta().y();
    // One notch turned up gives 120, so -1 is added. An empty result means that the sum doesn't
    // call for a zoom step yet.
    const std::optional<float> factor = m_wheel.add(-turnedUp / kWheelNotch);
    if (factor) zoomKeepingTime(*factor, timeAtViewportX(event->position().x()));
}

bool HVXDataSongEditorScrollView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture && editorView()) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's position is global, while timeAtViewportX() expects viewport
            // coordinates.
            const QPointF inViewport = viewport()->mapFromGlobal(gesture->globalPosition());
            zoomKeepingTime(HVXEditorZoom::pinchFactor(gesture->value()),
                            timeAtViewportX(inViewport.x()));
            return true;
        }
    }
    return HVXLayerBackedScrollView::event(event);
}

// Refreshes the zoom flags also when something other than a zoom resizes the document. The base
// class's answer is passed on unchanged.
bool HVXDataSongEditorScrollView::eventFilter(QObject* watched, QEvent* event) {
    const bool handled = HVXLayerBackedScrollView::eventFilter(watched, event);
    if (watched == documentView() && event->type() == QEvent::Resize) {
        updateCanZoomWithEditorViewWidth(static_cast<QResizeEvent*>(event)->size().width());
    }
    return handled;
}

void HVXDataSongEditorScrollView::resizeEvent(QResizeEvent* event) {
    // Read before the base class handles the resize, because the flags describe the old viewport
    // width. Without a song this is true as well, so an empty document keeps following the
    // viewport's width.
    const bool fullyZoomedOut = !(m_canZoomOut && shouldZoom());
    HVXLayerBackedScrollView::resizeEvent(event);
    layOutRuler();
    HVXDataSongEditorView* editor = editorView();
    if (!editor) return;
    if (fullyZoomedOut) {
        zoomEditorViewToWidth(visibleWidth());
    } else {
        editor->resize(editor->width(), viewport()->height());
        updateCanZoomWithEditorViewWidth(editor->width());
    }
}

void HVXDataSongEditorScrollView::scrollContentsBy(int dx, int dy) {
    HVXLayerBackedScrollView::scrollContentsBy(dx, dy);
    if (dx == 0 && dy == 0) return;  // a re-layout, not a scroll step
    // Told after the base class has scrolled, so the editor and its delegate see the new position.
    if (HVXDataSongEditorView* editor = editorView()) editor->enclosingScrollViewDidScroll();
}
