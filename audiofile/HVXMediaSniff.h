#pragma once
/*
 * HVXMediaSniff: which of the program's audio formats a file holds, from its first bytes. Songs
 * are often named as another format than they hold (an M4A named .mp3, an MP3 named .wav), so the
 * name alone would pick the wrong demuxer. Only the program's own formats are told apart: past any
 * ID3v2 tags, the signature of a FLAC stream, a RIFF WAVE, an AIFF FORM or an MP4 box, else MPEG
 * audio frames that follow one another. Nothing else a file could be is looked for, so no other
 * demuxer is ever chosen by its bytes.
 */
#include <stdint.h>

#include "audiofile/HVXAudioFileAPI.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum HVXMediaFormat {
    kHVXMediaFormatNone = 0,
    kHVXMediaFormatMP3,
    kHVXMediaFormatMP4,
    kHVXMediaFormatFLAC,
    kHVXMediaFormatWAV,
    kHVXMediaFormatAIFF,
} HVXMediaFormat;

// The format the first size bytes of the file open at descriptor show (read with pread), or
// kHVXMediaFormatNone when they show none of the program's.
HVX_AUDIOFILE_API HVXMediaFormat HVXMediaSniffFormat(int descriptor, int64_t size);

#ifdef __cplusplus
}
#endif
