#pragma once
/*
 * HVXSongsTableArtworkCellView: the artwork column's cell: the row's artwork strip (kept on the
 * song or the queue row), centred in the cell at its own size; nothing until it has loaded.
 */
#include "Harmovexia/library/views/SongTableCellView.h"

class HVXSongsTableArtworkCellView : public SongTableCellView {
public:
    // The strip of the row's song, or of the queue row.
    QImage croppedAlbumArtwork() const;

protected:
    void drawInterior(QPainter& painter, const QRectF& frame,
                      const HVXCellState& state) const override;
};
