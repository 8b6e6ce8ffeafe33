#pragma once
/*
 * What the browser's lists read of a row by key path: a song's stored attributes and display
 * values (displayedKey, isTooQuiet, isTooLoud), a queue row's properties, and for both the tag
 * snapshot's fields through "tagItem." (grouping, genre, album, year...).
 *
 * Until a song's snapshot is loaded, the field the store keeps with the song (its attribute of the
 * same name: grouping, genre, album, year...) stands in, or nil, and nothing waits for its file:
 * the main thread reads the song's bookmark and store copy, and the tag queue finds its file,
 * makes its item and loads it (at most 64 songs' at once, so that their arrivals never pile up in
 * one main-loop turn). HVXSongRowTagsDidLoadNotification follows on the main thread with the
 * song as its object, so that lists filtering by these fields re-arrange, unless the snapshot is
 * the store's copy the song held when asked: its fields stood in for it meanwhile. Main thread.
 */
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

inline const QString HVXSongRowTagsDidLoadNotification =
    QStringLiteral("HVXSongRowTagsDidLoadNotification");

QVariant HVXSongRowValue(const QObject& row, const QString& keyPath);
// The value a row sorts by: as HVXSongRowValue, except that a song's tag field is always the
// store's copy ("firstComment" its "comment"), so that an order by a tag column reads no file and
// holds however the snapshots arrive.
QVariant HVXSongRowSortValue(const QObject& row, const QString& keyPath);

// A list's rows whose snapshots it wants, one at each call in the order they are wanted; null once
// it has handed out every row.
using HVXSongRowFeed = std::function<std::shared_ptr<QObject>()>;

// Asks for the snapshots of the songs the feed hands out that were not asked for yet, as reading
// one of their tag fields would. Rows are taken only as the tag queue has room for their loads, so
// nothing waits to be asked for but the feed's place in its list. Replaces the owner's earlier
// feed; a feed is let go once it hands out null, or when its owner stops asking (at the latest
// as it goes).
void HVXSongRowAskForSnapshots(const QObject& owner, HVXSongRowFeed feed);
void HVXSongRowStopAskingForSnapshots(const QObject& owner);
// Whether a snapshot asked for is still loading or waits to be asked for: until it has arrived,
// its load may still copy the file's tags into its song.
bool HVXSongRowSnapshotsLoading();

// While one is open (around one arrangement of a list), each song's snapshot is looked up once
// however many of its fields are read in a row: nothing may change snapshots meanwhile. A pass
// that reads ahead of need asks for no snapshot: the store's copy stands in where none is loaded.
class HVXSongRowValuesPass {
public:
    enum class SnapshotLoads { Asked, NotAsked };
    explicit HVXSongRowValuesPass(SnapshotLoads loads = SnapshotLoads::Asked);
    ~HVXSongRowValuesPass();
    HVXSongRowValuesPass(const HVXSongRowValuesPass&) = delete;
    HVXSongRowValuesPass& operator=(const HVXSongRowValuesPass&) = delete;

private:
    bool m_outerAsksLoads;
};
