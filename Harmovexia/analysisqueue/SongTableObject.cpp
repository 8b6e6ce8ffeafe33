/*
 * Resolves what a song-table row shows into a song, a file URL and a missing-file answer. A
 * library song takes precedence over a queue row, and a deleted library song ends the lookup
 * instead of falling back to the queue row. The missing check asks the URL lookup, so both judge
 * the same path.
 */
#include "SongTableObject.h"

#include <QModelIndex>

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFilePath.h"
#include "store/HVXDataSong.h"

namespace {

bool isLive(const std::shared_ptr<HVXDataSong>& song) { return song && !song->isDeleted(); }

}  // namespace

SongTableObject SongTableObjectAt(const QModelIndex& index) {
    // An index without such data gives an empty object, value() returning a default-constructed
    // one.
    return index.data(SongTableObjectRole).value<SongTableObject>();
}

std::shared_ptr<HVXDataSong> SongTableShownSong(const SongTableObject& object) {
    if (object.song) return isLive(object.song) ? object.song : nullptr;
    if (object.file && isLive(object.file->song())) return object.file->song();
    return nullptr;
}

QUrl SongTableSongFileURL(const HVXDataSong& song) {
    const QString path = song.recordedPath();
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QUrl SongTableRowFileURL(const SongTableObject& object) {
    if (object.song) return isLive(object.song) ? SongTableSongFileURL(*object.song) : QUrl();
    if (!object.file) return {};
    const QString path = SongTableQueueRowPath(*object.file);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QString SongTableQueueRowPath(HVXAnalysisFile& row) {
    const QUrl url = row.fasterFileURL();
    return url.isEmpty() ? HVXFileBookmark::recordedPath(row.bookmarkData()) : url.toLocalFile();
}

bool SongTableRowFileIsMissing(const SongTableObject& object) {
    // Without this test the empty URL would make an empty object count as missing.
    if (!SongTableShownSong(object) && !object.file) return false;
    const QUrl url = SongTableRowFileURL(object);
    return url.isEmpty() || !HVXFilePath::exists(url.toLocalFile());
}
