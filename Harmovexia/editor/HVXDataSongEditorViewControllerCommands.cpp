// The editor's commands: playback, jumps, check downbeat, splits and combines, the lanes' menu
// and pop-overs, and drops of song rows.
#include <QCheckBox>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <cfloat>
#include <functional>

#include "HVXAudioPlayer.h"
#include "HVXDataSongEditorScrollView.h"
#include "HVXDataSongEditorViewController.h"
#include "HVXDataSongEnergySegmentsView.h"
#include "HVXDataSongKeySegmentsView.h"
#include "HVXSegmentSelectorViewControllers.h"
#include "HVXSongRowDrag.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/CuePointSegment.h"
#include "Harmovexia/songtags/HVXDataSong+TagsSegments.h"
#include "Harmovexia/theme/BorderedTextField.h"
#include "analysis/HVXBeats.h"
#include "platform/foundation/HVXPropertyList.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/toolkit/HVXBeep.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"
#include "store/HVXDataSongKeySegment.h"
#include "store/HVXDatabase.h"

namespace {

HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

// A null song gives an empty list, so callers can test the list alone. The jump commands
// dereference m_dataSong without a test of its own once they know that the list is not empty.
QList<CuePointSegment> cueSegmentsOf(const std::shared_ptr<HVXDataSong>& song) {
    return song ? HVXDataSongTags::cuePointSegments(*song) : QList<CuePointSegment>();
}

qsizetype indexOf(const QList<CuePointSegment>& segments, const CuePointSegment& segment) {
    return segments.indexOf(segment);
}

// A missing format and a stored empty list both come back as an empty list. acceptsSongRowDrag
// tells the cases it cares about apart by size alone.
QVariantList propertyListArray(const QMimeData& data, const QString& type) {
    return data.hasFormat(type) ? HVXPropertyListValue(data.data(type)).toList() : QVariantList();
}

bool isKeyOrEnergy(const HVXSegmentStrip::Segment& segment) {
    return std::dynamic_pointer_cast<HVXDataSongKeySegment>(segment) ||
           std::dynamic_pointer_cast<HVXDataSongEnergySegment>(segment);
}

// Seeks with the player's beat snapping off, so that it lands exactly on a cue point.
void withoutSnapping(HVXAudioPlayer& player, const std::function<void()>& seek) {
    // The earlier setting is remembered and put back, so a player that had snapping off keeps it
    // off afterwards.
    const bool snaps = player.snapsToBeat();
    player.setSnapsToBeat(false);
    seek();
    player.setSnapsToBeat(snaps);
}

void logEditorAction(const QString& action) {
    HVXAnalyticsClient::sharedClient().logEditorAction(action);
}

}  // namespace

void HVXDataSongEditorViewController::pollPlaybackTime() {
    // The editor view may not exist yet when this is called; without it there is nothing to
    // update.
    if (!m_dataSongEditorView) return;
    m_dataSongEditorView->setPlayheadTime(m_audioController->playbackTime());
    m_playButton->setChecked(m_audioController->isPlaying());
    // The clock follows the playhead: it turns with the first second played, not with the
    // player's next half-second refresh.
    if (!m_audioController->song()) return;
    // The clock's plain text is compared with what the label holds, so the attributed string is
    // rebuilt only when the visible text differs, however often this runs.
    const QString time =
        HVXAudioPlayer::timeText(m_audioController->playbackTime(), m_audioController->duration());
    if (time != m_timeLabel->attributedString().string())
        m_timeLabel->setAttributedString(playbackTimeTitle());
}

void HVXDataSongEditorViewController::togglePlayback() {
    HVXAudioPlayer& player = *m_audioController;
    // The toggle comes first, so isPlaying() below reports the new state and the return to the cue
    // point happens on a stop, not on a start.
    player.togglePlayback();
    // Stopping returns to the start of the cue-point segment that was playing, exactly on its
    // cue point; before the first cue point there is no segment and the place holds.
    if (!player.isPlaying() && waveformDuration() > 0.0 && m_dataSong) {
        // With segments starting at 30 and 60 seconds, a stop at 47.3 goes back to 30. Snapping is
        // off for that seek, because a cue point need not lie on a beat.
        if (const auto segment =
                HVXDataSongTags::cuePointSegmentAtTime(*m_dataSong, player.playbackTime())) {
            withoutSnapping(player, [&] { player.setPlaybackTime(segment->startTime()); });
        }
    }
    // Runs last, so that the playhead, button and clock show the place after any return to the cue
    // point.
    pollPlaybackTime();
}

// The playhead takes the time read back from the player, which can differ from the requested one
// when the player snaps to a beat. The scroll view is centred on the requested time.
void HVXDataSongEditorViewController::setPlaybackTimeAndCentre(double time) {
    m_audioController->setPlaybackTime(time);
    m_scrollView->setCenterTime(time);
    m_dataSongEditorView->setPlayheadTime(m_audioController->playbackTime());
}

void HVXDataSongEditorViewController::jumpToPreviousSegment() {
    const QList<CuePointSegment> segments = cueSegmentsOf(m_dataSong);
    // Without segments the command still works as a return to the start, and this case is settled
    // before the waveform is asked for.
    if (segments.isEmpty()) return setPlaybackTimeAndCentre(0.0);
    if (waveformDuration() == 0.0) return;
    const double time = m_audioController->playbackTime();
    const CuePointSegment current =
        HVXDataSongTags::cuePointSegmentAtTime(*m_dataSong, time).value_or(segments.first());
    const qsizetype index = indexOf(segments, current);
    // Deeper into the segment than kJumpBackThreshold, the jump goes to that segment's own start;
    // otherwise it goes to the segment before. From index 2 the target is therefore 2 or 1, and
    // from index 0 a target of -1 is clamped to 0 below.
    const qsizetype target = time - current.startTime() > kJumpBackThreshold ? index : index - 1;
    setPlaybackTimeAndCentre(
        segments[std::clamp<qsizetype>(target, 0, segments.size() - 1)].startTime());
}

void HVXDataSongEditorViewController::jumpToNextSegment() {
    const QList<CuePointSegment> segments = cueSegmentsOf(m_dataSong);
    if (segments.isEmpty() || waveformDuration() == 0.0) return;
    const double time = m_audioController->playbackTime();
    const CuePointSegment current =
        HVXDataSongTags::cuePointSegmentAtTime(*m_dataSong, time).value_or(segments.first());
    qsizetype index = indexOf(segments, current);
    // Close to its end, the position counts as already in the next segment.
    if (current.endTime() - time < kJumpBackThreshold) ++index;
    // Both limits are needed because the index can advance twice. With four segments, index 1
    // leads to 2, or to 3 when the position is close to the segment's end; from index 3 the two
    // limits hold the target at 3, the start of the last segment.
    index = std::min(index, segments.size() - 1);
    setPlaybackTimeAndCentre(segments[std::min(index + 1, segments.size() - 1)].startTime());
}

void HVXDataSongEditorViewController::jumpToSegment(int number) {
    const QList<CuePointSegment> segments = cueSegmentsOf(m_dataSong);
    if (segments.isEmpty()) return HVXBeep();
    // Segment numbers count from 1, and zero or less means the start of the song. A number past
    // the end picks the last segment: with 5 segments, 8 becomes 5 and reads index 4.
    const double target =
        number <= 0 ? 0.0 : segments[std::min<qsizetype>(number, segments.size()) - 1].startTime();
    withoutSnapping(*m_audioController, [&] { setPlaybackTimeAndCentre(target); });
}

bool HVXDataSongEditorViewController::canJumpToSegment(int number) const {
    return m_dataSong && cueSegmentsOf(m_dataSong).size() >= number;
}

bool HVXDataSongEditorViewController::canJumpToPreviousSegment() const {
    if (!m_dataSong) return false;
    const double time = m_audioController->playbackTime();
    // This mirrors jumpToPreviousSegment, which goes to 0.0 when there are no segments, so any
    // position after the start leaves room to go back.
    if (m_dataSong->cuePoints().isEmpty()) return time > 0;
    const QList<CuePointSegment> segments = cueSegmentsOf(m_dataSong);
    return !segments.isEmpty() && time > segments.first().startTime();
}

bool HVXDataSongEditorViewController::canJumpToNextSegment() const {
    const QList<CuePointSegment> segments = cueSegmentsOf(m_dataSong);
    if (segments.isEmpty()) return false;
    const auto current =
        HVXDataSongTags::cuePointSegmentAtTime(*m_dataSong, m_audioController->playbackTime());
    // A position outside every segment counts as having somewhere to go; otherwise only the last
    // segment rules the jump out.
    return !current || !(*current == segments.last());
}

void HVXDataSongEditorViewController::checkDownbeat() {
    const QList<CuePointSegment> segments = cueSegmentsOf(m_dataSong);
    // The stored press time also marks the control as held. Further presses before the release are
    // ignored, so they neither restart the segment nor reset the time that checkDownbeatReleased
    // measures from.
    if (segments.isEmpty() || m_checkDownbeatMouseDownTime) return;
    checkDownbeatForSegment(segments.first());
    m_checkDownbeatMouseDownTime = now();
}

void HVXDataSongEditorViewController::checkDownbeatReleased() {
    // A short click leaves the song playing, while a hold longer than kDownbeatStopThreshold plays
    // only until the release.
    if (m_checkDownbeatMouseDownTime &&
        now() - *m_checkDownbeatMouseDownTime > kDownbeatStopThreshold &&
        m_audioController->isPlaying()) {
        m_audioController->togglePlayback();
    }
    // Cleared whatever happened above, since checkDownbeat refuses to start while a press time is
    // stored.
    m_checkDownbeatMouseDownTime.reset();
}

void HVXDataSongEditorViewController::checkDownbeatForSegment(const CuePointSegment& segment) {
    const auto beats =
        m_dataSong ? std::dynamic_pointer_cast<HVXBeats>(m_dataSong->beats()) : nullptr;
    // Checking a downbeat needs at least one beat and a loaded waveform; without them the player
    // and the zoom are left as they were.
    if (!beats || beats->numberOfBeats() < 1 || waveformDuration() == 0.0) return;
    m_audioController->setPlaybackTime(segment.startTime());
    m_scrollView->zoomToMaximum();
    if (!m_audioController->isPlaying()) m_audioController->togglePlayback();
    // Centring follows the zoom, so that the segment's start is centred at the final scale.
    m_scrollView->setCenterTime(segment.startTime());
}

void HVXDataSongEditorViewController::playSegment(const CuePointSegment& segment) {
    if (waveformDuration() == 0.0) return;
    m_audioController->setPlaybackTime(segment.startTime());
    // togglePlayback would stop a player that is already running, so it is called only on a
    // stopped one. The seek comes first, so that playback starts at the segment and not at the old
    // position.
    if (!m_audioController->isPlaying()) m_audioController->togglePlayback();
}

// True only when the playhead lies in a cue-point segment that can be split there. addCuePoint and
// splitSegment rely on this to dereference the song and the segment lookup without testing them
// again.
bool HVXDataSongEditorViewController::canAddCuePoint() const {
    if (!m_dataSong) return false;
    const double time = playheadTime();
    const auto segment = HVXDataSongTags::cuePointSegmentAtTime(*m_dataSong, time);
    return segment && HVXDataSongTags::canSplitCuePointSegment(*m_dataSong, *segment, time);
}

void HVXDataSongEditorViewController::updateAddCueButton() {
    if (m_addCueButton) m_addCueButton->setEnabled(canAddCuePoint());
}

void HVXDataSongEditorViewController::addCuePoint() {
    if (!canAddCuePoint()) return HVXBeep();
    const double time = playheadTime();
    // The playhead time is used as it is, without the beatSnappedTime step that splitSegment and
    // the menu's split go through.
    HVXDataSongTags::splitCuePointSegment(
        *m_dataSong, *HVXDataSongTags::cuePointSegmentAtTime(*m_dataSong, time), time);
    logEditorAction(QStringLiteral("Add Cue Point"));
}

void HVXDataSongEditorViewController::splitSegment() {
    if (!canAddCuePoint()) return HVXBeep();
    const double time = playheadTime();
    // The time and the segment are fixed before the alert opens. Its event loop lets playback run
    // on, and a time read afterwards would split at a later place than the one the user chose.
    const CuePointSegment segment = *HVXDataSongTags::cuePointSegmentAtTime(*m_dataSong, time);
    if (!defaults().boolForKey(HVXSuppressSplitSegmentAlertKey)) {
        QMessageBox alert(QMessageBox::Information, tr("Segment Split"), tr("Segment Split"),
                          QMessageBox::Ok, view());
        alert.setObjectName(QStringLiteral("segmentSplitAlert"));
        alert.setInformativeText(tr("The segment was split at your current playback position."));
        // The message box takes ownership of the check box, so it needs no delete here, but it
        // must be read before the alert goes out of scope.
        alert.setCheckBox(new QCheckBox(tr("Don't show this message again.")));
        alert.exec();
        if (alert.checkBox()->isChecked())
            defaults().setBool(HVXSuppressSplitSegmentAlertKey, true);
    }
    splitCuePointSegmentAtTime(segment, time);
}

void HVXDataSongEditorViewController::splitSegmentFromMenu() {
    // The negated comparison also turns away NaN, besides zero and the -1.0 that forgetContextMenu
    // stores. The menu's split then acts on a single selected segment at the clicked time, not at
    // the playhead.
    if (!(m_contextMenuTime > 0) || !m_segmentsViewDisplayingMenu) return;
    const HVXSegmentStrip::Selection& selection = m_segmentsViewDisplayingMenu->selectedSegments();
    if (selection.size() != 1) return;
    splitSegmentAtTime(*selection.begin(), m_contextMenuTime);
    forgetContextMenu();
}

double HVXDataSongEditorViewController::beatSnappedTime(double time) const {
    const auto beats =
        m_dataSong ? std::dynamic_pointer_cast<HVXBeats>(m_dataSong->beats()) : nullptr;
    // A song without beats keeps the time unchanged, so its segments can still be split at the
    // exact place asked for.
    return beats && beats->numberOfBeats() > 0 ? beats->nearestBeatTime(time, DBL_MAX) : time;
}

void HVXDataSongEditorViewController::splitCuePointSegmentAtTime(const CuePointSegment& segment,
                                                                 double time) {
    // Snapping precedes the test, because the nearest beat may lie where the segment cannot be
    // split. With beats at 12.0 and 12.5, a time of 12.3 becomes 12.5, and 12.5 is what gets
    // tested and used.
    time = beatSnappedTime(time);
    if (!HVXDataSongTags::canSplitCuePointSegment(*m_dataSong, segment, time)) return HVXBeep();
    HVXDataSongTags::splitCuePointSegment(*m_dataSong, segment, time);
    logEditorAction(QStringLiteral("Add Cue Point"));
}

void HVXDataSongEditorViewController::splitSegmentAtTime(const HVXSegmentStrip::Segment& segment,
                                                         double time) {
    // Cue-point segments are split through HVXDataSongTags, while key and energy segments are
    // managed objects that the song splits itself. Both paths snap to a beat first and beep when
    // the split is refused.
    if (const CuePointSegment* cue = HVXSegmentsEditorView::cuePointSegment(segment)) {
        if (m_dataSong) splitCuePointSegmentAtTime(*cue, time);
        return;
    }
    const auto managed = std::dynamic_pointer_cast<HVXManagedObject>(segment);
    if (!m_dataSong || !managed || !isKeyOrEnergy(segment)) return HVXBeep();
    time = beatSnappedTime(time);
    if (!m_dataSong->canSplitSegment(managed, time)) return HVXBeep();
    m_dataSong->splitSegment(managed, time);
}

// Joins two selected segments, or one selected segment with a neighbour chosen by where the menu
// was opened. Each path that gets past the selection checks ends by forgetting the menu, so the
// stored lane and time serve one command.
void HVXDataSongEditorViewController::combineSegments() {
    HVXSongSegmentsView* lane = m_segmentsViewDisplayingMenu;
    if (!lane || !m_dataSong || lane->segments().size() < 2) return;
    const HVXSegmentStrip::Selection& selection = lane->selectedSegments();
    if (selection.empty() || selection.size() > 2) return;
    // The pointer is copied, so the segment stays alive even if combining changes the lane's
    // selection.
    const HVXSegmentStrip::Segment selected = *selection.begin();
    const CuePointSegment* cue = HVXSegmentsEditorView::cuePointSegment(selected);
    if (selection.size() == 2) {
        const HVXSegmentStrip::Segment other = *std::next(selection.begin());
        if (cue) {
            if (const CuePointSegment* second = HVXSegmentsEditorView::cuePointSegment(other))
                HVXDataSongTags::combineCuePointSegment(*m_dataSong, *cue, *second);
        } else {
            combineStoredSegments(selected, other);
        }
        return forgetContextMenu();
    }
    const double menuX = m_dataSongEditorView->xLocationOfProjectTime(m_contextMenuTime);
    // The neighbour depends on the distance in view coordinates, hence on the zoom, between the
    // click and the segment's end. Of four segments, index 1 joins 2 when clicked near its end and
    // 0 otherwise; index 0 goes to 1; index 3 near its end would want 4 and falls back to 2. A
    // lone segment yields -1, meaning no neighbour.
    const auto neighbourIndex = [&](qsizetype index, qsizetype count, double endTime) {
        const double distance =
            std::abs(menuX - m_dataSongEditorView->xLocationOfProjectTime(endTime));
        const qsizetype next =
            distance < kCombineNeighbourDistance || index == 0 ? index + 1 : index - 1;
        // The last segment has no next one: it joins the one before it.
        return next < count ? next : index - 1;
    };
    if (cue) {
        const QList<CuePointSegment> list = cueSegmentsOf(m_dataSong);
        const qsizetype index = list.indexOf(*cue);
        const qsizetype neighbour =
            index < 0 ? -1 : neighbourIndex(index, list.size(), cue->endTime());
        if (neighbour >= 0) {
            HVXDataSongTags::combineCuePointSegment(*m_dataSong, list[neighbour], *cue);
            logEditorAction(QStringLiteral("Remove Cue Point"));
        }
        return forgetContextMenu();
    }
    const auto managed = std::dynamic_pointer_cast<HVXManagedObject>(selected);
    // The sorted lists are used because index - 1 and index + 1 must be the segments on either
    // side.
    const QList<HVXManagedObject::Pointer> list =
        std::dynamic_pointer_cast<HVXDataSongKeySegment>(managed) ? sortedKeySegments()
                                                                  : sortedEnergySegments();
    const qsizetype index = list.indexOf(managed);
    const qsizetype neighbour =
        index < 0
            ? -1
            : neighbourIndex(index, list.size(), HVXDataSongSegmentsLaneView::endTime(managed));
    if (neighbour >= 0) combineStoredSegments(list[neighbour], managed);
    forgetContextMenu();
}

void HVXDataSongEditorViewController::combineStoredSegments(
    const HVXSegmentStrip::Segment& first, const HVXSegmentStrip::Segment& second) {
    const auto a = std::dynamic_pointer_cast<HVXManagedObject>(first);
    const auto b = std::dynamic_pointer_cast<HVXManagedObject>(second);
    // Segments that are not managed objects are left alone. The song is not tested here:
    // combineSegments has already done so.
    if (a && b) m_dataSong->combineSegments({a, b});
}

void HVXDataSongEditorViewController::forgetContextMenu() {
    // The null lane stops combineSegments and splitSegmentFromMenu, and the negative time fails
    // the latter's test, so neither can act on an earlier menu's lane.
    m_segmentsViewDisplayingMenu = nullptr;
    m_contextMenuTime = -1.0;
}

void HVXDataSongEditorViewController::validateContextMenu() {
    HVXSongSegmentsView* lane = m_segmentsViewDisplayingMenu;
    // Both actions start disabled, so every early return below leaves unavailable what has not
    // been explicitly allowed.
    m_splitSegmentAction->setEnabled(false);
    m_combineSegmentsAction->setEnabled(false);
    if (!lane || !m_dataSong || lane->selectedSegments().empty()) return;
    const HVXSegmentStrip::Segment selected = *lane->selectedSegments().begin();
    const bool combinable = lane->segments().size() >= 2 && lane->selectedSegments().size() == 1;
    if (const CuePointSegment* cue = HVXSegmentsEditorView::cuePointSegment(selected)) {
        m_splitSegmentAction->setText(tr("Add Cue"));
        m_splitSegmentAction->setEnabled(
            HVXDataSongTags::canSplitCuePointSegment(*m_dataSong, *cue, m_contextMenuTime));
        if (!combinable) return;
        const QList<CuePointSegment> segments = cueSegmentsOf(m_dataSong);
        // The first cue-point segment cannot be deleted from the menu, so its action stays
        // disabled under a general title. Later ones are named, for example "Delete Chorus" for a
        // segment called Chorus.
        const bool first = !segments.isEmpty() && segments.first() == *cue;
        m_combineSegmentsAction->setText(first ? tr("Delete Cue")
                                               : tr("Delete %1").arg(cue->name()));
        m_combineSegmentsAction->setEnabled(!first);
        return;
    }
    const auto managed = std::dynamic_pointer_cast<HVXManagedObject>(selected);
    if (!managed) return;
    const bool key = bool(std::dynamic_pointer_cast<HVXDataSongKeySegment>(managed));
    m_splitSegmentAction->setText(key ? tr("Split Key Segment") : tr("Split Energy Segment"));
    m_splitSegmentAction->setEnabled(m_dataSong->canSplitSegment(managed, m_contextMenuTime));
    if (!combinable) return;
    m_combineSegmentsAction->setText(key ? tr("Delete Key Segment") : tr("Delete Energy Segment"));
    m_combineSegmentsAction->setEnabled(true);
}

void HVXDataSongEditorViewController::songSegmentsViewSegmentClicked(
    HVXSongSegmentsView& view, const HVXSegmentStrip::Segment& segment, double time) {
    // An Alt-click splits at the clicked time in any lane, before the lane's own reaction to a
    // click is considered.
    if (QGuiApplication::keyboardModifiers() & Qt::AltModifier) {
        return splitSegmentAtTime(segment, time);
    }
    // With several segments selected, a click opens no pop-over and does not seek, since the
    // selector works on one segment.
    if (view.selectedSegments().size() >= 2) return;
    if (dynamic_cast<HVXDataSongEnergySegmentsView*>(&view)) {
        // A pop-over still on screen is reused for the newly clicked segment; a hidden one is
        // replaced by a fresh controller.
        if (!m_energyPopover || !m_energyPopover->view()->isVisible()) {
            m_energyPopover =
                HVXViewController::viewController<HVXSegmentEnergySelectorViewController>();
        }
        showPopover(*m_energyPopover, segment, view);
    } else if (dynamic_cast<HVXDataSongKeySegmentsView*>(&view)) {
        if (!m_keyPopover || !m_keyPopover->view()->isVisible()) {
            m_keyPopover = HVXViewController::viewController<HVXSegmentKeySelectorViewController>();
        }
        showPopover(*m_keyPopover, segment, view);
    } else if (dynamic_cast<HVXSegmentsEditorView*>(&view) &&
               m_dataSongEditorView->songDuration() > 0) {
        // A click that hit no segment goes to the start of the song. The playhead is set from the
        // player at once, without waiting for the next poll.
        m_audioController->setPlaybackTime(segment ? time : 0.0);
        m_dataSongEditorView->setPlayheadTime(m_audioController->playbackTime());
    }
}

void HVXDataSongEditorViewController::segmentsEditorViewPlayButtonClickedForSegment(
    HVXSegmentsEditorView&, const CuePointSegment& segment) {
    playSegment(segment);
}

void HVXDataSongEditorViewController::showPopover(HVXViewController& popover,
                                                  const HVXSegmentStrip::Segment& segment,
                                                  HVXSongSegmentsView& lane) {
    // The segment's rectangle is cut to the visible part of the lane, and the pointer must be
    // inside it. A segment scrolled out of view leaves an empty rectangle, which contains no
    // point, so no pop-over opens.
    const QRectF rect =
        lane.popUpRectForSegment(segment).intersected(QRectF(lane.visibleRegion().boundingRect()));
    if (!rect.contains(lane.mapFromGlobal(QCursor::pos()))) return;
    // The variant records the exact pointer type, so the segment is cast to its own class before
    // it is wrapped.
    if (auto key = std::dynamic_pointer_cast<HVXDataSongKeySegment>(segment)) {
        popover.setRepresentedObject(QVariant::fromValue(key));
    } else if (auto energy = std::dynamic_pointer_cast<HVXDataSongEnergySegment>(segment)) {
        popover.setRepresentedObject(QVariant::fromValue(energy));
    }
    showRelativeToRect(popover, lane, rect);
}

void HVXDataSongEditorViewController::showSongKeyPopover(QWidget& sender) {
    if (!m_dataSong) return;
    if (!m_keyPopover || !m_keyPopover->view()->isVisible()) {
        m_keyPopover = HVXViewController::viewController<HVXSegmentKeySelectorViewController>();
    }
    // The key selector is the one used for key segments, but here it represents the whole song.
    showPopover(*m_keyPopover, m_dataSong, sender);
}

void HVXDataSongEditorViewController::showPopover(HVXViewController& popover,
                                                  const std::shared_ptr<HVXDataSong>& song,
                                                  QWidget& view) {
    popover.setRepresentedObject(QVariant::fromValue(song));
    showRelativeToRect(popover, view, QRectF(view.rect()));
}

bool HVXDataSongEditorViewController::eventFilter(QObject* watched, QEvent* event) {
    // The type first: the label may be half destroyed when other events reach the filter.
    if (event->type() == QEvent::MouseButtonPress && watched == m_keyField &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        showSongKeyPopover(*m_keyField);
        return true;
    }
    return HVXViewController::eventFilter(watched, event);
}

QMenu* HVXDataSongEditorViewController::songSegmentsViewContextMenuForSegment(
    HVXSongSegmentsView& view, const HVXSegmentStrip::Segment&, double time) {
    // The lane and time are stored before the menu is handed over, because validateContextMenu and
    // the actions read them later. One menu serves every lane.
    m_segmentsViewDisplayingMenu = &view;
    m_contextMenuTime = time;
    return m_segmentsContextMenu;
}

void HVXDataSongEditorViewController::dataSongEditorViewDidScroll(HVXDataSongEditorView&) {
    for (HVXViewController* popover : {static_cast<HVXViewController*>(m_keyPopover.get()),
                                       static_cast<HVXViewController*>(m_energyPopover.get())}) {
        // A scroll would leave the pop-over pointing at the segment's old place. Once hidden, it
        // is replaced at the next click.
        if (popover && popover->isViewLoaded()) popover->view()->hide();
    }
}

bool HVXDataSongEditorViewController::acceptsSongRowDrag(const QMimeData* data, QObject* source,
                                                         int* row) const {
    // The source is null for a drag from another application, and the cast then fails, so only
    // song tables within the program are accepted.
    const auto* table = dynamic_cast<const HVXSongRowDragSource*>(source);
    if (!data || !table) return false;
    const QVariantList rows = propertyListArray(*data, HVXSongDragType);
    const QVariantList songs = propertyListArray(*data, HVXDataSongPasteboardType);
    // Exactly one row is taken; the song entry may be absent, as the comparison below allows for a
    // row without a song.
    if (rows.size() != 1 || songs.size() > 1) return false;
    bool isNumber = false;
    const int dragged = rows.first().toInt(&isNumber);
    if (!isNumber || dragged < 0 || dragged >= table->numberOfRows()) return false;
    // The row must still show the song the drag carried: the table may have changed meanwhile.
    const std::shared_ptr<HVXDataSong> song = table->songAtRow(dragged);
    const QString draggedURI = songs.isEmpty() ? QString() : songs.first().toString();
    const QString rowURI = song ? song->objectID().URIRepresentation().toString() : QString();
    // An absent song and an empty row both give an empty string and so match; a drag that carried
    // a song fails if its row now shows another or none.
    if (draggedURI != rowURI) return false;
    if (row) *row = dragged;
    return true;
}

bool HVXDataSongEditorViewController::dataSongEditorViewShouldAcceptDrag(
    HVXDataSongEditorView&, const QDragEnterEvent& event) {
    return acceptsSongRowDrag(event.mimeData(), event.source());
}

bool HVXDataSongEditorViewController::dataSongEditorViewAcceptDrop(HVXDataSongEditorView&,
                                                                   const QDropEvent& event) {
    return dropSongRow(event.mimeData(), event.source());
}

bool HVXDataSongEditorViewController::dropSongRow(const QMimeData* data, QObject* source) {
    int row = -1;
    if (!acceptsSongRowDrag(data, source, &row)) return false;
    // The cast needs no test, since acceptsSongRowDrag has just made it on the same source and
    // checked the row's range.
    dynamic_cast<HVXSongRowDragSource*>(source)->playItemAtRow(row);
    return true;
}

void HVXDataSongEditorViewController::loadPreviousSong() {
    // Changing songs is left to the delegate, and without one the command does nothing.
    if (m_delegate) m_delegate->loadPreviousSong();
}

void HVXDataSongEditorViewController::loadNextSong() {
    if (m_delegate) m_delegate->loadNextSong();
}

void HVXDataSongEditorViewController::toggleVirtualPiano() {
    if (m_delegate) m_delegate->togglePianoKeyboard();
}
