/*
 * Keeps planar float audio in zero-filled arrays, one per channel, all of one length. The append
 * functions first make room, then copy behind framesHeld and advance it; a reader copies from the
 * front and then removes those frames, which shifts the rest down. Growth allocates every new
 * array before it gives up an old one, so a failure leaves the buffer whole. The zero tail past
 * framesHeld is what lets channels without a source read as silence.
 */
#include "AudioBuffer.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/assert/HVXAssert.h"

static void AssertChannels(const Buffer* buf) {
    HVX_ASSERT(buf->channels >= 1 && buf->channels <= kBufferMaxChannels);
    for (UInt32 c = 0; c < buf->channels; ++c) {
        HVX_ASSERT(buf->channel[c]);
    }
}

Buffer* CreateBufferWithChannels(UInt32 size, UInt32 channels) {
    HVX_ASSERT(channels >= 1 && channels <= kBufferMaxChannels);
    // Zeroed, so that framesHeld starts at 0 and DeleteBuffer can free a half-built buffer: the
    // channels not yet reached are NULL.
    Buffer* buf = (Buffer*)calloc(1, sizeof(Buffer));
    if (buf) {
        buf->size = size;
        buf->channels = channels;
        for (UInt32 c = 0; c < channels; ++c) {
            // One extra sample keeps calloc(0) from answering null for an empty buffer.
            buf->channel[c] = (float*)calloc((size_t)size + 1, sizeof(float));
            if (!buf->channel[c]) {
                DeleteBuffer(buf);
                buf = NULL;
                break;
            }
        }
    }
    if (!buf) {
        printf("%s: buffer for %u frames could not be allocated\n", "Buffer *CreateBuffer(UInt32)",
               size);
    }
    return buf;
}

Buffer* CreateBuffer(UInt32 size) { return CreateBufferWithChannels(size, 2); }

void DeleteBuffer(Buffer* buf) {
    if (!buf) return;
    for (UInt32 c = 0; c < kBufferMaxChannels; ++c) {
        free(buf->channel[c]);
    }
    free(buf);
}

static int ExpandBuffer(Buffer* buf, UInt32 extra) {
    HVX_ASSERT(buf);
    AssertChannels(buf);
    if (extra == 0) return 1;
    const uint64_t newSize = (uint64_t)buf->size + extra;
    if (newSize > UINT32_MAX) return 0;
    float* grown[kBufferMaxChannels] = {NULL};
    for (UInt32 c = 0; c < buf->channels; ++c) {
        // calloc also supplies the zeros that the tail behind the copied samples must hold.
        grown[c] = (float*)calloc((size_t)newSize + 1, sizeof(float));
        if (!grown[c]) {
            for (UInt32 k = 0; k < c; ++k) free(grown[k]);
            return 0;
        }
        memcpy(grown[c], buf->channel[c], (size_t)buf->size * sizeof(float));
    }
    for (UInt32 c = 0; c < buf->channels; ++c) {
        free(buf->channel[c]);
        buf->channel[c] = grown[c];
    }
    buf->size = (UInt32)newSize;
    return 1;
}

// Doubles the capacity until the frames fit: with size 1000, 900 held and 1500 more, 2400 are
// needed and the size goes to 2000, then 4000. An empty buffer starts from nframes, since doubling
// zero would never end.
int BufferReserveFrames(Buffer* buf, UInt32 nframes) {
    HVX_ASSERT(buf);
    const uint64_t needed = (uint64_t)buf->framesHeld + nframes;
    if (needed > UINT32_MAX) return 0;
    uint64_t size = buf->size;
    while (size < needed) {
        size += size > 0 ? size : nframes;
    }
    // Doubling may pass the 32-bit limit although the exact need does not; the need was checked
    // above and is taken instead.
    if (size > UINT32_MAX) size = needed;
    if (!ExpandBuffer(buf, (UInt32)(size - buf->size))) {
        printf("%s: buffer for %u frames could not be allocated\n", "ExpandBuffer", (UInt32)size);
        return 0;
    }
    return 1;
}

// Returns framesHeld, which is unchanged when growth fails, so callers can compare it with the
// earlier value. Channels that addbuf lacks advance too and hold silence.
UInt32 BufferAddBufferFrames(Buffer* buf, const Buffer* addbuf, UInt32 nframes) {
    HVX_ASSERT(buf);
    AssertChannels(buf);
    HVX_ASSERT(addbuf);
    AssertChannels(addbuf);
    HVX_ASSERT(addbuf->size >= nframes);
    if (!BufferReserveFrames(buf, nframes)) return buf->framesHeld;
    const UInt32 channels = buf->channels < addbuf->channels ? buf->channels : addbuf->channels;
    for (UInt32 c = 0; c < channels; ++c) {
        memcpy(buf->channel[c] + buf->framesHeld, addbuf->channel[c], nframes * sizeof(float));
    }
    buf->framesHeld += nframes;
    return buf->framesHeld;
}

UInt32 BufferAddBufferListFrames(Buffer* buf, const AudioBufferList* list, UInt32 nframes) {
    HVX_ASSERT(buf);
    AssertChannels(buf);
    HVX_ASSERT(list);
    if (!BufferReserveFrames(buf, nframes)) return buf->framesHeld;
    const UInt32 channels =
        list->mNumberBuffers < buf->channels ? list->mNumberBuffers : buf->channels;
    for (UInt32 c = 0; c < channels; ++c) {
        memcpy(buf->channel[c] + buf->framesHeld, list->mBuffers[c].mData, nframes * sizeof(float));
    }
    buf->framesHeld += nframes;
    return buf->framesHeld;
}

// Clears to the end of the capacity. An offset beyond framesHeld is allowed and lengthens the held
// part with silence.
void BufferTruncate(Buffer* buf, UInt32 offset) {
    HVX_ASSERT(buf);
    AssertChannels(buf);
    HVX_ASSERT(offset <= buf->size);
    for (UInt32 c = 0; c < buf->channels; ++c) {
        memset(buf->channel[c] + offset, 0, (size_t)(buf->size - offset) * sizeof(float));
    }
    buf->framesHeld = offset;
}

void BufferListCopyBufferFrames(AudioBufferList* list, const Buffer* buf, UInt32 nframes) {
    HVX_ASSERT(buf);
    AssertChannels(buf);
    HVX_ASSERT(buf->size >= nframes);
    HVX_ASSERT(list);
    if (list->mNumberBuffers == 1) {
        AudioBuffer* out = &list->mBuffers[0];
        const UInt32 c =
            out->mNumberChannels < buf->channels ? out->mNumberChannels : buf->channels;
        float* data = (float*)out->mData;
        for (UInt32 j = 0; j < c; ++j) {
            const float* from = buf->channel[j];
            for (UInt32 i = 0; i < nframes; ++i) {
                // The stride is c, the smaller channel count: with c = 2, frame 3 of channel 1
                // goes to index 7.
                data[i * c + j] = from[i];
            }
        }
        out->mDataByteSize = nframes * c * (UInt32)sizeof(float);
        return;
    }
    HVX_ASSERT(list->mNumberBuffers > 0);
    const UInt32 channels =
        list->mNumberBuffers < buf->channels ? list->mNumberBuffers : buf->channels;
    for (UInt32 c = 0; c < channels; ++c) {
        memcpy(list->mBuffers[c].mData, buf->channel[c], nframes * sizeof(float));
        list->mBuffers[c].mDataByteSize = nframes * (UInt32)sizeof(float);
    }
}

UInt32 BufferRemoveFrames(Buffer* buf, UInt32 nframes) {
    HVX_ASSERT(buf);
    AssertChannels(buf);
    HVX_ASSERT(buf->size >= nframes);
    const UInt32 held = buf->framesHeld > nframes ? buf->framesHeld - nframes : 0;
    for (UInt32 c = 0; c < buf->channels; ++c) {
        // Beyond framesHeld everything is zero already: only the held part moves.
        float* data = buf->channel[c];
        // memmove, as the ranges may overlap: with 10 held and 4 removed, 6 samples move down and
        // the 4 behind them are zeroed. Removing more than is held, up to size, empties the
        // buffer.
        memmove(data, data + nframes, (size_t)held * sizeof(float));
        memset(data + held, 0, (size_t)(buf->framesHeld - held) * sizeof(float));
    }
    buf->framesHeld = held;
    return held;
}
