#pragma once
/*
 * The system audio file reader: every file that is not FLAC (MP3, AAC and ALAC in MP4, WAV,
 * AIFF, ...), demuxed by libavformat, decoded by libavcodec and converted to the read format by
 * libswresample. The length is exact: where the container only estimates it, packet durations
 * are counted; encoder delay and padding that the demuxer reports are trimmed alike from the
 * length and the samples. Float sources deliver NaN as 0 and ±inf as ±1.
 *
 * Statuses: 0, 1 when the state holds no file, 'fmt?' for a read format it cannot deliver, -50
 * for a buffer list that does not match the read format, otherwise FFmpeg's error code or a
 * bound's refusal (HVXMediaInput.h, through which files are opened).
 */
#include "audiofile/HVXAudioFileAPI.h"
#include "platform/coreaudio/HVXCoreAudioTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

HVX_AUDIOFILE_API OSStatus HVXExtAudioFileOpen(void** audioFile, const char* filePath);
HVX_AUDIOFILE_API OSStatus HVXExtAudioFileDispose(void* audioFile);
HVX_AUDIOFILE_API OSStatus HVXExtAudioFileRead(void* audioFile, UInt32* frames,
                                               AudioBufferList* bufferList);
HVX_AUDIOFILE_API OSStatus HVXExtAudioFileSeek(void* audioFile, SInt64 frame);
HVX_AUDIOFILE_API OSStatus HVXExtAudioFileGetFileStreamFormat(void* audioFile,
                                                              AudioStreamBasicDescription* asbd);
HVX_AUDIOFILE_API OSStatus
HVXExtAudioFileSetReadStreamFormat(void* audioFile, const AudioStreamBasicDescription* asbd);
HVX_AUDIOFILE_API OSStatus HVXExtAudioFileGetLengthFrames(void* audioFile, SInt64* lengthFrames);
#if !defined(HVX_AUDIOFILE_ENGINE_BUILD)
// Bits per second: the codec's, else the container's.
HVX_AUDIOFILE_API OSStatus HVXExtAudioFileGetBitrate(void* audioFile, UInt32* bitrate);
#endif

#ifdef __cplusplus
}
#endif
