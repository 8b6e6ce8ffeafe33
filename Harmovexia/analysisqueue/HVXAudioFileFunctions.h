#pragma once
/*
 * HVXAudioFileFunctions: the calls of the C audio-file interface that the analysis drivers make,
 * gathered so that tests can put a failing or watching stand-in in place of any of them. A
 * default-made value calls the interface itself.
 */
#include <functional>

#include "audiofile/HVXAudioFile.h"

struct HVXAudioFileFunctions {
    std::function<OSStatus(HVXAudioFile**, const char*)> open = HVXAudioFileOpen;
    std::function<OSStatus(HVXAudioFile*, AudioStreamBasicDescription*)> getFileStreamFormat =
        HVXAudioFileGetFileStreamFormat;
    std::function<OSStatus(HVXAudioFile*, SInt64*)> getLengthFrames = HVXAudioFileGetLengthFrames;
    std::function<OSStatus(HVXAudioFile*, const AudioStreamBasicDescription*)> setReadStreamFormat =
        HVXAudioFileSetReadStreamFormat;
    std::function<OSStatus(HVXAudioFile*, UInt32*, AudioBufferList*)> read = HVXAudioFileRead;
    std::function<OSStatus(HVXAudioFile*)> dispose = HVXAudioFileDispose;
};
