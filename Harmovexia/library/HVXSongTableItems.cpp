/*
 * Sorts out by dynamic cast whether a list item is a library song or a queue row, and answers for
 * either. A null item or an object of another class fails both casts and yields false, an empty
 * string or no song.
 */
#include "HVXSongTableItems.h"

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "store/HVXDataSong.h"

bool HVXIsSongTableItem(const HVXSongTableItem& item) {
    return std::dynamic_pointer_cast<HVXDataSong>(item) ||
           std::dynamic_pointer_cast<HVXAnalysisFile>(item);
}

HVXSongList HVXTargetSongs(const QList<HVXSongTableItem>& items) {
    HVXSongList songs;
    if (items.isEmpty()) return songs;
    // The first item decides for the whole list: after a song, queue rows are skipped, and after
    // anything else, songs are skipped. A row whose song does not exist yet adds nothing, so the
    // result can be shorter than the items.
    const bool songsAsTheyAre = bool(std::dynamic_pointer_cast<HVXDataSong>(items.first()));
    for (const HVXSongTableItem& item : items) {
        if (songsAsTheyAre) {
            if (auto song = std::dynamic_pointer_cast<HVXDataSong>(item)) songs.append(song);
        } else if (auto row = std::dynamic_pointer_cast<HVXAnalysisFile>(item);
                   row && row->song()) {
            songs.append(row->song());
        }
    }
    return songs;
}

QString HVXPathOfItem(const HVXSongTableItem& item) {
    if (auto song = std::dynamic_pointer_cast<HVXDataSong>(item)) return song->path();
    if (auto row = std::dynamic_pointer_cast<HVXAnalysisFile>(item)) return row->path();
    return {};
}

QString HVXNameOfItem(const HVXSongTableItem& item) {
    if (auto song = std::dynamic_pointer_cast<HVXDataSong>(item))
        return HVXDataSongTags::listedName(*song);
    if (auto row = std::dynamic_pointer_cast<HVXAnalysisFile>(item)) return row->name();
    return {};
}
