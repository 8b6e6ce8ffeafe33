#pragma once
/*
 * CuePointTagger: re-exports the cue points of the song the editor shows after each change of
 * them (a cue point added or removed, a time or a name changed, also by undo), into the file's
 * tags and the DJ collections, then has the Traktor collection written at once. Rekordbox is
 * always left out of these exports; its setting is never touched.
 *
 * - startUpdates()/endUpdates() nest; changes inside a batch export nothing, and the outermost
 *   endUpdates() exports once, also when nothing changed. An endUpdates() without a batch is
 *   ignored.
 * - registerBatchEdge() lets an undo group (a drag) export once when undone or redone.
 * - Setting a song exports nothing; no song, or a song deleted from the store, exports nothing.
 * - A failed export is logged ("Unable to export cue points in exportCuePointsIfNeeded(): ...")
 *   and the collection is not written. A failed collection write asks the application delegate,
 *   whose YES writes again on the main queue, until success or NO.
 * Main thread only.
 */
#include <memory>
#include <vector>

class HVXAnalysisApplicationDelegate;
class HVXDataSong;
class HVXUndoManager;
class Observe;

class CuePointTagger {
public:
    CuePointTagger();
    ~CuePointTagger();
    CuePointTagger(const CuePointTagger&) = delete;
    CuePointTagger& operator=(const CuePointTagger&) = delete;

    const std::shared_ptr<HVXDataSong>& song() const { return m_song; }
    void setSong(std::shared_ptr<HVXDataSong> song);

    void startUpdates() { ++m_ignoreLevel; }
    void endUpdates();
    int ignoreLevel() const { return m_ignoreLevel; }

    void setApplicationDelegate(std::shared_ptr<HVXAnalysisApplicationDelegate> delegate);

    // Makes undoing and redoing a group of many changes export once: register with opensBatch
    // false as the group's first action and with true as its last. Each action opens or closes
    // a batch when run and registers its opposite for the way back.
    void registerBatchEdge(HVXUndoManager& undoManager, bool opensBatch);

private:
    void observeCuePoints();
    void exportCuePointsIfNeeded();
    void saveTraktorDB();

    std::shared_ptr<HVXDataSong> m_song;
    int m_ignoreLevel = 0;
    std::unique_ptr<Observe> m_sortedCuePointsObservation;
    std::vector<std::unique_ptr<Observe>> m_cuePointObservations;
    std::shared_ptr<HVXAnalysisApplicationDelegate> m_delegate;
    // Completions of Traktor saves outlive the tagger; they hold this weakly.
    std::shared_ptr<CuePointTagger*> m_self;
};
