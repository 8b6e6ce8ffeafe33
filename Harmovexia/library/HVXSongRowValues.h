#pragma once
/*
 * What the browser's lists read of a row by key path: a song's stored attributes and display
 * values (displayedKey, isTooQuiet, isTooLoud), a queue row's properties, and for both the tag
 * snapshot's fields through "tagItem." (grouping, genre, album, year...).
 *
 * Until a song's snapshot is loaded, the field the store keeps with the song (its attribute of the
 * same name: grouping, genre, album, year...) stands in, or nil, and nothing waits for its file:
 * the snapshot loads on the tag queue (at most 32 songs' at once, so that their main-thread hops
 * never pile up in one turn), and HVXSongRowTagsDidLoadNotification follows on the main thread
 * with the song as its object, so that lists filtering by these fields re-arrange. Main thread.
 */
#include <QObject>
#include <QString>
#include <QVariant>

inline const QString HVXSongRowTagsDidLoadNotification =
    QStringLiteral("HVXSongRowTagsDidLoadNotification");

QVariant HVXSongRowValue(const QObject& row, const QString& keyPath);

// While one is open (around one arrangement of a list), each song's snapshot is looked up once
// however many of its fields are read in a row: nothing may change snapshots meanwhile.
class HVXSongRowValuesPass {
public:
    HVXSongRowValuesPass();
    ~HVXSongRowValuesPass();
    HVXSongRowValuesPass(const HVXSongRowValuesPass&) = delete;
    HVXSongRowValuesPass& operator=(const HVXSongRowValuesPass&) = delete;
};
