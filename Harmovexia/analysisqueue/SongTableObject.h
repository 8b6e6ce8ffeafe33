#pragma once
/*
 * SongTableObject: the object a row of the song tables shows, a library song or a row of the
 * analysis queue (whose song may not exist yet). Models hand it to the cells under
 * SongTableObjectRole; the cells read their song, key, file and rating from it at every draw.
 *
 * A song deleted from its store counts as no song, so its cells draw empty and take no clicks.
 * Main thread only.
 */
#include <QMetaType>
#include <QUrl>
#include <memory>

class HVXAnalysisFile;
class HVXDataSong;
class QModelIndex;

struct SongTableObject {
    std::shared_ptr<HVXDataSong> song;
    std::shared_ptr<HVXAnalysisFile> file;

    bool isEmpty() const { return !song && !file; }
};
Q_DECLARE_METATYPE(SongTableObject)

inline constexpr int SongTableObjectRole = Qt::UserRole + 0x4800;
// bool: the row's file is not where it was recorded (or no file was ever recorded).
inline constexpr int SongTableFileMissingRole = Qt::UserRole + 0x4801;

SongTableObject SongTableObjectAt(const QModelIndex& index);

// The song the row shows: the library song, or the queue row's song; null when it has none or
// it was deleted.
std::shared_ptr<HVXDataSong> SongTableShownSong(const SongTableObject& object);

// A song's file for frequent display: the path its bookmark recorded, never resolved. Empty for
// a song without a recorded path.
QUrl SongTableSongFileURL(const HVXDataSong& song);

// rowFileURL: the library song's file, else the queue row's (SongTableQueueRowPath); empty when
// neither.
QUrl SongTableRowFileURL(const SongTableObject& object);
// Where a queue row's file is, or was when it cannot be found any more: the path to show and name.
QString SongTableQueueRowPath(HVXAnalysisFile& row);
// Whether nothing is at the row's file URL; NO for an empty object.
bool SongTableRowFileIsMissing(const SongTableObject& object);
