#pragma once
/*
 * The drag image of table rows: the rows as the view shows them (those on screen, as one band
 * from the first to the last), framed by a 1-point grey line. Null when none is on screen.
 * Main thread only.
 */
#include <QList>
#include <QPixmap>

class QTableView;

QPixmap HVXRowDragImage(QTableView& view, const QList<int>& rows);
