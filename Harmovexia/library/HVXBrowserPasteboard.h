#pragma once
/*
 * The browser's drag types and the row lists they carry. A row list is a property-list array of
 * row numbers, ascending as written. Files travel as file URLs (the platform's file-name type).
 */
#include <QList>
#include <QString>

class QMimeData;

inline const QString HVXSongDragType = QStringLiteral("HVXSongDragType");
inline const QString HVXCollectionDragType = QStringLiteral("HVXCollectionDragType");

void HVXWriteRowIndexes(QMimeData& data, const QString& type, const QList<int>& rows);
// The rows under type; rows that are not whole numbers of int range are skipped.
QList<int> HVXRowIndexes(const QMimeData& data, const QString& type);
