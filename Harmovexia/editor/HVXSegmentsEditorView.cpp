/*
 * Draws the cue point lane from stacked layers and lets the user drag cue points along it. A press
 * finds the segments at the nearby boundary, opens an undo group on the song and records the drag;
 * moves turn the pointer into an allowed, optionally beat-snapped time and write it to the song;
 * the release ends the drag and then closes the group. A press on a play button goes to the
 * delegate instead, and a press that grabs nothing is passed to the base view on release. Mouse
 * positions are first converted from widget to view coordinates, which the hit tests and time
 * conversions use. While the markers are hidden, neither dragging nor hovering takes place.
 */
#include "HVXSegmentsEditorView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "CuePointTagger.h"
#include "HVXCuePointBoundaryDrag.h"
#include "HVXCuePointSegmentItem.h"
#include "HVXEditorTextLayers.h"
#include "HVXPlayheadLayer.h"
#include "HVXSongSegmentMarkersLayer.h"
#include "HVXSongWaveformLayer.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/HVXDataSong+TagsSegments.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXYUp.h"
#include "analysis/HVXBeats.h"
#include "platform/foundation/HVXUndoManager.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/Observe.h"
#include "platform/toolkit/HVXBeep.h"
#include "store/HVXDataSong.h"

namespace {

// Times closer than this are one place on any zoom.
constexpr double kSameTime = 1e-6;

}  // namespace

HVXSegmentsEditorView::HVXSegmentsEditorView(QWidget* parent)
    : HVXSongSegmentsView(parent),
      m_waveformLayer(std::make_unique<HVXSongWaveformLayer>()),
      m_markersLayer(std::make_unique<HVXSongSegmentMarkersLayer>()),
      m_playheadLayer(std::make_unique<HVXPlayheadLayer>()),
      m_emptyStateLayer(std::make_unique<HVXEditorEmptyStateLayer>()) {
    setMouseTracking(true);
    m_waveformLayer->setParentView(this);
    m_markersLayer->setParentView(this);
    for (HVXLayer* layer : {static_cast<HVXLayer*>(m_waveformLayer.get()),
                            static_cast<HVXLayer*>(m_markersLayer.get()),
                            static_cast<HVXLayer*>(m_playheadLayer.get()),
                            static_cast<HVXLayer*>(m_emptyStateLayer.get())}) {
        layer->setHostWidget(this);
    }
    // The playhead stays invisible until a song arrives in songWasUpdatedFor.
    m_playheadLayer->setOpacity(0.0);
    layOutLayers();
    m_markerSettingObservation = std::make_unique<Observe>(
        &HVXUserDefaults::standardUserDefaults(), HVXDrawCuePointsOnWaveformsKey,
        [this](const QVariant&) { updateSegmentMarkerVisibility(); });
    updateSegmentMarkerVisibility();
}

HVXSegmentsEditorView::~HVXSegmentsEditorView() {
    // The drag ends before the group closes, so that the closing batch edge still lands inside the
    // group.
    if (!m_segmentsBeingAdjusted.isEmpty()) endDrag();
    closeUndoGroup();
}

// The pointer leads into the item, so it is valid only while the segment lives. Null for no
// segment or one of another class.
const CuePointSegment* HVXSegmentsEditorView::cuePointSegment(const Segment& segment) {
    const auto* item = qobject_cast<const HVXCuePointSegmentItem*>(segment.get());
    return item ? &item->segment() : nullptr;
}

// Wraps each cue point in an object of its own, as the base view works with shared objects. Needs
// a song.
QList<HVXSongSegmentsView::Segment> HVXSegmentsEditorView::segmentsOfSong() const {
    QList<Segment> items;
    for (CuePointSegment& segment : HVXDataSongTags::cuePointSegments(*song())) {
        items.append(std::make_shared<HVXCuePointSegmentItem>(std::move(segment)));
    }
    return items;
}

QList<HVXSongSegmentsView::Segment> HVXSegmentsEditorView::sortSegments(
    QList<Segment> segments) const {
    // The song's own list is already in time order.
    return segments;
}

QStringList HVXSegmentsEditorView::segmentKeyPathsTriggeringRedraw() const {
    return HVXSongSegmentsView::segmentKeyPathsTriggeringRedraw()
           << QStringLiteral("startTime") << QStringLiteral("endTime");
}

QRectF HVXSegmentsEditorView::rectForSegment(const Segment& segment) const {
    const CuePointSegment* cue = cuePointSegment(segment);
    if (!cue) return {};
    const double start = xLocationOfProjectTime(cue->startTime());
    return QRectF(start, bounds().top(), xLocationOfProjectTime(cue->endTime()) - start,
                  bounds().height());
}

void HVXSegmentsEditorView::songWasUpdatedFor(const QString& keyPath) {
    HVXSongSegmentsView::songWasUpdatedFor(keyPath);
    // The markers layer remembers the last song seen, so updates of other properties of the same
    // song stop here.
    if (m_markersLayer->song() == song()) return;
    // A new song: the lane's layers follow it, and a drag of the old one ends.
    if (!m_segmentsBeingAdjusted.isEmpty()) endDrag();
    m_markersLayer->setSong(song());
    m_playheadLayer->setOpacity(song() ? 1.0 : 0.0);
    update();
}

void HVXSegmentsEditorView::setSongDuration(double duration) {
    HVXSongSegmentsView::setSongDuration(duration);
    // Passes on the duration the base view reports after the call, so that the layers and the view
    // work with the same value.
    m_markersLayer->setSongDuration(songDuration());
    m_waveformLayer->setSongDuration(songDuration());
    m_markersLayer->layoutSublayers();
    m_markersLayer->redrawMarkers();
    updatePlayheadLayerPosition();
}

void HVXSegmentsEditorView::setBeats(std::shared_ptr<HVXBeats> beats) {
    m_beats = std::move(beats);
    // Snapping and the beat grid use this list, which can be null; they then do nothing with
    // beats.
    m_snappingBeats = HVXCuePointBoundaryDrag::usableBeats(m_beats);
}

void HVXSegmentsEditorView::setCuePointTagger(std::shared_ptr<CuePointTagger> tagger) {
    m_cuePointTagger = std::move(tagger);
}

void HVXSegmentsEditorView::setPlayheadTime(double time) {
    if (time == m_playheadTime) return;
    m_playheadTime = time;
    updatePlayheadLayerPosition();
    emit playheadTimeChanged();
}

void HVXSegmentsEditorView::updatePlayheadLayerPosition() {
    const double x = std::round(xLocationOfProjectTime(m_playheadTime)) - bounds().left();
    // A position that is not finite, as can come from an unusable scale, puts the playhead at 0
    // instead of passing it to the layer.
    const QPointF center(std::isfinite(x) ? x : 0.0, height() * 0.5);
    // The position is rounded to whole points, so small steps in time that end on the same point
    // cause no repaint.
    if (center == m_playheadLayer->center()) return;
    // Both the old and the new place need repainting, so one update comes before the move and one
    // after.
    update(m_playheadLayer->paintedRect().toAlignedRect());
    m_playheadLayer->setCenter(center);
    update(m_playheadLayer->paintedRect().toAlignedRect());
}

bool HVXSegmentsEditorView::shouldHideSegmentMarkers() const {
    const QVariant stored =
        HVXUserDefaults::standardUserDefaults().objectForKey(HVXDrawCuePointsOnWaveformsKey);
    // A setting never stored counts as shown; only a stored false hides the markers.
    return stored.isValid() && !stored.isNull() && !stored.toBool();
}

void HVXSegmentsEditorView::updateSegmentMarkerVisibility() {
    m_markersLayer->setHidden(shouldHideSegmentMarkers());
    // Hidden markers ignore the mouse, so a hover left from before would otherwise still be there
    // when they return.
    m_markersLayer->setHoveredSegment(std::nullopt);
}

HVXUndoManager* HVXSegmentsEditorView::undoManager() const {
    return song() ? &HVXDataSongTags::songUndoManager(*song()) : nullptr;
}

void HVXSegmentsEditorView::setWaveformImage(const QImage& image) {
    HVXSongSegmentsView::setWaveformImage(image);
    m_waveformLayer->setImage(waveformImage());
}

void HVXSegmentsEditorView::setNeedsDisplayInRect(const QRectF& rect) {
    // The rectangle comes in view coordinates: with bounds starting at x 300, x 350 is 50 in the
    // widget. It is clipped to the widget and then rounded outwards, so partly covered pixels are
    // repainted too.
    const QRectF inWidget = rect.translated(-bounds().topLeft()) & QRectF(this->rect());
    if (!inWidget.isEmpty()) update(inWidget.toAlignedRect());
}

void HVXSegmentsEditorView::segmentValueForKeyPathWasUpdated(const Segment& segment,
                                                             const QString& keyPath) {
    // Only the start of the first segment needs the extra repaint below.
    if (keyPath != QLatin1String("startTime") || segments().isEmpty() ||
        segment != segments().first()) {
        return;
    }
    // The lead-in tint and the first two segments change with the first cue point.
    if (segments().size() > 1) setNeedsDisplayInRect(rectForSegment(segments().at(1)));
    setNeedsDisplayInRect(rectForSegment(segment));
    const double x0 = xLocationOfProjectTime(0.0);
    setNeedsDisplayInRect(QRectF(x0, bounds().top(),
                                 xLocationOfProjectTime(cuePointSegment(segment)->startTime()) - x0,
                                 bounds().height()));
    if (m_keySegmentsView) m_keySegmentsView->update();
}

void HVXSegmentsEditorView::themeDidChange() {
    HVXSongSegmentsView::themeDidChange();
    update();
}

void HVXSegmentsEditorView::layOutLayers() {
    const QRectF laneBounds = bounds();
    m_waveformLayer->setBounds(laneBounds);
    m_markersLayer->setBounds(laneBounds);
    m_emptyStateLayer->setBounds(laneBounds);
    // The new height has to be set before the centre is placed, and the x position is then worked
    // out again from the playhead time.
    m_playheadLayer->setBounds(QRectF(0.0, 0.0, m_playheadLayer->bounds().width(), height()));
    m_playheadLayer->setCenter(QPointF(m_playheadLayer->center().x(), height() * 0.5));
    updatePlayheadLayerPosition();
}

void HVXSegmentsEditorView::resizeEvent(QResizeEvent* event) {
    HVXSongSegmentsView::resizeEvent(event);
    layOutLayers();
}

void HVXSegmentsEditorView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRectF exposed = event->rect();
    const bool dark = HVXAppearance::usingDarkMode();
    painter.fillRect(exposed, dark ? HVXColors::dark2Color() : QColor(Qt::white));
    if (!song()) {
        m_emptyStateLayer->render(painter, exposed);
    } else {
        // Drawn from back to front: the beat lines lie over the waveform but under the markers,
        // and the playhead covers them all.
        m_waveformLayer->render(painter, exposed);
        drawBeatGrid(painter, exposed);
        if (!m_markersLayer->isHidden()) m_markersLayer->render(painter, exposed);
        m_playheadLayer->paintUnclipped(painter);
    }
    const QRectF widget(this->rect());
    painter.fillRect(HVXYUp::rect(widget, QRectF(0.0, 0.0, widget.width(), 1.0)),
                     dark ? HVXColors::darkLineColor() : HVXColors::lineColor());
}

void HVXSegmentsEditorView::drawBeatGrid(QPainter& painter, const QRectF& exposed) const {
    // Written as a negation so that a scale that is not a number also ends here.
    if (!m_snappingBeats || !(pointsPerSecond() > 0.0)) return;
    const QList<double>& times = m_snappingBeats->beatTimes();
    if (times.size() < 2) return;
    // Lines fade in as the beats move apart, and show fully from 12 points on.
    const double spacing =
        (times.last() - times.first()) / double(times.size() - 1) * pointsPerSecond();
    const double strength = std::clamp((spacing - 4.0) / 8.0, 0.0, 1.0);
    if (!(strength > 0.0)) return;
    QColor color = HVXAppearance::usingDarkMode() ? QColor(Qt::white) : HVXColors::darkBlueColor();
    color.setAlphaF(float(kBeatLineAlpha * strength));
    const double left = bounds().left();
    // The range is one point wider on each side, because rounding can move a line into the exposed
    // area from just outside. The binary search relies on the beat times being in ascending order.
    const double from = projectTimeAtXLocation(exposed.left() + left - 1.0);
    const double to = projectTimeAtXLocation(exposed.right() + left + 1.0);
    for (auto beat = std::lower_bound(times.begin(), times.end(), from);
         beat != times.end() && *beat <= to; ++beat) {
        const double x = std::round(xLocationOfProjectTime(*beat) - left);
        painter.fillRect(QRectF(x, exposed.top(), 1.0, exposed.height()), color);
    }
}

QPointF HVXSegmentsEditorView::locationOf(const QPointF& widgetPosition) const {
    return widgetPosition + bounds().topLeft();
}

// Null when there is no delegate or it does not implement the editor's interface, so callers check
// before use.
HVXSegmentsEditorViewDelegate* HVXSegmentsEditorView::editorDelegate() const {
    return dynamic_cast<HVXSegmentsEditorViewDelegate*>(delegate());
}

// Finds what a press would grab. Flags are tried first, then boundaries near the x position.
// Callers treat the last segment returned as the one whose start moves; a flag gives its segment
// preceded by the left neighbour, or the segment alone when it is the first.
QList<CuePointSegment> HVXSegmentsEditorView::segmentsWithBoundaryNearLocation(
    const QPointF& location) const {
    const QList<CuePointSegment> all = m_markersLayer->sortedSegments();
    if (const std::optional<qsizetype> marker = m_markersLayer->markerWithFlagAt(location)) {
        // A flag stands for the cue point at its segment's start.
        if (*marker == 0) return {all.first()};
        return {all.at(*marker - 1), all.at(*marker)};
    }
    QList<CuePointSegment> found;
    for (qsizetype index : HVXCuePointBoundaryDrag::segmentsWithBoundaryNear(
             all, [this](double time) { return xLocationOfProjectTime(time); }, location.x())) {
        found.append(all.at(index));
    }
    return found;
}

double HVXSegmentsEditorView::beatSnappedTimeForTime(double time, double minimum,
                                                     double maximum) const {
    return HVXCuePointBoundaryDrag::beatSnappedTime(m_snappingBeats.get(), songDuration(), time,
                                                    minimum, maximum);
}

std::optional<CuePointSegment> HVXSegmentsEditorView::cuePointSegmentAt(
    const QPointF& location) const {
    const CuePointSegment* segment = cuePointSegment(segmentAtLocation(location));
    return segment ? std::optional<CuePointSegment>(*segment) : std::nullopt;
}

// The button is the one of the segment under the press, so moving on to another segment's button
// does not count.
bool HVXSegmentsEditorView::isOnPlayButton(const QPointF& location,
                                           const QPointF& pressLocation) const {
    return m_markersLayer->playButtonRectForSegment(cuePointSegmentAt(pressLocation))
        .contains(location);
}

void HVXSegmentsEditorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_markersLayer->isHidden()) return;
    const QPointF location = locationOf(event->position());
    m_mouseDownPoint = location;
    // A cue point's stem and flag take the press before the play button beside them.
    QList<CuePointSegment> grabbed = segmentsWithBoundaryNearLocation(location);
    if (grabbed.isEmpty() && isOnPlayButton(location, location)) {
        m_markersLayer->setMouseDownOnButton(true);
        return;
    }
    if (!song()) return;
    // The song is remembered along with the group, so that the group is closed on the same undo
    // manager even if the view has a different song by then. The check prevents a second, nested
    // group.
    if (!m_groupingUndo) {
        m_groupingUndo = song();
        HVXDataSongTags::songUndoManager(*m_groupingUndo).beginUndoGrouping();
    }
    if (grabbed.isEmpty()) return;
    // A segment without a positive end (its song's end unknown) has nowhere to move to.
    if (!(grabbed.last().endTime() > 0.0)) return;
    if (HVXSegmentsEditorViewDelegate* delegate = editorDelegate();
        delegate &&
        !delegate->segmentsEditorViewShouldAdjustBoundaryBetweenSegments(*this, grabbed)) {
        return;
    }
    m_segmentsBeingAdjusted = grabbed;
    // Held by its flag, the cue point keeps its distance to the pointer instead of jumping to it.
    const double cueX = xLocationOfProjectTime(grabbed.last().startTime());
    // With the cue point at x 200 and its flag pressed at 212 the offset is 12, so a pointer at
    // 250 puts the cue point at 238. Held by the stem, the cue point goes to the pointer itself.
    m_grabOffset = m_markersLayer->markerWithFlagAt(location) ? location.x() - cueX : 0.0;
    // Paired with endUpdates in endDrag, which must therefore run once for each drag started here.
    if (m_cuePointTagger) m_cuePointTagger->startUpdates();
    m_markersLayer->setSegmentBeingDragged(grabbed.last());
}

void HVXSegmentsEditorView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF location = locationOf(event->position());
    // The point (-1, -1) means that no press is under way here, so the move is only a hover.
    if (!(event->buttons() & Qt::LeftButton) || m_mouseDownPoint == QPointF(-1.0, -1.0)) {
        mouseMoved(location);
        return;
    }
    m_markersLayer->setMouseDownOnButton(isOnPlayButton(location, m_mouseDownPoint));
    if (m_segmentsBeingAdjusted.isEmpty()) return;
    // The song can vanish during a drag; the drag and its undo group are then closed without
    // writing to it.
    if (!song() || song()->isDeleted()) {
        endDrag();
        closeUndoGroup();
        return;
    }
    dragTo(location, event->modifiers());
}

void HVXSegmentsEditorView::dragTo(const QPointF& location, Qt::KeyboardModifiers modifiers) {
    const double pointerTime = projectTimeAtXLocation(location.x() - m_grabOffset);
    // Holding Alt turns beat snapping off, and can be pressed or released in the middle of a drag.
    const bool snapped = !(modifiers & Qt::AltModifier);
    const std::optional<double> time = HVXCuePointBoundaryDrag::draggedStartTime(
        m_segmentsBeingAdjusted, pointerTime, snapped, m_snappingBeats.get(), songDuration());
    if (!time) return;
    // Compares the allowed time with the one the pointer asked for: asking for 12 seconds and
    // getting 15 counts as held back. It is worked out on each move, so the release judges the
    // last position only.
    m_heldBack = std::abs(*time - HVXCuePointBoundaryDrag::pointerStartTime(
                                      pointerTime, snapped, m_snappingBeats.get(),
                                      songDuration())) > kSameTime;
    HVXUndoManager& undo = HVXDataSongTags::songUndoManager(*song());
    // Registered once, before the first change, and matched by the edge in endDrag, so the two
    // enclose the changes of the drag on the undo stack. A press without a move registers neither.
    if (m_cuePointTagger && !m_undoExportsOnce) {
        m_cuePointTagger->registerBatchEdge(undo, false);
        m_undoExportsOnce = true;
    }
    HVXDataSongTags::adjustSegment(*song(), m_segmentsBeingAdjusted.last(), *time);
}

void HVXSegmentsEditorView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_markersLayer->setMouseDownOnButton(false);
    const QPointF pressLocation = m_mouseDownPoint;
    // Reset before any of the exits below, so the next move counts as a hover. The old value is
    // kept to tell what was pressed.
    m_mouseDownPoint = QPointF(-1.0, -1.0);
    if (m_markersLayer->isHidden()) {
        closeUndoGroup();
        HVXSongSegmentsView::mouseReleaseEvent(event);
        return;
    }
    if (pressLocation == m_mouseDownPoint) {
        closeUndoGroup();  // a release without a press of its own
        return;
    }
    if (!m_segmentsBeingAdjusted.isEmpty()) {
        // Has to be read before endDrag, which clears it.
        if (m_heldBack) {
            const QString message = tr("Cue points stay at least 5 seconds apart.");
            HVXBeep();
            QToolTip::showText(event->globalPosition().toPoint(), message, this);
            emit dropHeldBack(message);
        }
        endDrag();
        // Brings the hover and the cursor up to date for the place of the release, as neither was
        // followed during the drag.
        mouseMoved(locationOf(event->position()));
        HVXAnalyticsClient::sharedClient().logEditorAction(QStringLiteral("Edit Cue Point"));
        closeUndoGroup();
        return;
    }
    if (isOnPlayButton(pressLocation, pressLocation)) {
        const std::optional<CuePointSegment> segment = cuePointSegmentAt(pressLocation);
        if (HVXSegmentsEditorViewDelegate* delegate = editorDelegate(); delegate && segment) {
            delegate->segmentsEditorViewPlayButtonClickedForSegment(*this, *segment);
        }
        closeUndoGroup();
        return;
    }
    // The group is closed first, so what the base view does with the click stays out of it.
    closeUndoGroup();
    HVXSongSegmentsView::mouseReleaseEvent(event);
}

// Call only while a drag is active, as callers check through m_segmentsBeingAdjusted. The undo
// group stays open for the caller to close afterwards.
void HVXSegmentsEditorView::endDrag() {
    if (m_undoExportsOnce && m_cuePointTagger && song() && !song()->isDeleted()) {
        m_cuePointTagger->registerBatchEdge(HVXDataSongTags::songUndoManager(*song()), true);
    }
    m_undoExportsOnce = false;
    m_heldBack = false;
    m_segmentsBeingAdjusted.clear();
    m_markersLayer->setSegmentBeingDragged(std::nullopt);
    if (m_cuePointTagger) m_cuePointTagger->endUpdates();
}

void HVXSegmentsEditorView::closeUndoGroup() {
    // Without an open group this does nothing, so the exits of the mouse handlers can call it
    // without checking.
    if (!m_groupingUndo) return;
    HVXDataSongTags::songUndoManager(*m_groupingUndo).endUndoGrouping();
    m_groupingUndo.reset();
}

void HVXSegmentsEditorView::mouseMoved(const QPointF& location) {
    if (m_markersLayer->isHidden()) return;
    m_markersLayer->setHoveredSegment(cuePointSegmentAt(location));
    // The same test decides what a press grabs, so the resize cursor shows where a drag can start.
    if (!segmentsWithBoundaryNearLocation(location).isEmpty()) {
        setCursor(Qt::SizeHorCursor);
    } else {
        unsetCursor();
    }
}

void HVXSegmentsEditorView::leaveEvent(QEvent* event) {
    HVXSongSegmentsView::leaveEvent(event);
    m_markersLayer->setHoveredSegment(std::nullopt);
}
