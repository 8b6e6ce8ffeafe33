#pragma once
/*
 * TagItemBitrate: the audio bit rate of a file, measured by opening it through the audio-file
 * layer (slow: never on the main thread). Stems files need no special case: the layer reads the
 * file itself.
 */
#include <QString>
#include <functional>

class HVXDataSong;

namespace TagItemBitrate {

// Bits per second; 0, with a log line, when the file cannot be opened or told.
qint64 bitrateOfFile(const QString& path);
// Measures on a narrow background pool, then calls done on the main thread, which takes the
// results a few milliseconds' worth per turn.
void computeLater(const QString& path, std::function<void(qint64 bitrate)> done);
// Measures the song's file as computeLater does, under the song's path as a later block of its
// context reads it, then stores the value into the song there, unless the song is gone or deleted
// by then; a file renamed before its measure comes back is measured again under its new name.
void storeIntoSongLater(HVXDataSong& song);

}  // namespace TagItemBitrate
