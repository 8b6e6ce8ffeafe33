/*
 * Decides which of a library's playlists can be imported and which table rows a double click
 * stands for. Both functions are static and keep no state.
 */
#include "HVXiTunesPlaylists.h"

#include <algorithm>

QList<ITLibPlaylistPtr> HVXiTunesPlaylists::importable(const ITLibrary& library) {
    QList<ITLibPlaylistPtr> playlists;
    for (const ITLibPlaylistPtr& playlist : library.allPlaylists()) {
        if (playlist->distinguishedKind() != 0 || playlist->isMaster() || !playlist->isVisible())
            continue;
        const auto& items = playlist->items();
        // any_of is false for an empty range, so a playlist without items drops out here too.
        if (std::any_of(items.begin(), items.end(), [](const ITLibMediaItemPtr& item) {
                return item->mediaKind() == ITLibMediaItemMediaKindSong;
            }))
            playlists.append(playlist);
    }
    return playlists;
}

QList<int> HVXiTunesPlaylists::rowsForDoubleClick(int clickedRow, QList<int> selectedRows,
                                                  int rowCount) {
    if (clickedRow < 0 || clickedRow >= rowCount) return {};
    if (!selectedRows.contains(clickedRow)) return {clickedRow};
    // With rows 4 and 1 selected, a double click on 4 gives {1, 4}, and one on the unselected 2
    // gives {2}.
    std::sort(selectedRows.begin(), selectedRows.end());
    return selectedRows;
}
