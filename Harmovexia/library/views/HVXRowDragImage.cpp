/*
 * Unites the rectangles of the usable rows, clips the band to the viewport and grabs it as a
 * picture.
 */
#include "HVXRowDragImage.h"

#include <QPainter>
#include <QTableView>

QPixmap HVXRowDragImage(QTableView& view, const QList<int>& rows) {
    QRect band;
    for (const int row : rows) {
        if (row < 0 || row >= view.model()->rowCount() || view.isRowHidden(row)) continue;
        band |=
            QRect(0, view.rowViewportPosition(row), view.viewport()->width(), view.rowHeight(row));
    }
    band &= view.viewport()->rect();
    if (band.isEmpty()) return {};
    QPixmap image = view.viewport()->grab(band);
    QPainter painter(&image);
    // The platform's grey, half white.
    painter.setPen(QColor(Qt::darkGray));
    // A one-pixel outline reaches one pixel past its rectangle, so a 100 by 20 band needs 99 by
    // 19.
    painter.drawRect(QRect(QPoint(), band.size()).adjusted(0, 0, -1, -1));
    return image;
}
