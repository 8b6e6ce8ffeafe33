#pragma once
/*
 * HVXArtworkSong: what songs and analysis queue rows share of the artwork protocol (their own
 * operations live with them: HVXDataSong+Tags.h, HVXAnalysisFile.h).
 */
#include <QImage>
#include <QString>
#include <optional>

namespace HVXArtworkSong {

// The first picture of the file's tag, opened read-only; null when the file has none, or it does
// not decode (or would exceed the image reader's allocation limit). Slow: off the main thread.
QImage firstPictureOfFile(const QString& path);
// The same, read once; nothing when the file's tag cannot carry pictures at all (WAV) or does not
// open, so that no artwork is offered for it.
std::optional<QImage> artworkOfFile(const QString& path);

}  // namespace HVXArtworkSong
