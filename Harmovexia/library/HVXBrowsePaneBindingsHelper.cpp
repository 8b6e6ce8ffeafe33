/*
 * Turns the rows of the songs controller into four counters and the texts built from the row
 * count. A re-arrangement triggers a full recount over all rows, while a single inserted row is
 * only added to the existing totals, which avoids walking a long list again. That shortcut relies
 * on the totals being right for the rows before the insertion, so the recount made when a
 * controller is set has to come first.
 */
#include "HVXBrowsePaneBindingsHelper.h"

#include <typeinfo>

#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "store/HVXDataSong.h"

HVXBrowsePaneBindingsHelper::HVXBrowsePaneBindingsHelper(QObject* parent) : QObject(parent) {}

void HVXBrowsePaneBindingsHelper::setSongsCount(quint64 count) {
    m_songsCount = count;
    emit songsCountChanged();
}

void HVXBrowsePaneBindingsHelper::setQuietCount(quint64 count) {
    m_quietCount = count;
    emit quietCountChanged();
}

void HVXBrowsePaneBindingsHelper::setLoudCount(quint64 count) {
    m_loudCount = count;
    emit loudCountChanged();
}

void HVXBrowsePaneBindingsHelper::setClipCount(quint64 count) {
    m_clipCount = count;
    emit clipCountChanged();
}

QString HVXBrowsePaneBindingsHelper::songsCountString() const {
    // Keeps an unknown count apart from a real zero, which would read "No songs" while songs are
    // still being read.
    if (!m_songsCountKnown) return {};
    if (m_songsCount == 0) return tr("No songs");
    if (m_songsCount == 1) return tr("1 song");
    return tr("%1 songs").arg(m_songsCount);
}

QString HVXBrowsePaneBindingsHelper::trackCountString() const {
    if (!m_songsCountKnown) return {};
    // Upper case is applied after translation, so translators see the text in its normal form.
    if (m_songsCount == 0) return tr("No Tracks").toUpper();
    if (m_songsCount == 1) return tr("1 track").toUpper();
    return tr("%1 tracks").arg(m_songsCount).toUpper();
}

void HVXBrowsePaneBindingsHelper::setCollectionsController(HVXArrayController* controller) {
    m_collectionsController = controller;
}

void HVXBrowsePaneBindingsHelper::setSongsController(HVXArrayController* controller) {
    // Setting the same controller again neither connects twice nor recounts.
    if (controller == m_songsController) return;
    // Only the two stored connections are dropped, so the old controller can no longer change the
    // counters.
    disconnect(m_songsObservation);
    disconnect(m_rowInsertions);
    m_songsController = controller;
    // Without a controller the counters keep their last values.
    if (!controller) return;
    m_songsObservation = connect(controller, &HVXArrayController::arrangedObjectsChanged, this,
                                 &HVXBrowsePaneBindingsHelper::recount);
    m_rowInsertions = connect(controller, &HVXArrayController::arrangedObjectInserted, this,
                              &HVXBrowsePaneBindingsHelper::countInsertedRow);
    recount();
}

HVXBrowsePaneBindingsHelper::Counts HVXBrowsePaneBindingsHelper::countsOf(
    const HVXArrayController::Object& row) {
    // Queue rows count nothing. The exact class test reads only the row's first bytes, and the
    // song's loudness is one small block, so a row costs little more than its memory read.
    if (typeid(*row) != typeid(HVXDataSong)) return {};
    // The exact type was just checked, so the static cast is valid; an object of a derived class
    // has already returned zeros.
    const HVXDataSong::Loudness& loudness = static_cast<const HVXDataSong&>(*row).loudness();
    // The two tests give true or false, which become 1 or 0. A negative peak count is raised to 0
    // first, since converting it to an unsigned number would give a huge total.
    return {HVXDataSongTags::isTooQuiet(loudness.volume),
            HVXDataSongTags::isTooLoud(loudness.volume),
            quint64(std::max(loudness.clippedPeakCount, 0))};
}

void HVXBrowsePaneBindingsHelper::recount() {
    const auto& rows = m_songsController->arrangedObjects();
    const auto* songs = qobject_cast<const HVXSongsArrayController*>(m_songsController.data());
    // Only a songs array controller can be busy reading; with another kind of controller the count
    // is always known.
    const bool known = !songs || !songs->readsShownSongs();
    // A change of the known state needs the signal even when the row count is the same, because
    // the texts switch between empty and filled.
    if (quint64(rows.size()) != m_songsCount || known != m_songsCountKnown) {
        // Must be set before setSongsCount, whose signal makes listeners read the texts that
        // depend on it.
        m_songsCountKnown = known;
        setSongsCount(rows.size());
    }
    // Sums are gathered locally and set once at the end, so listeners never see a partial total.
    Counts total;
    for (const auto& row : rows) {
        const Counts counts = countsOf(row);
        total.quiet += counts.quiet;
        total.loud += counts.loud;
        total.clips += counts.clips;
    }
    setQuietCount(total.quiet);
    setLoudCount(total.loud);
    setClipCount(total.clips);
}

void HVXBrowsePaneBindingsHelper::countInsertedRow(int row) {
    setSongsCount(m_songsController->arrangedObjects().size());
    const Counts counts = countsOf(m_songsController->arrangedObjects()[row]);
    // A zero adds nothing, so the setter and its signal are skipped. A row with 3 clipped peaks
    // raises a total of 10 to 13.
    if (counts.quiet) setQuietCount(m_quietCount + counts.quiet);
    if (counts.loud) setLoudCount(m_loudCount + counts.loud);
    if (counts.clips) setClipCount(m_clipCount + counts.clips);
}
