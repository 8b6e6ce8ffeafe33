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
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>

inline const QString HVXSongRowTagsDidLoadNotification =
    QStringLiteral("HVXSongRowTagsDidLoadNotification");

QVariant HVXSongRowValue(const QObject& row, const QString& keyPath);

// Asks for the snapshots of the rows' songs that were not asked for yet, as reading one of their
// tag fields would: a few thousand rows at a main-loop turn, so that a search over a large list
// asks for them all without waiting.
void HVXSongRowAskForSnapshots(QList<std::shared_ptr<QObject>> rows);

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
