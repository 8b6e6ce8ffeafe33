#pragma once
/*
 * TagItemBitrate: the audio bit rate of a file, measured by opening it through the audio-file
 * layer (slow: never on the main thread). Stems files need no special case: the layer reads the
 * file itself.
 */
#include <QString>
#include <functional>

namespace TagItemBitrate {

// Bits per second; 0, with a log line, when the file cannot be opened or told.
qint64 bitrateOfFile(const QString& path);
// Measures on a narrow background pool, then calls done on the main thread, which takes the
// results a few milliseconds' worth per turn.
void computeLater(const QString& path, std::function<void(qint64 bitrate)> done);

}  // namespace TagItemBitrate
