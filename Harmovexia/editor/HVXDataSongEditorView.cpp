/*
 * Stacks three lanes into one document and passes song, duration and scale on to each of them.
 * Setting changes and a new song recompute the side lanes' heights, which are kept in members;
 * layOutLanes then places the lanes from those heights, as it also does after a resize. Drags are
 * decided by the delegate, and the view itself only keeps the highlight state that paintEvent
 * turns into a fill colour.
 */
#include "HVXDataSongEditorView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPaintEvent>
#include <QPainter>

#include "HVXDataSongEnergySegmentsView.h"
#include "HVXDataSongKeySegmentsView.h"
#include "HVXRulerView.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/Observe.h"
#include "store/HVXDataSong.h"

namespace {
const QColor kDropHighlight = QColor::fromRgbF(1.0, 1.0, 1.0, 0.2);
}  // namespace

// The lanes are children of this widget, so Qt deletes them. The two observations are members and
// are destroyed before that, while the lanes their callback lays out still exist.
HVXDataSongEditorView::HVXDataSongEditorView(QWidget* parent)
    : HVXSongView(parent),
      m_keySegmentsView(new HVXDataSongKeySegmentsView(this)),
      m_segmentsEditorView(new HVXSegmentsEditorView(this)),
      m_energySegmentsView(new HVXDataSongEnergySegmentsView(this)) {
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    const auto laneSettingChanged = [this](const QVariant&) {
        updateKeyAndEnergySegmentConstraints();
    };
    m_showKeySegmentsObservation =
        std::make_unique<Observe>(&defaults, HVXShowKeySegmentsKey, laneSettingChanged);
    m_showEnergySegmentsObservation =
        std::make_unique<Observe>(&defaults, HVXShowEnergySegmentsKey, laneSettingChanged);
    m_segmentsEditorView->setKeySegmentsView(m_keySegmentsView);
    setAcceptDrops(true);
    updateKeyAndEnergySegmentConstraints();
}

// Defined here because the header only forward declares Observe, and unique_ptr needs the complete
// type to delete it.
HVXDataSongEditorView::~HVXDataSongEditorView() = default;

QList<HVXSongView*> HVXDataSongEditorView::lanes() const {
    return {m_keySegmentsView, m_segmentsEditorView, m_energySegmentsView};
}

QList<HVXSongSegmentsView*> HVXDataSongEditorView::segmentLanes() const {
    return {m_segmentsEditorView, m_keySegmentsView, m_energySegmentsView};
}

void HVXDataSongEditorView::setCuePointTagger(std::shared_ptr<CuePointTagger> tagger) {
    m_segmentsEditorView->setCuePointTagger(std::move(tagger));
}

HVXRulerView* HVXDataSongEditorView::rulerView() const { return m_rulerView; }

void HVXDataSongEditorView::setRulerView(HVXRulerView* rulerView) { m_rulerView = rulerView; }

void HVXDataSongEditorView::setSong(std::shared_ptr<HVXDataSong> song) {
    HVXSongView::setSong(song);
    for (HVXSongView* lane : lanes()) lane->setSong(song);
    if (m_rulerView) m_rulerView->update();
    updateKeyAndEnergySegmentConstraints();
    // Emitted last, so listeners such as the scroll view's zoom flags find the lanes and their
    // layout already on the new song.
    emit songDidChange();
}

void HVXDataSongEditorView::setSongDuration(double duration) {
    // Compared before the base class overwrites the old duration. The lanes are handed the value
    // even when it is unchanged; only the signal is held back.
    const bool changed = duration != songDuration();
    HVXSongView::setSongDuration(duration);
    for (HVXSongView* lane : lanes()) lane->setSongDuration(duration);
    if (changed) emit songDidChange();
}

void HVXDataSongEditorView::setPointsPerSecond(double pointsPerSecond) {
    HVXSongView::setPointsPerSecond(pointsPerSecond);
    for (HVXSongView* lane : lanes()) lane->setPointsPerSecond(pointsPerSecond);
}

void HVXDataSongEditorView::setBackgroundColor(const QColor& color) {
    HVXSongView::setBackgroundColor(color);
    update();
}

void HVXDataSongEditorView::setDragInProgress(bool inProgress) {
    if (inProgress == m_dragInProgress) return;
    m_dragInProgress = inProgress;
    repaint();  // at once: the highlight never fades
}

QColor HVXDataSongEditorView::layerBackgroundColor() const {
    // The highlight replaces the background colour instead of being painted over it, so during a
    // drag only the translucent white is filled.
    return m_dragInProgress ? kDropHighlight : backgroundColor();
}

// A side lane needs its setting on, a song, and at least one segment of its kind; otherwise its
// height is 0 and the cue-point lane gains the room.
void HVXDataSongEditorView::updateKeyAndEnergySegmentConstraints() {
    const HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    const std::shared_ptr<HVXDataSong>& shown = song();
    const bool keys =
        defaults.boolForKey(HVXShowKeySegmentsKey) && shown && !shown->keySegments().isEmpty();
    const bool energies = defaults.boolForKey(HVXShowEnergySegmentsKey) && shown &&
                          !shown->energySegments().isEmpty();
    m_keyLaneHeight = keys ? kLaneHeight : 0;
    m_energyLaneHeight = energies ? kLaneHeight : 0;
    layOutLanes();
}

void HVXDataSongEditorView::enclosingScrollViewDidScroll() {
    if (m_rulerView) m_rulerView->update();
    m_keySegmentsView->update();
    m_energySegmentsView->update();
    if (m_delegate) m_delegate->dataSongEditorViewDidScroll(*this);
}

void HVXDataSongEditorView::paintEvent(QPaintEvent* event) {
    const QColor color = layerBackgroundColor();
    // With an invalid colour nothing is filled and whatever lies behind shows through.
    if (!color.isValid()) return;
    QPainter painter(this);
    painter.fillRect(event->rect(), color);
}

void HVXDataSongEditorView::resizeEvent(QResizeEvent* event) {
    HVXSongView::resizeEvent(event);
    layOutLanes();
}

void HVXDataSongEditorView::layOutLanes() {
    const int laneWidth = width();
    // With a height of 300 and both side lanes shown, the cue-point lane gets 300 - 22 - 22 = 256,
    // the key lane starts at 256 and the energy lane at 278. In a view lower than the side lanes
    // the cue-point lane shrinks to 0 rather than to a negative height.
    const int editorHeight = qMax(0, height() - m_keyLaneHeight - m_energyLaneHeight);
    m_segmentsEditorView->setGeometry(0, 0, laneWidth, editorHeight);
    m_keySegmentsView->setGeometry(0, editorHeight, laneWidth, m_keyLaneHeight);
    m_energySegmentsView->setGeometry(0, editorHeight + m_keyLaneHeight, laneWidth,
                                      m_energyLaneHeight);
}

void HVXDataSongEditorView::dragEnterEvent(QDragEnterEvent* event) {
    // Without a delegate every drag is refused.
    const bool accept = m_delegate && m_delegate->dataSongEditorViewShouldAcceptDrag(*this, *event);
    if (accept) {
        // Forces a copy, so that the drag's source isn't asked to move its data away.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    setDragInProgress(accept);
}

void HVXDataSongEditorView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDragInProgress(false);
    event->accept();
}

void HVXDataSongEditorView::dropEvent(QDropEvent* event) {
    const bool accepted = m_delegate && m_delegate->dataSongEditorViewAcceptDrop(*this, *event);
    if (accepted) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    // Qt sends no leave event after a drop, so the highlight has to be cleared here, whether the
    // drop was accepted or not.
    setDragInProgress(false);
}
