#pragma once
/*
 * HVXDataSongEditorScrollView: the editor's horizontally zooming scroll view around an
 * HVXDataSongEditorView. Zooming sets the document's width and scale (HVXEditorZoom's rules);
 * the document is a plain child widget up to any width, never a native window.
 *
 * - zoomIn/zoomOut (×2, ×0.5, centred on the playhead), zoomToFit, zoomToMaximum (95 points per
 *   second), zoomBy, zoomEditorViewToWidth; a vertical wheel step (turned up: in) or a pinch
 *   zooms around the pointer. While the scale is still 0 the pointer-keeping step leaves the centre
 * alone.
 * - canZoomIn/canZoomOut follow the document's song, duration and width (canZoomChanged()).
 * - A fitted song stays fitted across resizes; a zoomed one keeps its width.
 * - An optional ruler sits above the viewport, in step with the horizontal scroll.
 * - The scroll position is always kept inside the document (the scroll bar's range), also where
 *   the caller asks for an unconstrained one.
 * Main thread only.
 */
#include "HVXEditorZoom.h"
#include "platform/toolkit/HVXLayerBackedScrollView.h"

class HVXDataSongEditorView;
class HVXRulerView;

class HVXDataSongEditorScrollView : public HVXLayerBackedScrollView {
    Q_OBJECT
    Q_PROPERTY(bool canZoomIn READ canZoomIn NOTIFY canZoomChanged)
    Q_PROPERTY(bool canZoomOut READ canZoomOut NOTIFY canZoomChanged)
public:
    static constexpr int kRulerHeight = 16;

    explicit HVXDataSongEditorScrollView(QWidget* parent = nullptr);
    ~HVXDataSongEditorScrollView() override;

    HVXDataSongEditorView* editorView() const;
    void setDocumentView(QWidget* view) override;
    HVXRulerView* rulerView() const { return m_rulerView; }
    // Places the ruler above the viewport (the scroll view owns it); null removes it.
    void setRulerView(HVXRulerView* ruler);

    bool shouldZoom() const;
    float maxZoomWidth() const;
    bool canZoomIn() const { return m_canZoomIn && shouldZoom(); }
    bool canZoomOut() const { return m_canZoomOut && shouldZoom(); }
    double scrollWheelCumulativeDeltaY() const { return m_wheel.sum(); }

    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void zoomToMaximum();
    void zoomBy(float factor);
    void zoomEditorViewToWidth(double width);
    void updateCanZoomWithEditorViewWidth(double width);

    double centerTime() const;
    void setCenterTime(double time) { setCenterTime(time, true); }
    void setCenterTime(double time, bool constrainScrollOrigin);

signals:
    void canZoomChanged();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    double visibleWidth() const;
    double timeAtViewportX(double x) const;
    // Zooms by factor and keeps time at the same place in the viewport.
    void zoomKeepingTime(float factor, double time);
    void layOutRuler();

    HVXEditorZoom::WheelAccumulator m_wheel;
    HVXRulerView* m_rulerView = nullptr;
    bool m_canZoomIn = false;
    bool m_canZoomOut = false;
};
