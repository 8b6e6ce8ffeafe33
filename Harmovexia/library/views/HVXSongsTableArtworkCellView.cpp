/*
 * Paints a row's artwork strip centred in its cell, taking the strip from the shown song first and
 * from the queue row's file second.
 */
#include "HVXSongsTableArtworkCellView.h"

#include <QPainter>

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "store/HVXDataSong.h"

QImage HVXSongsTableArtworkCellView::croppedAlbumArtwork() const {
    const SongTableObject& row = objectValue();
    if (const auto song = SongTableShownSong(row)) {
        const QImage strip = HVXDataSongTags::croppedAlbumArtwork(*song);
        // A null strip from the song is returned only when the row has no file; otherwise the
        // file's own strip is tried.
        if (!strip.isNull() || !row.file) return strip;
    }
    return row.file ? row.file->croppedAlbumArtwork() : QImage();
}

void HVXSongsTableArtworkCellView::drawInterior(QPainter& painter, const QRectF& frame,
                                                const HVXCellState&) const {
    const QImage strip = croppedAlbumArtwork();
    if (strip.isNull()) return;
    QRectF target(QPointF(), strip.deviceIndependentSize());
    target.moveCenter(frame.center());
    painter.drawImage(target, strip);
}
