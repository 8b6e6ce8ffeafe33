#pragma once
/*
 * Song rows dragged out of the song table onto the editor. A drag of the table carries the
 * dragged row numbers under HVXSongDragType and the rows' songs under HVXDataSongPasteboardType
 * (object-identifier URIs), both property-list arrays, in the same order.
 *
 * HVXSongRowDragSource is what the editor asks of the table the drag came from: how many rows it
 * has, the song a row shows (none for a queued file without one), and to play a row, which
 * loads it into the editor.
 */
#include <memory>

#include "Harmovexia/pasteboard/HVXBrowserPasteboard.h"

class HVXDataSong;

class HVXSongRowDragSource {
public:
    virtual ~HVXSongRowDragSource() = default;
    virtual int numberOfRows() const = 0;
    virtual std::shared_ptr<HVXDataSong> songAtRow(int row) const = 0;
    virtual void playItemAtRow(int row) = 0;
};
