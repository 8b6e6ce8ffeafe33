#pragma once
/*
 * The FLAC reader: libFLAC's stream decoder, pulled one frame at a time. Each decoded block goes
 * straight to float (scaled by 2^(bits−1), so any depth from 4 to 32 bits decodes), through
 * libswresample to the read format's rate and channel count, into a first-in, first-out Buffer
 * from which reads of any size are served. Every channel the read format asks for is delivered.
 * The read format must be 32-bit float (interleaved or not); others are refused with 1003.
 * A STREAMINFO that does not give the total length has it measured at open.
 *
 * Statuses: 0, 3, 1000 to 1006 (see HVXAudioFileErrorString); diagnostics go to standard output.
 */
#include "audiofile/HVXAudioFileAPI.h"
#include "platform/coreaudio/HVXCoreAudioTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

HVX_AUDIOFILE_API OSStatus HVXFLACAudioFileOpen(void** audioFile, const char* filePath);
HVX_AUDIOFILE_API OSStatus HVXFLACAudioFileDispose(void* audioFile);
HVX_AUDIOFILE_API OSStatus HVXFLACAudioFileRead(void* audioFile, UInt32* frames,
                                                AudioBufferList* bufferList);
HVX_AUDIOFILE_API OSStatus HVXFLACAudioFileSeek(void* audioFile, SInt64 frame);
HVX_AUDIOFILE_API OSStatus HVXFLACAudioFileGetFileStreamFormat(void* audioFile,
                                                               AudioStreamBasicDescription* asbd);
HVX_AUDIOFILE_API OSStatus
HVXFLACAudioFileSetReadStreamFormat(void* audioFile, const AudioStreamBasicDescription* asbd);
HVX_AUDIOFILE_API OSStatus HVXFLACAudioFileGetLengthFrames(void* audioFile, SInt64* lengthFrames);
#if !defined(HVX_AUDIOFILE_ENGINE_BUILD)
// Length / sample rate in seconds (0 when the rate is 0).
HVX_AUDIOFILE_API OSStatus HVXFLACAudioFileGetDuration(void* audioFile, double* duration);
#endif

#ifdef __cplusplus
}
#endif
