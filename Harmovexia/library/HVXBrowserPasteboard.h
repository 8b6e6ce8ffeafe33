#pragma once
/*
 * The browser's drag types and the row lists they carry. A row list is a property-list array of
 * row numbers, ascending as written. Files travel as file URLs (the platform's file-name type).
 */
#include <QList>
#include <QString>
#include <QUrl>

class QDropEvent;
class QMimeData;
class QObject;

inline const QString HVXSongDragType = QStringLiteral("HVXSongDragType");
inline const QString HVXCollectionDragType = QStringLiteral("HVXCollectionDragType");

void HVXWriteRowIndexes(QMimeData& data, const QString& type, const QList<int>& rows);
// The local files among the dragged URLs (web links and the like left out).
QList<QUrl> HVXLocalFileURLs(const QMimeData& data);

// The rows under type; rows that are not whole numbers of int range are skipped.
QList<int> HVXRowIndexes(const QMimeData& data, const QString& type);

// The object a drag of this process started from (the platform's answer), or the stand-in an
// HVXScopedDragSource names while Qt has no drag under way (tests). Null for other programs.
QObject* HVXDragSourceOf(const QDropEvent& event);

class HVXScopedDragSource {
public:
    explicit HVXScopedDragSource(QObject* source);
    ~HVXScopedDragSource();
    HVXScopedDragSource(const HVXScopedDragSource&) = delete;
    HVXScopedDragSource& operator=(const HVXScopedDragSource&) = delete;

private:
    QObject* m_previous;
};
