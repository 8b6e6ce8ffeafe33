#pragma once
/*
 * Buffer: a growable first-in, first-out store of non-interleaved 32-bit float audio. The FLAC
 * reader appends converted audio at the end and serves reads from the front. CreateBuffer makes
 * the two-channel buffer; CreateBufferWithChannels one of up to kBufferMaxChannels channels, for
 * files with more than two. Samples from framesHeld to size are always zero.
 *
 * Missing pointers and sizes beyond the capacity are programming errors (HVX_ASSERT). A failed
 * growth appends nothing, prints one line and leaves the buffer as it was.
 */
#include "audiofile/HVXAudioFileAPI.h"
#include "platform/coreaudio/HVXCoreAudioTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kBufferMaxChannels = 8 };

typedef struct Buffer {
    UInt32 size;        // capacity in frames: the length of each channel array
    UInt32 framesHeld;  // frames held, from the start of the arrays
    UInt32 channels;
    float* channel[kBufferMaxChannels];  // the first `channels` are allocated
} Buffer;

HVX_AUDIOFILE_API Buffer* CreateBuffer(UInt32 size);
HVX_AUDIOFILE_API Buffer* CreateBufferWithChannels(UInt32 size, UInt32 channels);
HVX_AUDIOFILE_API void DeleteBuffer(Buffer* buf);

// Appends the first nframes frames of addbuf's channels (as many as both have).
HVX_AUDIOFILE_API UInt32 BufferAddBufferFrames(Buffer* buf, const Buffer* addbuf, UInt32 nframes);
// Appends nframes samples from each of the first min(buffers, channels) buffers of list.
HVX_AUDIOFILE_API UInt32 BufferAddBufferListFrames(Buffer* buf, const AudioBufferList* list,
                                                   UInt32 nframes);
HVX_AUDIOFILE_API void BufferTruncate(Buffer* buf, UInt32 offset);
// Copies the first nframes frames into list: one buffer is interleaved with
// min(its channels, buf->channels) channels; several buffers take one channel each.
HVX_AUDIOFILE_API void BufferListCopyBufferFrames(AudioBufferList* list, const Buffer* buf,
                                                  UInt32 nframes);
HVX_AUDIOFILE_API UInt32 BufferRemoveFrames(Buffer* buf, UInt32 nframes);
// Grows the capacity (doubling) until framesHeld + nframes fit; 0 when that cannot be done.
HVX_AUDIOFILE_API int BufferReserveFrames(Buffer* buf, UInt32 nframes);

#ifdef __cplusplus
}
#endif
