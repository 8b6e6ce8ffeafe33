#pragma once
/*
 * HVXMediaInput: the one way audio files are opened through FFmpeg, as a bounded, local job.
 *
 * - The demuxer is one of the program's formats (MP3, MP4, FLAC, WAV, AIFF): the one the file's
 *   first bytes show (HVXMediaSniff.h), so a song named as another format still opens, else the
 *   one its extension says; a name that says none of them is refused. It is never guessed among
 *   all of FFmpeg's: some of them (playlists, manifests, concatenations) open the URLs a file
 *   names.
 * - The file is read through a reader of our own over its descriptor, which opens nothing else;
 *   any other opening FFmpeg asks for is refused.
 * - Every step (the opening, a packet's read, a seek) must end within kHVXMediaStepSeconds (or the
 *   time the opener is given), or FFmpeg is interrupted.
 * - An MP4 file whose sample tables declare more samples than its bytes can hold is refused before
 *   FFmpeg builds an index of them.
 * Only regular files are opened: a pipe or a device named like a song could block or never end.
 */
#include <libavformat/avformat.h>
#include <stdint.h>

#include "audiofile/HVXAudioFileAPI.h"

#ifdef __cplusplus
extern "C" {
#endif

// Seconds a step may take before FFmpeg is interrupted.
#define kHVXMediaStepSeconds 20

// The refusals of the bounds, as statuses beside FFmpeg's own errors.
#define kHVXMediaUnknownFormat FFERRTAG('H', 'V', 'F', 'm')
#define kHVXMediaNotRegularFile FFERRTAG('H', 'V', 'R', 'g')
#define kHVXMediaTooManySamples FFERRTAG('H', 'V', 'S', 'm')
#define kHVXMediaTimedOut FFERRTAG('H', 'V', 'T', 'm')

typedef struct HVXMediaInput HVXMediaInput;

// Opens the file at path (a demuxer opened, its streams not yet probed: callers that need their
// parameters complete call avformat_find_stream_info within the opening's step). 0, or a negative
// status: a refusal above or FFmpeg's error.
HVX_AUDIOFILE_API int HVXMediaInputOpen(HVXMediaInput** input, const char* path);

// HVXMediaInputOpen with steps of stepMilliseconds instead of kHVXMediaStepSeconds.
HVX_AUDIOFILE_API int HVXMediaInputOpenWithin(HVXMediaInput** input, const char* path,
                                              int stepMilliseconds);

// Opens the first size bytes of the file open at descriptor, read with pread (its position left
// alone), name giving its extension, the demuxer starting at start (FFmpeg's skip_initial_bytes:
// the positions stay the file's), each step bounded by stepMilliseconds. The descriptor stays the
// caller's.
HVX_AUDIOFILE_API int HVXMediaInputOpenDescriptor(HVXMediaInput** input, int descriptor,
                                                  int64_t start, int64_t size, const char* name,
                                                  int stepMilliseconds);

HVX_AUDIOFILE_API AVFormatContext* HVXMediaInputFormat(const HVXMediaInput* input);

// What the input is read as: "MP3", "MP4", "FLAC", "WAV" or "AIFF".
HVX_AUDIOFILE_API const char* HVXMediaInputKind(const HVXMediaInput* input);

// What the extension of name says the file is, in the same words; NULL for none of them.
HVX_AUDIOFILE_API const char* HVXMediaKindOfName(const char* name);

// Starts a step: the FFmpeg calls on the input from now on must end within the input's step time.
HVX_AUDIOFILE_API void HVXMediaInputStartStep(HVXMediaInput* input);

// status, or kHVXMediaTimedOut when a step of the input was interrupted (FFmpeg may report that
// as an end or an error of its own).
HVX_AUDIOFILE_API int HVXMediaInputStatus(const HVXMediaInput* input, int status);

// Which bound refused, or NULL when status is none of the refusals. The time bound it names is
// kHVXMediaStepSeconds, whatever step the input was given.
HVX_AUDIOFILE_API const char* HVXMediaInputRefusal(int status);

// Closes the input and sets *input to NULL; NULL is accepted.
HVX_AUDIOFILE_API void HVXMediaInputClose(HVXMediaInput** input);

#ifdef __cplusplus
}
#endif
