#pragma once
/*
 * HVXArtworkSong: what songs and analysis queue rows share of the artwork protocol (their own
 * operations live with them: HVXDataSong+Tags.h, HVXAnalysisFile.h).
 */
#include <QImage>
#include <QString>
#include <optional>

namespace HVXArtworkSong {

// The first picture of the file's tag, opened read-only; nothing when the file's tag cannot carry
// pictures at all (WAV) or does not open, so that no artwork is offered for it; null when the file
// has none, or it does not decode. Slow: off the main thread.
std::optional<QImage> artworkOfFile(const QString& path);
// The same for what a song has: a null image when the file has none or its format carries none;
// nothing when its tag or its picture could not be read, so that what it has stays unknown.
std::optional<QImage> pictureOfFileIfRead(const QString& path);

}  // namespace HVXArtworkSong
