/*
 * Opens an audio file with one of two readers and passes later calls on to the one that was
 * chosen. The choice is made once, from the end of the path, and kept in the handle's type; each
 * operation switches on that type and returns the reader's status as it is. The handle owns its
 * reader, and disposing of the handle ends both. Statuses become text in one function, and the
 * print function puts that text behind a caller's message.
 */
#include "HVXAudioFile.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "HVXExtAudioFile.h"
#include "HVXFLACAudioFile.h"
#include "platform/assert/HVXAssert.h"

// HVXAudioFilePrintError recognises this text by its address, so the string function must return
// this very array and not an equal literal.
static const char kPlatformText[] = "OS X error code";

// Looks at the last four characters only and asks for no dot, so "Song.FLAC" and "songflac" both
// match.
static int HasFLACSuffix(const char* filePath) {
    const size_t length = strlen(filePath);
    static const char kSuffix[] = "flac";
    if (length < 4) return 0;
    for (size_t i = 0; i < 4; ++i) {
        // The cast is needed because tolower is undefined for negative char values, such as bytes
        // of UTF-8 names.
        if (tolower((unsigned char)filePath[length - 4 + i]) != kSuffix[i]) return 0;
    }
    return 1;
}

static OSStatus IllegalType(const HVXAudioFile* audioFile) {
    printf("illegal audio file type: %d\n", audioFile->type);
    return kHVXAudioFileUnknownImplementation;
}

// A missing path returns before *audioFile is written; later failures set it to NULL.
OSStatus HVXAudioFileOpen(HVXAudioFile** audioFile, const char* filePath) {
    HVX_ASSERT(audioFile);
    if (!filePath || filePath[0] == '\0') return kHVXAudioFileMissingPath;
    const int isFLAC = HasFLACSuffix(filePath);
    void* reader = NULL;
    const OSStatus status =
        isFLAC ? HVXFLACAudioFileOpen(&reader, filePath) : HVXExtAudioFileOpen(&reader, filePath);
    if (status != 0) {
        *audioFile = NULL;
        return status;
    }
    // Allocated after the reader is open, so a failure here must close the reader with its own
    // dispose function.
    HVXAudioFile* handle = (HVXAudioFile*)malloc(sizeof(HVXAudioFile));
    if (!handle) {
        if (isFLAC) {
            HVXFLACAudioFileDispose(reader);
        } else {
            HVXExtAudioFileDispose(reader);
        }
        *audioFile = NULL;
        return kHVXAudioFileOutOfMemory;
    }
    handle->type = isFLAC ? kHVXAudioFileTypeFLAC : kHVXAudioFileTypeSystem;
    handle->reader = reader;
    *audioFile = handle;
    return 0;
}

OSStatus HVXAudioFileDispose(HVXAudioFile* audioFile) {
    if (!audioFile) return 0;
    OSStatus status;
    switch (audioFile->type) {
        case kHVXAudioFileTypeFLAC:
            status = HVXFLACAudioFileDispose(audioFile->reader);
            break;
        case kHVXAudioFileTypeSystem:
            status = HVXExtAudioFileDispose(audioFile->reader);
            break;
        default:
            status = IllegalType(audioFile);
            break;
    }
    // Freed whatever the reader answered, so the handle is gone even when the status is an error.
    free(audioFile);
    return status;
}

// A status of 0 with *frames at 0 is how the player recognises the end of the file.
OSStatus HVXAudioFileRead(HVXAudioFile* audioFile, UInt32* frames, AudioBufferList* bufferList) {
    HVX_ASSERT(audioFile);
    HVX_ASSERT(bufferList);
    switch (audioFile->type) {
        case kHVXAudioFileTypeFLAC:
            return HVXFLACAudioFileRead(audioFile->reader, frames, bufferList);
        case kHVXAudioFileTypeSystem:
            return HVXExtAudioFileRead(audioFile->reader, frames, bufferList);
        default:
            return IllegalType(audioFile);
    }
}

// The frame is handed on unchecked; the player keeps it between 0 and the last frame before it
// calls.
OSStatus HVXAudioFileSeek(HVXAudioFile* audioFile, SInt64 frame) {
    HVX_ASSERT(audioFile);
    switch (audioFile->type) {
        case kHVXAudioFileTypeFLAC:
            return HVXFLACAudioFileSeek(audioFile->reader, frame);
        case kHVXAudioFileTypeSystem:
            return HVXExtAudioFileSeek(audioFile->reader, frame);
        default:
            return IllegalType(audioFile);
    }
}

OSStatus HVXAudioFileGetFileStreamFormat(HVXAudioFile* audioFile,
                                         AudioStreamBasicDescription* asbd) {
    HVX_ASSERT(audioFile);
    HVX_ASSERT(asbd);
    switch (audioFile->type) {
        case kHVXAudioFileTypeFLAC:
            return HVXFLACAudioFileGetFileStreamFormat(audioFile->reader, asbd);
        case kHVXAudioFileTypeSystem:
            return HVXExtAudioFileGetFileStreamFormat(audioFile->reader, asbd);
        default:
            return IllegalType(audioFile);
    }
}

// The player calls this before its decoder thread starts, so that the first read already delivers
// the wanted format.
OSStatus HVXAudioFileSetReadStreamFormat(HVXAudioFile* audioFile,
                                         const AudioStreamBasicDescription* asbd) {
    HVX_ASSERT(audioFile);
    HVX_ASSERT(asbd);
    switch (audioFile->type) {
        case kHVXAudioFileTypeFLAC:
            return HVXFLACAudioFileSetReadStreamFormat(audioFile->reader, asbd);
        case kHVXAudioFileTypeSystem:
            return HVXExtAudioFileSetReadStreamFormat(audioFile->reader, asbd);
        default:
            return IllegalType(audioFile);
    }
}

OSStatus HVXAudioFileGetLengthFrames(HVXAudioFile* audioFile, SInt64* lengthFrames) {
    HVX_ASSERT(audioFile);
    HVX_ASSERT(lengthFrames);
    switch (audioFile->type) {
        case kHVXAudioFileTypeFLAC:
            return HVXFLACAudioFileGetLengthFrames(audioFile->reader, lengthFrames);
        case kHVXAudioFileTypeSystem:
            return HVXExtAudioFileGetLengthFrames(audioFile->reader, lengthFrames);
        default:
            return IllegalType(audioFile);
    }
}

const char* HVXAudioFileErrorString(OSStatus code) {
    switch (code) {
        case 0:
            return "no error";
        case 1:
            return "unknown HVXAudioFile implementation type";
        case 3:
            return "out of memory";
        case 1000:
            return "FLAC stream decoder could not be created";
        case 1001:
            return "FLAC stream decoder init failed";
        case 1002:
            return "FLAC stream metadata could not be processed";
        case 1003:
            return "FLAC stream format unsupported";
        case 1004:
            return "FLAC block decoding failed";
        case 1005:
            return "FLAC stream decoder not present";
        case 1006:
            return "FLAC stream seeking failed";
        default:
            return kPlatformText;
    }
}

void HVXAudioFilePrintError(OSStatus code, const char* format, ...) {
    // Built in one string and written with one call, so lines of parallel readers never mix.
    enum { kSuffixRoom = 128 };
    char line[4096];
    size_t used = 0;
    if (format) {
        va_list arguments;
        va_start(arguments, format);
        const int written = vsnprintf(line, sizeof line, format, arguments);
        va_end(arguments);
        used = written < 0 ? 0 : (size_t)written;
        // vsnprintf returns the full length even when it cut the text, so used is held to 4096 -
        // 128 = 3968, which leaves room for the code and its text.
        if (used > sizeof line - kSuffixRoom) used = sizeof line - kSuffixRoom;
    }
    const char* separator = (format && format[0] != '\0') ? ": " : "";
    const char* text = HVXAudioFileErrorString(code);
    const uint32_t bits = (uint32_t)code;
    int tail;
    // Only codes without a text of their own, and with the top bit clear in all four bytes, print
    // as characters: 0x666D743F gives 'fmt?', while -50 is 0xFFFFFFCE and prints as a number.
    if (text == kPlatformText && code != 0 && (bits & 0x80808080u) == 0) {
        tail =
            snprintf(line + used, sizeof line - used, "%s'%c%c%c%c' (%s)\n", separator,
                     (char)(bits >> 24), (char)(bits >> 16), (char)(bits >> 8), (char)bits, text);
    } else {
        tail = snprintf(line + used, sizeof line - used, "%s%d (%s)\n", separator, (int)code, text);
    }
    // Written by length: a code's bytes may include zeros.
    fwrite(line, 1, used + (size_t)(tail > 0 ? tail : 0), stdout);
}
