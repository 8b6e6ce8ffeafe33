#pragma once
/*
 * The objects of the song list as the song commands and the information panel see them: a
 * library song, or an analysis-queue row whose song may not exist yet. Main thread only.
 */
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class HVXDataSong;

using HVXSongTableItem = std::shared_ptr<QObject>;
using HVXSongList = QList<std::shared_ptr<HVXDataSong>>;

// Whether the item is a song or a queue row at all.
bool HVXIsSongTableItem(const HVXSongTableItem& item);
// The songs the items stand for: the items as they are when the first is a song, else the songs
// of the rows that have one, in order.
HVXSongList HVXTargetSongs(const QList<HVXSongTableItem>& items);
// The item's file path; empty without one.
QString HVXPathOfItem(const HVXSongTableItem& item);
// The item's name for messages.
QString HVXNameOfItem(const HVXSongTableItem& item);
