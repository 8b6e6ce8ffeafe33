#pragma once
/*
 * RegionSelectablePathTableCellView: the cell of the "path" column. description() is the tip the
 * model gives the column, from the row's file (its song's fasterFileURL): "File not found", "File
 * path does not exist", or "CLICK TO REVEAL:\n" and the path. The whole cell is its control: a
 * second click on it as the only selected cell reveals an existing file through the song tables'
 * one reveal (SongPathTableCellView's hook). A path too long for the cell is cut at its start,
 * so that the file's name stays in sight.
 */
#include <QUrl>

#include "RegionSelectableTableCellView.h"
#include "RegionSelectableTableView.h"

class RegionSelectablePathTableCellView : public RegionSelectableTableCellView,
                                          public ControlCellView {
public:
    // None when the row has no song or its song gives no URL.
    QUrl displayedFileURL() const;
    QString description() const;
    // Shows an existing file in the file manager; nothing otherwise.
    void revealFile();

    bool hasControlAt(const QPointF& point, const QRectF& frame) const override;
    void sendAction() override { revealFile(); }

protected:
    void drawInterior(QPainter& painter, const QRectF& frame,
                      const HVXCellState& state) const override;
};
