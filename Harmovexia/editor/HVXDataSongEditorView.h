#pragma once
/*
 * HVXDataSongEditorView: the document of the editor's scroll view. It stacks the cue-point lane
 * over the key and energy lanes and hands each of them the song, duration and scale.
 *
 * - The key lane is 22 points high while "show key segments" is on and the song has key
 *   segments, else 0; the energy lane likewise. The cue-point lane takes the rest.
 * - Each scroll of the enclosing scroll view repaints the ruler and the side lanes, then tells
 *   the delegate once.
 * - As a drop target it asks the delegate: an accepted drag shows white at 0.2 at once, a refused
 *   one (or data the delegate declines) changes nothing.
 * - songDidChange() is emitted after the song or its duration changes.
 * - The playhead time and the cue-point tagger belong to the cue-point lane.
 * Main thread only.
 */
#include <QPointer>

#include "HVXDataSongEnergySegmentsView.h"
#include "HVXDataSongKeySegmentsView.h"
#include "HVXSegmentsEditorView.h"

class HVXDataSongEditorView;
class HVXSongSegmentsView;
class HVXRulerView;
class Observe;
class QDropEvent;
class QDragEnterEvent;
class QDragLeaveEvent;

class HVXDataSongEditorViewDelegate {
public:
    virtual ~HVXDataSongEditorViewDelegate() = default;
    virtual bool dataSongEditorViewShouldAcceptDrag(HVXDataSongEditorView&,
                                                    const QDragEnterEvent&) {
        return false;
    }
    virtual bool dataSongEditorViewAcceptDrop(HVXDataSongEditorView&, const QDropEvent&) {
        return false;
    }
    virtual void dataSongEditorViewDidScroll(HVXDataSongEditorView&) {}
};

class HVXDataSongEditorView : public HVXSongView {
    Q_OBJECT
public:
    static constexpr int kLaneHeight = 22;

    explicit HVXDataSongEditorView(QWidget* parent = nullptr);
    ~HVXDataSongEditorView() override;

    void setSong(std::shared_ptr<HVXDataSong> song);
    void setSongDuration(double duration) override;
    void setPointsPerSecond(double pointsPerSecond);
    void setBackgroundColor(const QColor& color);

    double playheadTime() const { return m_segmentsEditorView->playheadTime(); }
    void setPlayheadTime(double time) { m_segmentsEditorView->setPlayheadTime(time); }
    void setCuePointTagger(std::shared_ptr<CuePointTagger> tagger);

    HVXDataSongEditorViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(HVXDataSongEditorViewDelegate* delegate) { m_delegate = delegate; }
    HVXRulerView* rulerView() const;
    void setRulerView(HVXRulerView* rulerView);

    HVXDataSongKeySegmentsView& keySegmentsView() const { return *m_keySegmentsView; }
    HVXSegmentsEditorView& segmentsEditorView() const { return *m_segmentsEditorView; }
    HVXDataSongEnergySegmentsView& energySegmentsView() const { return *m_energySegmentsView; }
    // The lanes that report segment clicks and context menus.
    QList<HVXSongSegmentsView*> segmentLanes() const;

    bool dragInProgress() const { return m_dragInProgress; }
    void setDragInProgress(bool inProgress);
    QColor layerBackgroundColor() const;

    void updateKeyAndEnergySegmentConstraints();
    // Called by the enclosing scroll view after each scroll step.
    void enclosingScrollViewDidScroll();

signals:
    void songDidChange();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QList<HVXSongView*> lanes() const;
    void layOutLanes();

    HVXDataSongKeySegmentsView* m_keySegmentsView;
    HVXSegmentsEditorView* m_segmentsEditorView;
    HVXDataSongEnergySegmentsView* m_energySegmentsView;
    int m_keyLaneHeight = 0;
    int m_energyLaneHeight = 0;
    bool m_dragInProgress = false;
    HVXDataSongEditorViewDelegate* m_delegate = nullptr;
    QPointer<HVXRulerView> m_rulerView;
    std::unique_ptr<Observe> m_showKeySegmentsObservation;
    std::unique_ptr<Observe> m_showEnergySegmentsObservation;
};
