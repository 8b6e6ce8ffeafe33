#pragma once
/*
 * What the browser's lists read of a row by key path: a song's stored attributes and display
 * values (displayedKey, isTooQuiet, isTooLoud), a queue row's properties, and for both the tag
 * snapshot's fields through "tagItem." (grouping, genre, album, year...). A song without its
 * snapshot yet reads nil there; the snapshot is asked for and arrives later. Main thread.
 */
#include <QObject>
#include <QString>
#include <QVariant>

QVariant HVXSongRowValue(const QObject& row, const QString& keyPath);
