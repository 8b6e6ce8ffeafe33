/*
 * Reads the song object out of a model index and works out which song or file URL stands behind
 * it. A deleted song counts as none.
 */
#include "SongTableObject.h"

#include <QModelIndex>

#include "Harmovexia/shell/HVXAnalysisFile.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "store/HVXDataSong.h"

namespace {

bool isLive(const std::shared_ptr<HVXDataSong>& song) { return song && !song->isDeleted(); }

}  // namespace

SongTableObject SongTableObjectAt(const QModelIndex& index) {
    return index.data(SongTableObjectRole).value<SongTableObject>();
}

std::shared_ptr<HVXDataSong> SongTableShownSong(const SongTableObject& object) {
    // A deleted song ends the search here; the file is not tried in its place.
    if (object.song) return isLive(object.song) ? object.song : nullptr;
    if (object.file && isLive(object.file->song())) return object.file->song();
    return nullptr;
}

QUrl SongTableSongFileURL(const HVXDataSong& song) {
    const QString path = HVXFileBookmark::recordedPath(song.bookmarkData());
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

// Unlike SongTableShownSong(), a queue file is asked directly, without checking whether it has a
// live song.
QUrl SongTableRowFileURL(const SongTableObject& object) {
    if (object.song) return isLive(object.song) ? SongTableSongFileURL(*object.song) : QUrl();
    if (object.file) return object.file->fasterFileURL();
    return {};
}
