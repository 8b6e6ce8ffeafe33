#pragma once
/*
 * Copies every tag of one audio file into another of the same kind (and MP4 into MP3). The source
 * is never written; the destination is written once, by its final save, as an atomic replacement.
 *
 * ID3v2 frames move into the destination's tag beside its own frames, except the genre, which is
 * set through the tag's genre, and the "iTunNORM" comments and "Serato Autotags" objects, which
 * are dropped. The WAV copy also gives the destination the source's first LIST chunk; when that is
 * an INFO list its fields replace the destination's INFO fields, which TagLib's save writes back
 * in place of any INFO list set as raw bytes. Each answers the outcome of the save, true when there
 * was nothing to copy and the destination was left alone, and false (with one log line) when a file
 * is not valid or lacks a tag it needs; an empty path answers false unlogged.
 */
#include <QString>

bool HVXCopyTagID3(const QString& sourcePath, const QString& destinationPath);
bool HVXCopyTagMP4(const QString& sourcePath, const QString& destinationPath);
bool HVXCopyTagMP42ID3(const QString& sourcePath, const QString& destinationPath);
bool HVXCopyTagWAV(const QString& sourcePath, const QString& destinationPath);
bool HVXCopyTagAIFF(const QString& sourcePath, const QString& destinationPath);
bool HVXCopyTagFLAC(const QString& sourcePath, const QString& destinationPath);
