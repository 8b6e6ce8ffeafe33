#pragma once
/*
 * HVXSegmentsEditorView: the cue-point lane. It shows the song's waveform with the cue-point
 * markers over it (HVXSongSegmentMarkersLayer), the playhead and a 1-point border along the
 * bottom, drawn as painter layers in that order; without a song it shows the empty state. Over
 * the waveform a thin line marks every beat wherever the zoom sets beats 4 points apart or more.
 * Its segments are the song's cue-point segments (HVXCuePointSegmentItem).
 *
 * Dragging a cue point:
 * - A left press on a cue point's flag, or within 6 points of a boundary, grabs it
 *   (HVXCuePointBoundaryDrag), before the play button beside it, unless the delegate refuses or
 *   the dragged segment has no positive end. Held by the flag, the cue point keeps its distance
 *   to the pointer. The press opens a group on the
 *   song's undo manager and, when it grabs, a batch of the cue-point tagger.
 * - Every drag event moves the cue point through adjustSegment, snapped to the beats within the
 *   neighbours' 5-second margins; with Alt it follows the pointer. A drop that those margins hold
 *   back from where the pointer puts it beeps and says so in a tool tip at the pointer.
 * - The release ends the batch (the one export of the drag), logs "Edit Cue Point" and closes the
 *   group, so a drag is one undo step, which exports once when undone or redone; a group left
 *   empty leaves nothing. A grab released without
 *   moving still exports once. A song deleted meanwhile ends the drag at the next event.
 * - A press on the hovered segment's play button reports a play click at the release, wherever
 *   the release happens; other clicks go to the segment strip.
 * While "draw cue points on waveforms" is stored and off, markers are hidden and presses ignored.
 *
 * Repaints cover only what changed: the moved markers at their old and new frames, the
 * playhead's old and new place and, when the first cue point moves, the lead-in and the first two
 * segments (and the key lane). Main thread only.
 */
#include <QPointer>
#include <optional>

#include "HVXSongSegmentsView.h"

class CuePointSegment;
class CuePointTagger;
class HVXBeats;
class HVXEditorEmptyStateLayer;
class HVXPlayheadLayer;
class HVXSegmentsEditorView;
class HVXSongSegmentMarkersLayer;
class HVXSongWaveformLayer;
class HVXUndoManager;

// The lane's own questions; its delegate (the strip's) answers them when it derives from this.
class HVXSegmentsEditorViewDelegate : public HVXSongSegmentsViewDelegate {
public:
    // The one or two segments whose common boundary is about to be dragged; NO refuses.
    virtual bool segmentsEditorViewShouldAdjustBoundaryBetweenSegments(
        HVXSegmentsEditorView&, const QList<CuePointSegment>&) {
        return true;
    }
    virtual void segmentsEditorViewPlayButtonClickedForSegment(HVXSegmentsEditorView&,
                                                               const CuePointSegment&) {}
};

class HVXSegmentsEditorView : public HVXSongSegmentsView {
    Q_OBJECT
public:
    static constexpr double kBeatLineAlpha = 0.18;

    explicit HVXSegmentsEditorView(QWidget* parent = nullptr);
    ~HVXSegmentsEditorView() override;

    static const CuePointSegment* cuePointSegment(const Segment& segment);

    QString songKeyPathForSegments() const override { return QStringLiteral("sortedCuePoints"); }
    QList<Segment> segmentsOfSong() const override;
    QList<Segment> sortSegments(QList<Segment> segments) const override;
    QRectF rectForSegment(const Segment& segment) const override;
    QString popUpStringForSegment(const Segment&) const override { return {}; }
    QStringList segmentKeyPathsTriggeringRedraw() const override;

    void setSongDuration(double duration) override;

    const std::shared_ptr<HVXBeats>& beats() const { return m_beats; }
    void setBeats(std::shared_ptr<HVXBeats> beats);
    double playheadTime() const { return m_playheadTime; }
    void setPlayheadTime(double time);
    const std::shared_ptr<CuePointTagger>& cuePointTagger() const { return m_cuePointTagger; }
    void setCuePointTagger(std::shared_ptr<CuePointTagger> tagger);
    // Repainted when the first cue point moves; not owned.
    void setKeySegmentsView(QWidget* view) { m_keySegmentsView = view; }

    bool shouldHideSegmentMarkers() const;
    QList<CuePointSegment> segmentsWithBoundaryNearLocation(const QPointF& location) const;
    double beatSnappedTimeForTime(double time, double minimum, double maximum) const;
    const QList<CuePointSegment>& segmentsBeingAdjusted() const { return m_segmentsBeingAdjusted; }
    QPointF mouseDownPoint() const { return m_mouseDownPoint; }
    // The undo manager of the song shown; none without a song.
    HVXUndoManager* undoManager() const;

    HVXSongWaveformLayer& waveformLayer() const { return *m_waveformLayer; }
    HVXSongSegmentMarkersLayer& markersLayer() const { return *m_markersLayer; }
    HVXPlayheadLayer& playheadLayer() const { return *m_playheadLayer; }

    void setWaveformImage(const QImage& image) override;
    // Repaints a rectangle given in the view's bounds coordinates.
    void setNeedsDisplayInRect(const QRectF& rect);

signals:
    // A drop held back from where the pointer put it, with what the tool tip says.
    void dropHeldBack(const QString& message);
    void playheadTimeChanged();

protected:
    void songWasUpdatedFor(const QString& keyPath) override;
    void segmentValueForKeyPathWasUpdated(const Segment& segment, const QString& keyPath) override;
    void redrawForSegmentChange() override {}
    void drawBackgroundForSegment(QPainter&, const Segment&, const QRectF&) const override {}
    void themeDidChange() override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    HVXSegmentsEditorViewDelegate* editorDelegate() const;
    QPointF locationOf(const QPointF& widgetPosition) const;
    std::optional<CuePointSegment> cuePointSegmentAt(const QPointF& location) const;
    bool isOnPlayButton(const QPointF& location, const QPointF& pressLocation) const;
    void layOutLayers();
    // A line at every beat over the waveform, once the beats lie far enough apart.
    void drawBeatGrid(QPainter& painter, const QRectF& exposed) const;
    void updateSegmentMarkerVisibility();
    void updatePlayheadLayerPosition();
    void mouseMoved(const QPointF& location);
    void dragTo(const QPointF& location, Qt::KeyboardModifiers modifiers);
    // Ends a drag: the tagger's batch (exporting unless the song is gone) and the marker state.
    void endDrag();
    void closeUndoGroup();

    std::unique_ptr<HVXSongWaveformLayer> m_waveformLayer;
    std::unique_ptr<HVXSongSegmentMarkersLayer> m_markersLayer;
    std::unique_ptr<HVXPlayheadLayer> m_playheadLayer;
    std::unique_ptr<HVXEditorEmptyStateLayer> m_emptyStateLayer;
    std::shared_ptr<HVXBeats> m_beats;
    std::shared_ptr<HVXBeats> m_snappingBeats;
    std::shared_ptr<CuePointTagger> m_cuePointTagger;
    QPointer<QWidget> m_keySegmentsView;
    std::unique_ptr<Observe> m_markerSettingObservation;
    QList<CuePointSegment> m_segmentsBeingAdjusted;
    // The song whose undo group a press opened; none while no group is open.
    std::shared_ptr<HVXDataSong> m_groupingUndo;
    // The drag's undo group exports once when undone (CuePointTagger::registerBatchEdge).
    bool m_undoExportsOnce = false;
    double m_playheadTime = 0.0;
    QPointF m_mouseDownPoint{-1.0, -1.0};
    // How far right of the dragged cue point the press was, when a flag was grabbed.
    double m_grabOffset = 0.0;
    // The last drag event left the cue point short of where the pointer puts it.
    bool m_heldBack = false;
};
