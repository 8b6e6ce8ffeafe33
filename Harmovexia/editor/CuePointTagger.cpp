/*
 * Changes to a song's cue points are exported as they happen, followed by a save of the Traktor
 * database. One observation watches the list and others watch the time and name of each cue point,
 * and all of them lead to exportCuePointsIfNeeded. While m_ignoreLevel is not zero, exports are
 * held back until endUpdates returns it to zero. Undo actions and save callbacks hold only a weak
 * pointer to m_self, so they do nothing once the tagger is gone.
 */
#include "CuePointTagger.h"

#include "Harmovexia/analysisqueue/HVXAnalysisControllerInterfaces.h"
#include "Harmovexia/songtags/HVXDataSong+TagsWriting.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUndoManager.h"
#include "platform/foundation/Observe.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSong.h"
#include "tags/HVXTag.h"

CuePointTagger::CuePointTagger() : m_self(std::make_shared<CuePointTagger*>(this)) {}

CuePointTagger::~CuePointTagger() = default;

void CuePointTagger::setSong(std::shared_ptr<HVXDataSong> song) {
    // The old observation refers to the old song by raw pointer, so it is dropped before m_song
    // lets go of that song.
    m_sortedCuePointsObservation.reset();
    m_song = std::move(song);
    if (m_song) {
        m_sortedCuePointsObservation = std::make_unique<Observe>(
            m_song.get(), QStringLiteral("sortedCuePoints"), [this](const QVariant&) {
                observeCuePoints();
                exportCuePointsIfNeeded();
            });
    }
    observeCuePoints();
}

void CuePointTagger::observeCuePoints() {
    // Rebuilding the whole set on each list change picks up added cue points and stops watching
    // removed ones.
    m_cuePointObservations.clear();
    if (!m_song) return;
    for (const std::shared_ptr<HVXDataCuePoint>& cuePoint : m_song->cuePoints()) {
        for (const QString& key : {QStringLiteral("time"), QStringLiteral("name")}) {
            m_cuePointObservations.push_back(std::make_unique<Observe>(
                cuePoint.get(), key, [this](const QVariant&) { exportCuePointsIfNeeded(); }));
        }
    }
}

void CuePointTagger::endUpdates() {
    // An unmatched call is ignored, so the level cannot go below zero. In nested batches, going
    // from 2 to 1 exports nothing and going from 1 to 0 exports once.
    if (m_ignoreLevel < 1) return;
    --m_ignoreLevel;
    exportCuePointsIfNeeded();
}

void CuePointTagger::setApplicationDelegate(
    std::shared_ptr<HVXAnalysisApplicationDelegate> delegate) {
    m_delegate = std::move(delegate);
}

// opensBatch says what the undo action does, not where it is registered. Undo runs in reverse, so
// the edge registered after the changes must open the batch and the one registered before them
// must close it.
void CuePointTagger::registerBatchEdge(HVXUndoManager& undoManager, bool opensBatch) {
    undoManager.registerUndo(
        [self = std::weak_ptr<CuePointTagger*>(m_self), &undoManager, opensBatch] {
            const auto alive = self.lock();
            if (!alive) return;
            CuePointTagger& tagger = **alive;
            // Registering the opposite edge while undoing gives redo its own pair, again in the
            // right order.
            tagger.registerBatchEdge(undoManager, !opensBatch);
            if (opensBatch) {
                tagger.startUpdates();
            } else {
                tagger.endUpdates();
            }
        });
}

void CuePointTagger::exportCuePointsIfNeeded() {
    if (m_ignoreLevel != 0 || !m_song || m_song->isDeleted()) return;
    HVXError error;
    if (!HVXDataSongTags::exportCuePointsWithOptions(*m_song, {.leavesOutRekordbox = true},
                                                     &error)) {
        // A failed export is only logged, and the Traktor save is skipped.
        HVXLog(QStringLiteral("Unable to export cue points in exportCuePointsIfNeeded(): %1")
                   .arg(error.localizedDescription()));
        return;
    }
    saveTraktorDB();
}

void CuePointTagger::saveTraktorDB() {
    HVXTag::saveTraktorDBWithCompletionBlock(
        [self = std::weak_ptr<CuePointTagger*>(m_self)](bool success, const HVXError& error) {
            const auto alive = self.lock();
            if (!alive || (success && error.isNull())) return;
            CuePointTagger& tagger = **alive;
            if (!tagger.m_delegate ||
                !tagger.m_delegate->alertUserOfFailureDueToExternalAppRunningDuringCuePointsExport(
                    error)) {
                return;
            }
            // The delegate's true answer means retry. The retry is queued, not called from inside
            // this handler, and checks the weak pointer again because the tagger may be gone by
            // then.
            HVXDispatchQueue::mainAsync([self] {
                if (const auto retrying = self.lock()) (**retrying).saveTraktorDB();
            });
        });
}
