#pragma once
/*
 * HVXAudioFileBitrate: the bit rate of an opened audio file in bits per second, 0 when it cannot
 * be told. A FLAC file's is its size in bits over its duration, rounded (halves away from zero);
 * any other file's is the reader's own. The caller opens and disposes of the handle.
 */
#include <QString>
#include <cstdint>

#include "audiofile/HVXAudioFile.h"

uint64_t HVXAudioFileBitrate(const HVXAudioFile* file, const QString& path);
