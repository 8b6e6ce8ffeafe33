#pragma once
/*
 * The browser's drag types and the row lists they carry. A row list is a property-list array of
 * row numbers, ascending as written. Files travel as file URLs (the platform's file-name type).
 */
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

class QDropEvent;
class QMimeData;
class QObject;

inline const QString HVXSongDragType = QStringLiteral("HVXSongDragType");
inline const QString HVXCollectionDragType = QStringLiteral("HVXCollectionDragType");

void HVXWriteRowIndexes(QMimeData& data, const QString& type, const QList<int>& rows);
// The value of a property list dragged or pasted from any program; invalid when it is not read,
// with a log line saying why when its shape refused it (HVXPropertyListValue).
QVariant HVXPastedPropertyList(const QByteArray& list);
// The local files among the dragged URLs (web links and the like left out).
QList<QUrl> HVXLocalFileURLs(const QMimeData& data);

// The rows under type; rows that are not whole numbers of int range are skipped.
QList<int> HVXRowIndexes(const QMimeData& data, const QString& type);

// The object a drag of this process started from (the platform's answer), or, while Qt has no
// drag under way, the stand-in last named (a drag event made without one). Null for other
// programs.
QObject* HVXDragSourceOf(const QDropEvent& event);
// Names the stand-in; answers the one named before.
QObject* HVXSetDragSourceStandIn(QObject* source);
