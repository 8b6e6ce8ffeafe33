/*
 * Serves the path column: the row's song gives one file URL, which feeds both the tip and the
 * reveal, while the painted text comes from the cell's text field.
 */
#include "RegionSelectablePathTableCellView.h"

#include <QFontMetricsF>

#include "Harmovexia/library/views/SongPathTableCellView.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/tageditor/TagEditingFile.h"

QUrl RegionSelectablePathTableCellView::displayedFileURL() const {
    // A row without a file and a file without a song end alike, in an empty URL that description
    // and revealFile pass on unchanged.
    const std::shared_ptr<HVXDataSong> song = file() ? file()->dataSong() : nullptr;
    return song ? HVXDataSongTags::fasterFileURL(*song) : QUrl();
}

QString RegionSelectablePathTableCellView::description() const {
    return SongPathTableCellView::toolTip(displayedFileURL());
}

void RegionSelectablePathTableCellView::revealFile() {
    SongPathTableCellView::revealFile(displayedFileURL());
}

bool RegionSelectablePathTableCellView::hasControlAt(const QPointF& point,
                                                     const QRectF& frame) const {
    return frame.contains(point);
}

void RegionSelectablePathTableCellView::drawInterior(QPainter& painter, const QRectF& frame,
                                                     const HVXCellState& state) const {
    const QRectF rect = textRect(frame);
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const QString path = textField().attributedStringValue().text;
    // Shortened here, before drawString, to control which end is lost; the width is measured in
    // the same font() the cell uses.
    drawString(painter, rect, alignment(), textColor(state.highlighted),
               QFontMetricsF(font()).elidedText(path, Qt::ElideLeft, rect.width()));
}
