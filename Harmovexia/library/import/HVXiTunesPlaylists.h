#pragma once
/*
 * HVXiTunesPlaylists: the rules of the playlist import, free of widgets.
 * - importable(): the library's playlists worth importing, in library order: of no
 *   distinguished kind, not the master list, visible, and holding at least one song.
 * - rowsForDoubleClick(): a double click on a selected row chooses the whole selection; on any
 *   other row that row alone; outside the rows nothing.
 */
#include <QList>

#include "platform/musiclibrary/ITLibrary.h"

class HVXiTunesPlaylists {
public:
    static QList<ITLibPlaylistPtr> importable(const ITLibrary& library);
    // Rows in ascending order; selectedRows may come in any order.
    static QList<int> rowsForDoubleClick(int clickedRow, QList<int> selectedRows, int rowCount);
};
