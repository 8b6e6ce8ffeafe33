#include "RegionSelectablePathTableCellView.h"

#include "Harmovexia/library/SongPathTableCellView.h"
#include "Harmovexia/tageditor/HVXDataSong+Tags.h"
#include "Harmovexia/tageditor/TagEditingFile.h"

QUrl RegionSelectablePathTableCellView::displayedFileURL() const {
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
