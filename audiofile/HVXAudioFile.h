#pragma once
/*
 * The one door to audio files: a C handle over two readers. Paths whose lower-cased form ends
 * in "flac" go to the FLAC reader (libFLAC), every other path to the system reader (FFmpeg).
 * Every operation returns a status, 0 for success; HVXAudioFileErrorString gives its text.
 *
 * Frame counts and positions of GetLengthFrames and Seek are in file frames (at the file's own
 * rate); Read delivers the read format set with SetReadStreamFormat. A handle is used by one
 * thread at a time; whoever opens it disposes of it. Missing pointers are programming errors
 * (HVX_ASSERT).
 */
#include <stdint.h>

#include "audiofile/HVXAudioFileAPI.h"
#include "platform/coreaudio/HVXCoreAudioTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kHVXAudioFileTypeSystem = 0,
    kHVXAudioFileTypeFLAC = 1,
};

// The layout is public: callers read `type` and hand `reader` to the reader's own functions.
typedef struct HVXAudioFile {
    int32_t type;
    void* reader;
} HVXAudioFile;

enum {
    kHVXAudioFileNoError = 0,
    kHVXAudioFileUnknownImplementation = 1,
    kHVXAudioFileMissingPath = 2,
    kHVXAudioFileOutOfMemory = 3,
    kHVXAudioFileFLACDecoderNotCreated = 1000,
    kHVXAudioFileFLACDecoderInitFailed = 1001,
    kHVXAudioFileFLACMetadataFailed = 1002,
    kHVXAudioFileFLACFormatUnsupported = 1003,
    kHVXAudioFileFLACDecodingFailed = 1004,
    kHVXAudioFileFLACDecoderNotPresent = 1005,
    kHVXAudioFileFLACSeekFailed = 1006,
    // Platform-style statuses of our own readers.
    kHVXAudioFileParamError = -50,
    kHVXAudioFileFormatUnsupported = 0x666D743F,  // 'fmt?'
};

// Sample rates a file may have: outside them a file is refused at opening
// (kHVXAudioFileFormatUnsupported from the FLAC reader), as its rate would make conversion
// buffers of any size.
enum {
    kHVXAudioFileMinSampleRate = 8000,
    kHVXAudioFileMaxSampleRate = 384000,
};

HVX_AUDIOFILE_API OSStatus HVXAudioFileOpen(HVXAudioFile** audioFile, const char* filePath);
HVX_AUDIOFILE_API OSStatus HVXAudioFileDispose(HVXAudioFile* audioFile);
HVX_AUDIOFILE_API OSStatus HVXAudioFileRead(HVXAudioFile* audioFile, UInt32* frames,
                                            AudioBufferList* bufferList);
HVX_AUDIOFILE_API OSStatus HVXAudioFileSeek(HVXAudioFile* audioFile, SInt64 frame);
HVX_AUDIOFILE_API OSStatus HVXAudioFileGetFileStreamFormat(HVXAudioFile* audioFile,
                                                           AudioStreamBasicDescription* asbd);
HVX_AUDIOFILE_API OSStatus HVXAudioFileSetReadStreamFormat(HVXAudioFile* audioFile,
                                                           const AudioStreamBasicDescription* asbd);
HVX_AUDIOFILE_API OSStatus HVXAudioFileGetLengthFrames(HVXAudioFile* audioFile,
                                                       SInt64* lengthFrames);

HVX_AUDIOFILE_API const char* HVXAudioFileErrorString(OSStatus code);
// One line on standard output: the message, ": " when the format is not empty, the code (as
// four characters in quotes when it is a platform code that spells them) and its text.
HVX_AUDIOFILE_API void HVXAudioFilePrintError(OSStatus code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif
