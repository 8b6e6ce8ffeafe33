#include "HVXBrowsePaneBindingsHelper.h"

#include <typeinfo>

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
    if (m_songsCount == 0) return tr("No songs");
    if (m_songsCount == 1) return tr("1 song");
    return tr("%1 songs").arg(m_songsCount);
}

QString HVXBrowsePaneBindingsHelper::trackCountString() const {
    if (m_songsCount == 0) return tr("No Tracks").toUpper();
    if (m_songsCount == 1) return tr("1 track").toUpper();
    return tr("%1 tracks").arg(m_songsCount).toUpper();
}

void HVXBrowsePaneBindingsHelper::setCollectionsController(HVXArrayController* controller) {
    m_collectionsController = controller;
}

void HVXBrowsePaneBindingsHelper::setSongsController(HVXArrayController* controller) {
    if (controller == m_songsController) return;
    disconnect(m_songsObservation);
    m_songsController = controller;
    if (!controller) return;
    m_songsObservation = connect(controller, &HVXArrayController::arrangedObjectsChanged, this,
                                 &HVXBrowsePaneBindingsHelper::recount);
    recount();
}

void HVXBrowsePaneBindingsHelper::recount() {
    const auto& rows = m_songsController->arrangedObjects();
    if (quint64(rows.size()) != m_songsCount) setSongsCount(rows.size());
    quint64 quiet = 0;
    quint64 loud = 0;
    quint64 clips = 0;
    // Queue rows count nothing. The exact class test reads only the row's first bytes, and the
    // song's loudness is one small block, so a row costs little more than its memory read.
    for (const auto& row : rows) {
        if (typeid(*row) != typeid(HVXDataSong)) continue;
        const HVXDataSong::Loudness& loudness = static_cast<const HVXDataSong&>(*row).loudness();
        quiet += HVXDataSongTags::isTooQuiet(loudness.volume);
        loud += HVXDataSongTags::isTooLoud(loudness.volume);
        clips += quint64(std::max(loudness.clippedPeakCount, 0));
    }
    setQuietCount(quiet);
    setLoudCount(loud);
    setClipCount(clips);
}
